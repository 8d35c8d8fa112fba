// tavorix-content-server over real sockets: whole files, byte ranges as HTTP defines them,
// paths that try to leave the served folder, its fault mode, and its start and stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "servers/server_support.h"

namespace {

using namespace servers_test;

fs::path Binary() {
    return ServerBinary("tavorix-content-server");
}

// Byte i is i * 7 % 251. As 251 is prime, the values repeat only every 251 bytes, so a slice taken
// from a slightly wrong offset does not compare equal.
std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 % 251);
    return s;
}

// SetUp only lays out the files. Each test calls StartServer itself, so it can pass its own flags
// or add files first. server_ is declared after tmp_ and so destroyed before it, while the folder
// still exists.
class ThreadedContentServer : public ::testing::Test {
protected:
    void SetUp() override {
        song_ = Pattern(1000);
        small_ = Pattern(145);
        big_ = Pattern(1'700'000);
        root_ = tmp_.Path() / "root";
        // The spaces in the name make the requests use %20, so serving this file also proves that
        // the path is decoded.
        WriteFile(root_ / "TavorixColor/music/Good 4 U.mp3", song_);
        WriteFile(root_ / "TavorixColor/conf/version_v2.json", "{\"version\":\"1\"}");
        WriteFile(root_ / "TavorixColor/level/small.json", small_);
        WriteFile(root_ / "TavorixColor/music/big.mp3", big_);
        // The secret lies beside the root, not in it. Its text is what
        // RefusesPathsThatLeaveTheRoot looks for in every body.
        WriteFile(tmp_.Path() / "secret.txt", "outside the root");
        // Two links lead out of the root: one straight to the secret, one to the folder that holds
        // it. No ".." is needed to follow them, so checking the text of a path would not catch
        // them.
        fs::create_symlink(tmp_.Path() / "secret.txt", root_ / "TavorixColor/leak.txt");
        fs::create_symlink(tmp_.Path(), root_ / "TavorixColor/up");
    }
    // The extra flags go after the fixed ones. The return type is void because ASSERT_GT returns
    // from the function it stands in.
    void StartServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--root", root_.string(), "--host", "127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ServerProcess>(Binary(), args, tmp_.Path() / "server.log");
        ASSERT_GT(server_->Port(), 0) << "banner: " << server_->Banner() << "\n" << server_->Log();
    }
    int Port() const { return server_->Port(); }
    Reply Range(const std::string& target, const std::string& range) {
        // Get takes raw header lines, so each one has to bring its own line end.
        return Get(Port(), target, "Range: " + range + "\r\n");
    }

    TempDir tmp_;
    fs::path root_;
    std::string song_, small_, big_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(ThreadedContentServer, ServesWholeFilesWithTheirLength) {
    StartServer();
    Reply r = Get(Port(), "/TavorixColor/music/Good%204%20U.mp3");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-length"], "1000");
    EXPECT_EQ(r.headers["content-type"], "audio/mpeg");
    EXPECT_EQ(r.headers["accept-ranges"], "bytes");
    EXPECT_EQ(r.body, song_);
    EXPECT_EQ(Get(Port(), "/TavorixColor/conf/version_v2.json").body, "{\"version\":\"1\"}");
    EXPECT_EQ(Get(Port(), "/TavorixColor/music/big.mp3").body, big_);
    // SetUp writes no file of this name: the server answers it by itself.
    const Reply h = Get(Port(), "/health");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, "ok\n");
}

