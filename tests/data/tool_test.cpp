// tavorix-tool as the content build and support staff use it.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "data/aes_utils.h"
#include "data/test_support.h"
#include "engine/prefs.h"

using VintrelTools::AESUtils;
using namespace tavorix::testing;

namespace {

// SetUp writes this key into config.json for the tool, and the tests pass it straight to AESUtils.
// Both sides must use the same value, or the tool's output cannot be compared with the library's.
const std::string kKey = "tool-test-key-0123456789abcdefgh";
// The same sixteen bytes, one AES block, are spelled out again as text in SetUp's JSON. Change
// both together, or the tool and this process encrypt differently.
const std::vector<uint8_t> kIv = {200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};

// Runs the real executable as a child process and checks its files, exit code and output against
// AESUtils called in this process. gtest builds a new fixture object for each test, so each starts
// with its own folder holding just config.json.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(dir / "config.json",
                 R"({"dataFileKey": ")" + kKey +
                     R"(", "dataFileIv": [200,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],)"
                     R"( "contentServerUrl": "http://content.test/"})");
        // This reaches only the test process. The tool is a separate process and takes the same
        // bytes from config.json.
        AESUtils::SetIvSource(kIv);
    }
    // The IV source is static state that outlives the fixture object, so without the reset later
    // tests in this process would still run with kIv.
    void TearDown() override { AESUtils::ResetIvSource(); }

    // args goes into the shell line unquoted, so callers quote paths themselves with P(). Options
    // given here come after --config and may stand before or after the command name.
    RunResult Tool(const std::string& args) {
        // From inside the test's folder, so an output named relatively lands there.
        return RunCommand("cd '" + dir.path().string() + "' && '" + TAVORIX_TOOL_BIN +
                              "' --config '" + (dir / "config.json").string() + "' " + args,
                          dir.path());
    }
    // Gives the absolute path in single quotes for the shell; a name that itself holds a single
    // quote would end the quoting early.
    std::string P(const std::string& name) { return "'" + (dir / name).string() + "'"; }

    TempDir dir{"tool"};
};

}  // namespace

TEST_F(ToolTest, EncryptWritesWhatTheGameDecryptsAndDecryptReversesIt) {
    // The two-byte character and the final line break must both survive the round trip; the
    // encrypted text itself has to stay on one line.
    const std::string plain = "[[\"1001\",\"Caf\xC3\xA9\"]]\n";
    WriteAll(dir / "list.json", plain);
    // Nothing has made the "out" folder yet, so the tool has to create it.
    ASSERT_EQ(Tool("encrypt " + P("list.json") + " " + P("out/list.txt")).exitCode, 0);
    const std::string enc = ReadAll(dir / "out/list.txt");
    EXPECT_EQ(enc.find('\n'), std::string::npos);
    // Decrypted by the library and not by the tool, so that an error shared by the tool's two
    // commands cannot cancel itself out.
    EXPECT_EQ(AESUtils::AESDecrypt(enc, kKey), plain);

    const RunResult back = Tool("decrypt " + P("out/list.txt") + " " + P("back.json"));
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(ReadAll(dir / "back.json"), plain);

    // --key wins over the configured key.
    const std::string other = "another-key";
    ASSERT_EQ(Tool("encrypt --key " + other + " " + P("list.json") + " " + P("k.txt")).exitCode, 0);
    EXPECT_EQ(AESUtils::AESDecrypt(ReadAll(dir / "k.txt"), other), plain);
    // Written with "=" it is the same option.
    ASSERT_EQ(Tool("encrypt --key=" + other + " " + P("list.json") + " " + P("k2.txt")).exitCode, 0);
    // Key and IV are fixed, so equal input gives equal ciphertext and the files can be compared
    // byte for byte.
    EXPECT_EQ(ReadAll(dir / "k2.txt"), ReadAll(dir / "k.txt"));
}

