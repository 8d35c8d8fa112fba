// tavorix-content-server over real sockets: whole files, byte ranges, and paths that try to
// leave the served folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "tools/tools_support.h"

// Each fixture test gets its own temp folder, file tree and child server. SetUp writes the files,
// spawns the program and takes its port from the first line it prints. The tests hand that port to
// Get, which opens one connection per request and returns the parsed status, headers and body. The
// child runs until a test calls Stop or the fixture is destroyed. Without a built server binary
// the tests skip instead of failing.
extern char** environ;

namespace {

using namespace tools_test;

fs::path ServerBinary() {
    return BuildDir() / "src/app/tavorix-content-server";
}

// Parent folders come first because ofstream does not create them. The temporary stream closes at
// the end of its statement, so the file is complete on return.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs the server on a free port until destroyed.
class ServerProcess {
public:
    // Blocks until the child prints a newline or closes its output, so a constructed object
    // already knows its port or has failed to get one.
    explicit ServerProcess(const fs::path& root) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> args{
            ServerBinary().string(), "--root", root.string(), "--port", "0", "--host", "127.0.0.1"};
        // argv only points into the strings of args, so args must be complete before this loop and
        // outlive the spawn call.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and may leave the pid unspecified, so failure is
        // stored as -1, which the read loop and the destructor test for.
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent's write end must close before reading. Otherwise a child that dies silently
        // would never produce end of file and the loop below would hang.
        close(out[1]);
        // The first line names the port.
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        banner_ = line;
        auto colon = line.rfind(':');
        if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    }
    ~ServerProcess() {
        // A pid of -1 must never reach kill, where it addresses every process the user may signal.
        // After Stop the pid is already reaped and may belong to another process.
        if (pid_ > 0 && !stopped_) Stop();
    }
    int Port() const { return port_; }
    const std::string& Banner() const { return banner_; }
    // SIGTERM, then the exit status.
    int Stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waits without a time limit and reaps the child. Death by the signal itself, not by the
        // child's own exit, is reported as -1.
        waitpid(pid_, &status, 0);
        stopped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
    std::string banner_;
};

// A status of 0 means no usable answer: the connection failed or no complete header block arrived.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// One request as raw bytes, so the path reaches the server exactly as written here.
Reply Get(int port, const std::string& target, const std::string& extraHeaders = "") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Reply reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return reply;
    }
    // Each line in extraHeaders must bring its own CRLF. "Connection: close" matters because the
    // read loop ends only when the server closes the connection or a read fails.
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                            "Connection: close\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    std::string raw;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<size_t>(n));
    close(fd);
    // The first blank line ends the headers, so the same four bytes inside a body do no harm.
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    // In "HTTP/1.1 206 Partial Content" the number starts after the first space, and atoi stops at
    // the next one.
    reply.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    size_t pos = raw.find("\r\n") + 2;
    while (pos < end) {
        // For the last header eol equals end, so pos moves past end and the loop stops.
        size_t eol = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, eol - pos);
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Lower-casing lets tests look headers up however the server spells them. The unsigned
        // char cast is needed because tolower is undefined for negative values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        pos = eol + 2;
    }
    reply.body = raw.substr(end + 4);
    return reply;
}

class ThreadedContentServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(ServerBinary())) GTEST_SKIP() << "tavorix-content-server not built";
        // The byte pattern repeats only every 251 bytes, so a slice taken at a slightly wrong
        // offset cannot match. Byte 0 is 0 and byte 100 is 700 % 251 = 198.
        for (int i = 0; i < 1000; ++i) song_ += static_cast<char>(i * 7 % 251);
        root_ = tmp_.Path() / "root";
        WriteFile(root_ / "TavorixColor/music/Good 4 U.mp3", song_);
        WriteFile(root_ / "TavorixColor/conf/version_v2.json", "{\"version\":\"1\"}");
        WriteFile(tmp_.Path() / "secret.txt", "outside the root");
        // The link sits inside the root but points outside it, so its URL has no dots to give it
        // away.
        fs::create_symlink(tmp_.Path() / "secret.txt", root_ / "TavorixColor/leak.txt");
        server_ = std::make_unique<ServerProcess>(root_);
        ASSERT_GT(server_->Port(), 0) << "banner: " << server_->Banner();
    }

    // Members are destroyed in reverse order, so the server stops before its folder is removed.
    TempDir tmp_;
    fs::path root_;
    std::string song_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(ThreadedContentServer, ServesWholeFilesWithTheirLength) {
    const Reply r = Get(server_->Port(), "/TavorixColor/music/Good%204%20U.mp3");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at("content-length"), "1000");
    EXPECT_EQ(r.headers.at("content-type"), "audio/mpeg");
    EXPECT_EQ(r.body, song_);
    EXPECT_EQ(Get(server_->Port(), "/TavorixColor/conf/version_v2.json").body,
              "{\"version\":\"1\"}");
}

TEST_F(ThreadedContentServer, ServesByteRanges) {
    struct Case {
        const char* range;
        size_t from, length;
    };
    // Range ends are inclusive: 100-199 is 100 bytes. "990-" runs to byte 999, and "-4" means the
    // last four bytes, 996 to 999.
    const Case cases[] = {{"bytes=100-199", 100, 100},
                          {"bytes=990-", 990, 10},
                          {"bytes=-4", 996, 4},
                          {"bytes=0-0", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Reply r = Get(server_->Port(), "/TavorixColor/music/Good%204%20U.mp3",
                      std::string("Range: ") + c.range + "\r\n");
        EXPECT_EQ(r.status, 206);
        EXPECT_EQ(r.headers.at("content-length"), std::to_string(c.length));
        EXPECT_EQ(r.headers.at("content-range"), "bytes " + std::to_string(c.from) + "-" +
                                                     std::to_string(c.from + c.length - 1) +
                                                     "/1000");
        EXPECT_EQ(r.body, song_.substr(c.from, c.length));
    }
}

TEST_F(ThreadedContentServer, RefusesPathsThatLeaveTheRoot) {
    // The targets try plain dots, encoded dots, dots after a real folder, encoded slashes, the
    // symlink and encoded backslashes.
    for (const char* target :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/TavorixColor/../../secret.txt",
          "/TavorixColor/..%2F..%2Fsecret.txt", "/TavorixColor/leak.txt",
          "/TavorixColor%5C..%5C..%5Csecret.txt"}) {
        SCOPED_TRACE(target);
        const Reply r = Get(server_->Port(), target);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body.find("outside the root"), std::string::npos);
    }
}

TEST_F(ThreadedContentServer, AnswersMissingFilesAndFoldersWithNotFound) {
    EXPECT_EQ(Get(server_->Port(), "/TavorixColor/level/None-hard.json").status, 404);
    // An existing folder gets the same answer as a missing file, not a listing.
    EXPECT_EQ(Get(server_->Port(), "/TavorixColor/music").status, 404);
    EXPECT_EQ(Get(server_->Port(), "/").status, 404);
}

TEST_F(ThreadedContentServer, StopsCleanlyOnTerm) {
    // Zero requires the server to handle SIGTERM and exit by itself; being killed by it would give
    // -1.
    EXPECT_EQ(server_->Stop(), 0);
}

TEST(ContentServerStart, RefusesARootThatIsNotAFolder) {
    if (!fs::exists(ServerBinary())) GTEST_SKIP() << "tavorix-content-server not built";
    TempDir tmp;
    // The folder "none" is never created. The program is expected to exit by itself, so it is run
    // to its end here instead of through ServerProcess.
    const ProcessResult r = RunProgram(
        {ServerBinary().string(), "--root", (tmp.Path() / "none").string(), "--port", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
}

}  // namespace