// Each case gives the offset and count expected from the 145-byte file: "bytes=100-" leaves 145 -
// 100 = 45 bytes, "bytes=-4" starts at 141, and a suffix longer than the file starts at 0.
TEST_F(ThreadedContentServer, ServesSingleByteRanges) {
    StartServer();
    struct Case {
        const char* range;
        size_t from, length;
    };
    // A range past the end is cut to the file: the length promised is the length sent.
    const Case cases[] = {{"bytes=10-109", 10, 100},    {"bytes=100-", 100, 45},
                          {"bytes=100-99999", 100, 45}, {"bytes=-4", 141, 4},
                          {"bytes=-1000", 0, 145},      {"bytes=0-0", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Reply r = Range("/TavorixColor/level/small.json", c.range);
        EXPECT_EQ(r.status, 206);
        EXPECT_EQ(r.headers["content-length"], std::to_string(c.length));
        // The last position is inclusive, hence the - 1: from 10 with length 100 gives "bytes
        // 10-109/145".
        EXPECT_EQ(r.headers["content-range"], "bytes " + std::to_string(c.from) + "-" +
                                                  std::to_string(c.from + c.length - 1) + "/145");
        EXPECT_FALSE(r.closedEarly);
        EXPECT_EQ(r.body, small_.substr(c.from, c.length));
    }
}

TEST_F(ThreadedContentServer, AnswersUnsatisfiableRangesWith416) {
    StartServer();
    // The last byte is number 144, so 145 is the first start outside the file. "bytes=-0" asks for
    // the last zero bytes, which no range can express.
    for (const char* range : {"bytes=146-", "bytes=145-", "bytes=145-150", "bytes=-0"}) {
        SCOPED_TRACE(range);
        Reply r = Range("/TavorixColor/level/small.json", range);
        EXPECT_EQ(r.status, 416);
        EXPECT_EQ(r.headers["content-range"], "bytes */145");
        // Shorter than the 145-byte file, so the file cannot have been sent along with the 416.
        EXPECT_LT(r.body.size(), 100u);
    }
    // A header that does not parse is ignored, as HTTP allows: the whole file.
    Reply r = Range("/TavorixColor/level/small.json", "bytes=9-3");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, small_);
}

// Splits a multipart/byteranges body into (Content-Range, data) pairs.
std::vector<std::pair<std::string, std::string>> Parts(const Reply& r) {
    std::vector<std::pair<std::string, std::string>> parts;
    // at() because r is const; the [] used elsewhere could insert a missing header.
    const std::string type = r.headers.at("content-type");
    // The 9 is the length of "boundary=". Everything after it is taken as the boundary, so it has
    // to be the last parameter and stand without quotes.
    const std::string marker = "--" + type.substr(type.find("boundary=") + 9);
    size_t pos = r.body.find(marker);
    while (pos != std::string::npos) {
        pos += marker.size();
        // A marker followed by "--" closes the whole body; no part comes after it.
        if (r.body.compare(pos, 2, "--") == 0) break;
        const size_t headEnd = r.body.find("\r\n\r\n", pos);
        const std::string head = r.body.substr(pos, headEnd - pos);
        const size_t cr = head.find("Content-Range: ");
        // The 15 is the length of "Content-Range: ". When this is the last header of the part,
        // head holds no line end after it, find gives npos and substr takes the rest.
        const std::string range = head.substr(cr + 15, head.find("\r\n", cr) - cr - 15);
        // The line end before a marker belongs to the marker, not to the data, so it is searched
        // for together with it and left out of the part.
        const size_t next = r.body.find("\r\n" + marker, headEnd + 4);
        parts.emplace_back(range, r.body.substr(headEnd + 4, next - headEnd - 4));
        // Skips that line end, so pos stands on the marker again, as the top of the loop expects.
        pos = next == std::string::npos ? next : next + 2;
    }
    return parts;
}

TEST_F(ThreadedContentServer, ServesSeveralRangesAsMultipartWithTheirTrueLength) {
    StartServer();
    // Asked out of order and far apart: the parts must come back sorted by offset and not merged.
    Reply r = Range("/TavorixColor/music/big.mp3", "bytes=500000-500099, 0-9, 1699990-");
    ASSERT_EQ(r.status, 206);
    EXPECT_NE(r.headers["content-type"].find("multipart/byteranges; boundary="), std::string::npos);
    // The length counts the markers and part heads too, not just the 10 + 100 + 10 bytes of data.
    EXPECT_EQ(r.headers["content-length"], std::to_string(r.body.size()));
    EXPECT_FALSE(r.closedEarly);
    const auto parts = Parts(r);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].first, "bytes 0-9/1700000");
    EXPECT_EQ(parts[0].second, big_.substr(0, 10));
    EXPECT_EQ(parts[1].first, "bytes 500000-500099/1700000");
    EXPECT_EQ(parts[1].second, big_.substr(500000, 100));
    EXPECT_EQ(parts[2].first, "bytes 1699990-1699999/1700000");
    EXPECT_EQ(parts[2].second, big_.substr(1699990));
}