// encrypt and decrypt run in pieces; a file several pieces long, full of multi-byte characters
// that fall across the piece edges, must give exactly the bytes of the whole-text cipher, and a
// decrypted text with broken UTF-8 the same replacement characters the game's reader makes.
TEST_F(ToolTest, StreamedCipherGivesTheWholeTextBytesAcrossPieceEdges) {
    std::string plain;
    const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\n", "{"};
    // The index runs 0,1,2,4,5,0,2,3,4 and repeats: 17 bytes per round, with every piece in it. As
    // 17 shares no factor with a power of two, edges spaced by one land at shifting offsets in the
    // round, also inside characters.
    for (size_t i = 0; plain.size() < 400 * 1024; ++i) plain += pieces[(i * 7 + i / 3) % 6];
    WriteAll(dir / "big.json", plain);
    ASSERT_EQ(Tool("encrypt " + P("big.json") + " " + P("big.txt")).exitCode, 0);
    EXPECT_EQ(ReadAll(dir / "big.txt"), AESUtils::AESEncrypt(plain, kKey));
    ASSERT_EQ(Tool("decrypt " + P("big.txt") + " " + P("back.json")).exitCode, 0);
    EXPECT_EQ(ReadAll(dir / "back.json"), plain);

    // Bytes that are not UTF-8 (lone continuation bytes, cut sequences, a stray lead byte every
    // few hundred bytes), encrypted below the tool, then read back both ways; with a byte-order
    // mark and line breaks in the Base64 for good measure.
    std::string broken = plain.substr(0, 200 * 1024);
    // The bytes written run from 0x80 to 0xCF. At i = 97 it is 0x80 + 17 = 0x91, a continuation
    // byte; at i = 1752 it is 0x80 + 72 = 0xC8, the lead byte of a two-byte sequence.
    for (size_t i = 97; i < broken.size(); i += 331) broken[i] = static_cast<char>(0x80 + i % 0x50);
    // OpenSSL is called directly because the tool's encrypt refuses input that is not UTF-8. The
    // key and IV must be derived as the library does it, or neither reader could decrypt the
    // result.
    const auto key = AESUtils::DeriveKey(kKey);
    const auto iv = AESUtils::DeriveIv(AESUtils::AesKeyStr());
    // CBC padding adds 1 to 16 bytes, so 32 spare bytes are enough. Here 204800 is a multiple of
    // 16, so a whole block is added: 204816 bytes.
    std::string cipher(broken.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()), 1);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n1,
                      reinterpret_cast<const unsigned char*>(broken.data()), int(broken.size()));
    // The padded last block goes right behind the n1 bytes already written; n1 + n2 is the real
    // length.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    // Without this cut the unused zero bytes at the end would be encoded as ciphertext too.
    cipher.resize(size_t(n1 + n2));
    std::string base64 = AESUtils::Base64Encode(reinterpret_cast<const uint8_t*>(cipher.data()),
                                                cipher.size());
    // Lines of 76 characters: the step is 77 because each inserted break moves the rest by one, so
    // breaks go in at 76, 153, 230 and so on.
    for (size_t i = 76; i < base64.size(); i += 77) base64.insert(i, "\n");
    WriteAll(dir / "broken.txt", "\xEF\xBB\xBF" + base64 + "\n");
    ASSERT_EQ(Tool("decrypt " + P("broken.txt") + " " + P("broken.json")).exitCode, 0);
    // The library gets the text with its line breaks but without the byte-order mark, so the tool
    // has to drop the mark itself.
    EXPECT_EQ(ReadAll(dir / "broken.json"), AESUtils::AESDecrypt(base64, kKey));
}

TEST_F(ToolTest, BadInputPrintsOneLineAndLeavesTheOutputAlone) {
    WriteAll(dir / "list.json", "[[1]]");
    // Valid under kKey, so the "wrong key" case can fail only because of the key. About one wrong
    // key in 256 would still give valid padding by chance, but with fixed key, IV and text the
    // outcome is the same on every run.
    WriteAll(dir / "good.txt", AESUtils::AESEncrypt("[[1]]", kKey));
    WriteAll(dir / "damaged.txt", "this is not base64");
    // 0xE9 is é in Latin-1; in UTF-8 it opens a three-byte sequence, and the quote that follows
    // cannot continue it.
    WriteAll(dir / "latin1.json", "[\"caf\xE9\"]");
    // One stray byte deep in a long line of Base64, past the first blocks the scan takes whole.
    std::string deep = AESUtils::AESEncrypt(std::string(600, 'x'), kKey);
    // 600 bytes are padded to 608, which makes 812 Base64 characters. The check keeps the write at
    // index 650 inside the string, and that zero-based index is the offset the message must name.
    ASSERT_GT(deep.size(), 700u);
    deep[650] = '*';
    WriteAll(dir / "deep.txt", deep);
    struct Case {
        const char* what;
        std::string args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing input", "decrypt " + P("none.txt") + " " + P("out"), "no such file"},
        {"wrong key", "decrypt --key wrong " + P("good.txt") + " " + P("out"), "bad padding"},
        {"damaged Base64", "decrypt " + P("damaged.txt") + " " + P("out"), "not valid Base64"},
        {"plain file given to decrypt", "decrypt " + P("list.json") + " " + P("out"), "Base64"},
        {"a stray byte deep in a line", "decrypt " + P("deep.txt") + " " + P("out"),
         "outside the alphabet at offset 650"},
        {"input that is not UTF-8", "encrypt " + P("latin1.json") + " " + P("out"), "UTF-8"},
        {"missing input to encrypt", "encrypt " + P("none.json") + " " + P("out"), "no such file"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that damage done by one case cannot be blamed on the
        // next.
        WriteAll(dir / "out", "previous content");
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(LineCount(r.err), 1u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadAll(dir / "out"), "previous content") << c.what;
    }
    // The temporary file of a failed write is never left behind.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ToolTest, OutputGoesThroughDevicesPipesAndLinksInsteadOfReplacingThem) {
    const std::string plain = "[[\"through\"]]";
    WriteAll(dir / "list.txt", AESUtils::AESEncrypt(plain, kKey));
    const std::string decrypt = "decrypt " + P("list.txt") + " ";

    // Standard output, by name and by its device, and the null device. The devices are reached
    // through links in the test's folder: a tool that replaced its target instead of writing
    // through would replace only those links (this test runs as root on CI machines, and
    // /dev itself must never be at stake).
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    fs::create_symlink("/dev/null", dir / "null");
    for (const std::string& out : {std::string("-"), P("stdout")}) {
        const RunResult r = Tool(decrypt + out);
        EXPECT_EQ(r.exitCode, 0) << out << ": " << r.err;
        EXPECT_EQ(r.out, plain) << out;
    }
    // The tool runs inside the test's folder, so a "-" taken as a file name would show up here.
    EXPECT_FALSE(fs::exists(dir / "-"));
    const RunResult toNull = Tool(decrypt + P("null"));
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    // is_symlink looks at the link itself and is_character_file at what it leads to. A regular
    // file moved over the link would fail both.
    EXPECT_TRUE(fs::is_symlink(dir / "null"));
    EXPECT_TRUE(fs::is_character_file(dir / "null"));

    // A named pipe with a reader on the other end (bounded: a tool that never opened the pipe
    // would leave the reader waiting).
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The reader runs in the background because opening a pipe for writing blocks until someone
    // reads it. The final wait holds the shell until cat has finished from-pipe; without it the
    // file could be read half written.
    const RunResult piped = RunCommand("timeout 20 cat " + P("pipe") + " > " + P("from-pipe") +
                                           " & '" + TAVORIX_TOOL_BIN + "' --config " +
                                           P("config.json") + " " + decrypt + P("pipe") + "; wait",
                                       dir.path());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(ReadAll(dir / "from-pipe"), plain);

    // A link is followed: it stays a link, and the file it names gets the content and keeps
    // its permissions.
    WriteAll(dir / "real/target.json", "old");
    // A mode a newly created file would not normally get, so a target swapped for a new file
    // without copying its mode is noticed.
    fs::permissions(dir / "real/target.json", fs::perms(0640));
    fs::create_directories(dir / "links");
    // A relative link is resolved from the folder that holds it. Taken from the tool's working
    // folder, the same text would point outside the test's folder.
    fs::create_symlink("../real/target.json", dir / "links/out.json");
    const RunResult linked = Tool(decrypt + P("links/out.json"));
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir / "links/out.json"));
    EXPECT_EQ(ReadAll(dir / "real/target.json"), plain);
    EXPECT_EQ(fs::status(dir / "real/target.json").permissions(), fs::perms(0640));

    // A link to nothing is refused and left as it is.
    fs::create_symlink("missing.json", dir / "links/dangling.json");
    const RunResult dangling = Tool(decrypt + P("links/dangling.json"));
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_NE(dangling.err.find("symbolic link to a missing file"), std::string::npos)
        << dangling.err;
    EXPECT_TRUE(fs::is_symlink(dir / "links/dangling.json"));
    EXPECT_FALSE(fs::exists(dir / "links/missing.json"));

    for (const char* folder : {"links", "real"})
        for (const auto& e : fs::directory_iterator(dir / folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ToolTest, EncryptDirFlattensEveryJsonFileIntoTheTarget) {
    WriteAll(dir / "src/SongList_v2.json", "[[\"list\"]]");
    WriteAll(dir / "src/Level/A-hard.json", "[[1000,\"\",1]]");
    WriteAll(dir / "src/Level/deep/B-hard.json", "[[2000,\"\",2]]");
    WriteAll(dir / "src/notes.txt", "not a data file");
    const RunResult r = Tool("encrypt-dir " + P("src") + " " + P("dst"));
    // Subfolders vanish from the output names: Level/deep/B-hard.json becomes dst/B-hard.json.
    // notes.txt is passed over without an error.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "dst")) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A-hard.json", "B-hard.json", "SongList_v2.json"}));
    EXPECT_EQ(AESUtils::AESDecrypt(ReadAll(dir / "dst/B-hard.json"), kKey), "[[2000,\"\",2]]");
    // The summary goes to standard error and says "number of files: 3".
    EXPECT_NE(r.err.find("文件数量:3"), std::string::npos) << r.err;
}

TEST_F(ToolTest, EncryptDirWritesNothingWhenAnyInputIsBad) {
    WriteAll(dir / "src/a.json", "[1]");
    WriteAll(dir / "src/b.json", "[\"\xFF\"]");
    RunResult r = Tool("encrypt-dir " + P("src") + " " + P("dst"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    // a.json is good, yet not even the target folder exists: the inputs are checked before
    // anything is written.
    EXPECT_FALSE(fs::exists(dir / "dst"));

    // Two sources that would land on the same output name.
    WriteAll(dir / "src/b.json", "[2]");
    // b.json is valid by now, so the clash is the only thing left to refuse: src/a.json and
    // src/sub/a.json would both become dst/a.json.
    WriteAll(dir / "src/sub/a.json", "[3]");
    r = Tool("encrypt-dir " + P("src") + " " + P("dst"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a.json"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST_F(ToolTest, Md5PrintsLowerCaseHexAndFailsOnAMissingFile) {
    WriteAll(dir / "abc", "abc");
    RunResult r = Tool("md5 " + P("abc"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "900150983cd24fb0d6963f7d28e17f72\n");
    WriteAll(dir / "empty", "");
    // An empty file is valid input and has a digest of its own; it must not be treated like a
    // missing one.
    EXPECT_EQ(Tool("md5 " + P("empty")).out, "d41d8cd98f00b204e9800998ecf8427e\n");
    r = Tool("md5 " + P("missing"));
    EXPECT_EQ(r.exitCode, 1);
    // Standard output stays empty on failure, so a script that captures it cannot mistake a
    // message for a digest.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
}

// Exit code 2 means the command line was wrong, 1 that a well-formed command failed. The names
// searched for in the help end in a space so that "encrypt " is not satisfied by "encrypt-dir ".
TEST_F(ToolTest, HelpListsTheCommandsAndMisuseExitsWithTwo) {
    const RunResult help = Tool("--help");
    EXPECT_EQ(help.exitCode, 0);
    // The data file commands run in tavorix-tool itself, the rest in tavorix-tool-full; the
    // list holds both.
    for (const char* name : {"encrypt ", "decrypt ", "encrypt-dir ", "md5 ", "songs ", "simulate "})
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
    EXPECT_EQ(Tool("no-such-command").exitCode, 2);
    EXPECT_EQ(Tool("encrypt only-one-operand").exitCode, 2);
    EXPECT_EQ(Tool("songs").exitCode, 2);
    // The option is named, whichever of the two executables judges it.
    for (const char* line : {"md5 --bogus x", "--bogus md5 x", "songs --bogus=1 x"}) {
        // The unknown option comes after a command, before one, and with a value on a command of
        // the other executable. The message must quote the bare name, without "=1".
        const RunResult bad = Tool(line);
        EXPECT_EQ(bad.exitCode, 2) << line;
        EXPECT_NE(bad.err.find("'--bogus'"), std::string::npos) << line << ": " << bad.err;
    }
    // --plain belongs to songs, so options are checked per command and not against one common
    // list.
    EXPECT_EQ(Tool("md5 --plain x").exitCode, 2) << "another command's flag";
    EXPECT_NE(Tool("--version").out.find("tavorix-tool "), std::string::npos);
}

TEST_F(ToolTest, ACopyWithoutTheFullToolBesideItStillRunsItsOwnCommandsAndSaysWhatIsMissing) {
    const std::filesystem::path lone = dir / "alone" / "tavorix-tool";
    std::filesystem::create_directories(lone.parent_path());
    // Only this one executable is copied, so its new folder holds no tavorix-tool-full.
    std::filesystem::copy_file(TAVORIX_TOOL_BIN, lone);
    WriteAll(dir / "in.txt", "abc");
    // The quote around the config path is left open here; the strings appended below begin with
    // the quote that closes it.
    const std::string head = "'" + lone.string() + "' --config '" + (dir / "config.json").string();
    const RunResult md5 = RunCommand(head + "' md5 " + P("in.txt"), dir.path());
    EXPECT_EQ(md5.exitCode, 0) << md5.err;
    EXPECT_EQ(md5.out, "900150983cd24fb0d6963f7d28e17f72\n");
    const RunResult songs = RunCommand(head + "' songs " + P("in.txt"), dir.path());
    // The command itself is known, so this counts as a failure and not as misuse. The path in the
    // message shows that the full tool is looked for beside the executable.
    EXPECT_EQ(songs.exitCode, 1);
    EXPECT_NE(songs.err.find("cannot run " + (dir / "alone" / "tavorix-tool-full").string()),
              std::string::npos)
        << songs.err;
}

namespace {

// Builds one row of the song list, whose fields are known by position alone. Some numbers are
// given as text on purpose: "300" must come out as the number 300 and "1.5" as 1.5. The name also
// goes into the audio and image paths, so an unsafe name makes unsafe paths.
nlohmann::json SongRow(int levelId, const std::string& name) {
    return nlohmann::json::array(
        {levelId, name, "Artist", "normal", "coin", "300", "audio/" + name + ".mp3", 100,
         "https://img.test/" + name + ".jpg", "Easy", 128, 0, 95000, "normal", "1", "", "1.5"});
}

}  // namespace

TEST_F(ToolTest, SongsPrintsTheRecordsOfAnEncryptedOrPlainList) {
    // Levels 1001 and 2001 share a name and both come out as SongID 1, yet they stay two records.
    // Row 1002 is dropped for its name, which leaves two of three.
    const nlohmann::json rows = nlohmann::json::array(
        {SongRow(1001, "Good 4 U"), SongRow(1002, "../escape"), SongRow(2001, "Good 4 U")});
    WriteAll(dir / "list.json", rows.dump());
    WriteAll(dir / "list.txt", AESUtils::AESEncrypt(rows.dump(), kKey));
    for (const std::string& args : {"songs " + P("list.txt"), "songs --plain " + P("list.json")}) {
        const RunResult r = Tool(args);
        ASSERT_EQ(r.exitCode, 0) << args << ": " << r.err;
        const auto out = nlohmann::json::parse(r.out);
        ASSERT_EQ(out.size(), 2u) << "the unsafe name is skipped";
        // A skipped row is reported on standard error and the exit code stays 0, so standard
        // output remains pure JSON.
        EXPECT_NE(r.err.find("../escape"), std::string::npos) << r.err;
        const auto& s = out[0];
        EXPECT_EQ(s["SongID"], 1);
        EXPECT_EQ(s["LevelID"], 1001);
        EXPECT_EQ(s["SongName"], "Good 4 U");
        EXPECT_EQ(s["UnlockType"], "coin");
        EXPECT_EQ(s["UnlockNum"], 300);
        // The row's relative audio path gets the configured contentServerUrl in front, with the
        // space left as it is; the image link is already absolute and stays unchanged.
        EXPECT_EQ(s["SongUrl"], "http://content.test/audio/Good 4 U.mp3");
        EXPECT_EQ(s["ImgUrl"], "https://img.test/Good 4 U.jpg");
        EXPECT_EQ(s["SongBPM"], 128.0);
        EXPECT_EQ(s["DifficultyType"], nlohmann::json::array({"normal"}));
        EXPECT_EQ(s["IsHotSong"], true);
        EXPECT_EQ(s["IsNewSong"], false);
        EXPECT_EQ(s["Speed"], 1.5);
        EXPECT_EQ(s["LevelScore"], 0);
        EXPECT_EQ(out[1]["SongID"], 1);
    }
}

TEST_F(ToolTest, SongsReadsThePlayersRecordsFromADataFolder) {
    WriteAll(dir / "list.txt",
             AESUtils::AESEncrypt(nlohmann::json::array({SongRow(1001, "A")}).dump(), kKey));
    fs::create_directories(dir / "player");
    // The records are stored under the level ID followed by the field name. They are written by
    // this process and closed before the tool, a separate process, opens the folder.
    engine::Prefs::Open((dir / "player/prefs.db").string());
    engine::Prefs::SetInt("1001LevelScore", 7777);
    engine::Prefs::SetInt("1001IsFavorite", 1);
    engine::Prefs::Close();
    const RunResult r = Tool("songs --data-dir " + P("player") + " " + P("list.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out[0]["LevelScore"], 7777);
    // Stored as the integer 1, printed as a JSON boolean.
    EXPECT_EQ(out[0]["IsFavorite"], true);
}

TEST_F(ToolTest, SongsRefusesABadListWithOneLineAndNoOutput) {
    nlohmann::json bad = SongRow(1002, "B");
    // Position 10 holds the 128 that is printed as SongBPM, so text there makes the row
    // unreadable. The bad row is the second one and the message says "row 1", since rows count
    // from zero.
    bad[10] = "fast";
    const nlohmann::json rows = nlohmann::json::array({SongRow(1001, "A"), bad});
    WriteAll(dir / "bad_row.txt", AESUtils::AESEncrypt(rows.dump(), kKey));
    WriteAll(dir / "not_json.txt", AESUtils::AESEncrypt("[[1001,", kKey));
    // Given without --plain below, so it is read as an encrypted list and fails at the Base64
    // step.
    WriteAll(dir / "plain.json", rows.dump());
    struct Case {
        std::string args;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"songs " + P("bad_row.txt"), "row 1"},
             {"songs " + P("not_json.txt"), "not JSON"},
             {"songs " + P("plain.json"), "Base64"},
             {"songs --key wrong " + P("bad_row.txt"), "bad padding"},
             {"songs " + P("missing.txt"), "no such file"},
         }) {
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        // In bad_row.txt the first row is good, but it must not be printed either. Unlike an
        // unsafe name, which costs only its own row, a malformed row refuses the whole list.
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(LineCount(r.err), 1u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}