TEST_F(ThreadedContentServer, ManyRangesNeverMakeAResponseLargerThanTheFile) {
    StartServer();
    std::string overlapping = "bytes=";
    // The ranges 0-, 1-, up to 89- each run to the end of the file. Sent one by one they would
    // make about 153 MB; merged they are one range, so the answer has a plain Content-Range and no
    // parts.
    for (int i = 0; i < 90; ++i) overlapping += (i ? "," : "") + std::to_string(i) + "-";
    Reply r = Range("/TavorixColor/music/big.mp3", overlapping);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.headers["content-range"], "bytes 0-1699999/1700000");
    EXPECT_EQ(r.body, big_);

    std::string flood = "bytes=";
    // The last range starts at 799 * 2000 = 1598000, still inside the file, so each one could be
    // satisfied. It is their number that makes the server ignore the header.
    for (int i = 0; i < 800; ++i) flood += (i ? "," : "") + std::to_string(i * 2000) + "-";
    r = Range("/TavorixColor/music/big.mp3", flood);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), big_.size());
}

TEST_F(ThreadedContentServer, AResumeOfAChangedFileGetsTheWholeFile) {
    StartServer();
    Reply first = Get(Port(), "/TavorixColor/level/small.json");
    // The ETag goes back just as it came, quotes included. While it matches, the range is
    // honoured; with another one, a resume would join halves of two versions, so the whole file
    // comes with a 200.
    Reply r = Get(Port(), "/TavorixColor/level/small.json",
                  "Range: bytes=100-\r\nIf-Range: " + first.headers["etag"] + "\r\n");
    EXPECT_EQ(r.status, 206);
    r = Get(Port(), "/TavorixColor/level/small.json",
            "Range: bytes=100-\r\nIf-Range: \"some-older-version\"\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, small_);
}

TEST_F(ThreadedContentServer, StreamsFilesLargerThanMemoryWouldHold) {
    // A sparse 6 GiB file: a server that read files into memory could not answer this at all.
    const fs::path huge = root_ / "TavorixColor/music/huge.mp3";
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The LL matters: 6 << 30 is 6442450944 and does not fit a 32-bit int.
        ASSERT_EQ(ftruncate(fd, 6LL << 30), 0);
        ASSERT_EQ(pwrite(fd, "tail", 4, (6LL << 30) - 4), 4);
        close(fd);
    }
    StartServer();
    Reply r = Range("/TavorixColor/music/huge.mp3", "bytes=-4");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.headers["content-range"], "bytes 6442450940-6442450943/6442450944");
    EXPECT_EQ(r.body, "tail");
    // HEAD gives the full length without 6 GiB of body being sent.
    r = Send(Port(),
             "HEAD /TavorixColor/music/huge.mp3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.headers["content-length"], "6442450944");
}

// An encoded slash is refused even where the path would stay inside:
// "/TavorixColor%2fmusic%2fbig.mp3" names a served file and still gets 403.
TEST_F(ThreadedContentServer, RefusesPathsThatLeaveTheRoot) {
    StartServer();
    // Refused with 403 as the README says; a name that only looks like an escape once decoded
    // ("%2e" as its own text) is a file that is not there.
    const std::pair<const char*, int> cases[] = {
        {"/../secret.txt", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/%2E%2e/secret.txt", 403},
        {"/TavorixColor/../../secret.txt", 403},
        {"/TavorixColor/..%2F..%2Fsecret.txt", 403},
        {"/TavorixColor/leak.txt", 403},
        {"/TavorixColor/up/secret.txt", 403},
        {"/TavorixColor%5C..%5C..%5Csecret.txt", 403},
        {"/TavorixColor/leak.txt%00.mp3", 403},
        {"/TavorixColor/%2e%2e%2f%2e%2e%2fsecret.txt", 403},
        {"/%2fetc%2fpasswd", 403},
        {"/TavorixColor%2fmusic%2fbig.mp3", 403},
        {"/TavorixColor/%252e%252e/secret.txt", 404},
    };
    for (const auto& [target, status] : cases) {
        SCOPED_TRACE(target);
        const Reply r = Get(Port(), target);
        EXPECT_EQ(r.status, status);
        // Checked apart from the status, since an error answer could still carry the file's text.
        EXPECT_EQ(r.body.find("outside the root"), std::string::npos);
    }
    EXPECT_NE(server_->Log().find("refused"), std::string::npos);
}

TEST_F(ThreadedContentServer, AnswersMissingFilesAndFoldersWithNotFound) {
    StartServer();
    EXPECT_EQ(Get(Port(), "/TavorixColor/level/None-hard.json").status, 404);
    EXPECT_EQ(Get(Port(), "/TavorixColor/music").status, 404);
    EXPECT_EQ(Get(Port(), "/").status, 404);
    // A file is no folder: with a slash after its name it is not there.
    EXPECT_EQ(Get(Port(), "/TavorixColor/level/small.json/").status, 404);
    EXPECT_EQ(Get(Port(), "/TavorixColor/level/small.json//").status, 404);
    // A doubled slash between folders is harmless, unlike one after a file's name.
    EXPECT_EQ(Get(Port(), "/TavorixColor//level/small.json").body, small_);
}

// The server counts transfers across requests, so the order here matters: 2 and 4 are cut in the
// loop, the first range below is the fifth and whole, the second is the sixth and cut to 200 of
// its 400 bytes.
TEST_F(ThreadedContentServer, FaultModeCutsEveryNthTransferAfterHalfItsBytes) {
    StartServer({"--fail-every", "2"});
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        Reply r = Get(Port(), "/TavorixColor/music/Good%204%20U.mp3");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.headers["content-length"], "1000");
        if (i % 2 == 0) {
            EXPECT_TRUE(r.closedEarly);
            EXPECT_EQ(r.body, song_.substr(0, 500));
        } else {
            EXPECT_EQ(r.body, song_);
        }
    }
    // Ranges are cut too: half of what the range asked.
    const Reply r = Range("/TavorixColor/music/Good%204%20U.mp3", "bytes=600-");
    EXPECT_EQ(r.body, song_.substr(600));
    const Reply cut = Range("/TavorixColor/music/Good%204%20U.mp3", "bytes=600-");
    EXPECT_EQ(cut.body, song_.substr(600, 200));
}

TEST_F(ThreadedContentServer, FaultModeLengthsStatusesAndDelays) {
    // Both --status prefixes cover files that exist, so the 503 and 404 below come from the flags.
    // --wrong-length announces half of the 1000 bytes but sends them all.
    StartServer({"--wrong-length", "--status", "503", "/TavorixColor/conf/", "--status", "404",
                 "/TavorixColor/level/", "--delay-ms", "50"});
    Reply r = Get(Port(), "/TavorixColor/music/Good%204%20U.mp3");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-length"], "500");
    EXPECT_EQ(r.body, song_);  // more than announced
    EXPECT_EQ(Get(Port(), "/TavorixColor/conf/version_v2.json").status, 503);
    EXPECT_EQ(Get(Port(), "/TavorixColor/level/small.json").status, 404);
    EXPECT_EQ(Get(Port(), "/health").status, 200);
}

TEST_F(ThreadedContentServer, StopsCleanlyOnTermAndHelpsWithItsOptions) {
    StartServer();
    EXPECT_EQ(server_->Stop(), 0);
    const ProcessResult help = RunProgram({Binary().string(), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* flag : {"--root", "--fail-every", "--delay-ms", "--wrong-length", "--status",
                             "--header-timeout", "--max-connections"}) {
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    }
    // A bad option value exits with 2, while a root that cannot be served exits with 1, as the
    // next test shows.
    EXPECT_EQ(RunProgram({Binary().string(), "--fail-every", "x"}).exitCode, 2);
}

TEST(ContentServerStart, RefusesARootThatIsNotAFolder) {
    TempDir tmp;
    const ProcessResult r =
        RunProgram({Binary().string(), "--root", (tmp.Path() / "none").string(), "--port", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
}

}  // namespace
