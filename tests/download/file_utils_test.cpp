// The kit's file helpers: checksums, packed text, text files, file lists, and the main-thread
// file, audio and picture loaders.
#include <gtest/gtest.h>

#include <memory>

#include "download/file_tool.h"
#include "download_support.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/file_utils.h"
#include "engine/paths.h"

using namespace VintrelTools;
using namespace delivery_test;

// Checks the file helpers at two levels. The first tests call static functions directly on files
// in a temporary folder and compare the returned values. The fixture tests start loaders as
// routines on a component in a fresh world, run frames until the callbacks have reported, and only
// then look at the results. Those callbacks write into locals of the test through references, so
// the wait has to come before the checks and before the locals go away.
TEST(MD5Utils, DigestsOfFilesAndTheMissingFile) {
    TempDir dir;
    EXPECT_EQ(MD5Utils::GetMD5HashFromFile(dir / "none"), "");
    EXPECT_EQ(MD5Utils::GetMD5HashFromFile(dir.Write("abc", "abc")),
              "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Utils::GetMD5HashFromFile(dir.Write("empty", "")),
              "d41d8cd98f00b204e9800998ecf8427e");
    // Larger than one read block.
    std::string big = Pattern(40000);
    // Hashing the file piece by piece has to give the same digest as hashing the whole string in
    // memory.
    EXPECT_EQ(MD5Utils::GetMD5HashFromFile(dir.Write("big", big)),
              MD5Utils::GetMD5HashFromString(big));
}

TEST(ZipUtils, PackedTextRoundTripsAndDamageIsAnError) {
    // The texts cover nothing at all, a single byte, multi-byte UTF-8 with control characters, and
    // a body of 100000 bytes.
    for (std::string text :
         {std::string(""), std::string("a"), std::string("Zoë 歌曲 ♪ \n\t{}"), Pattern(100000)}) {
        std::string packed = ZipUtils::CompressString(text);
        // find_first_not_of gives npos only when no character lies outside the Base64 alphabet, so
        // line breaks in the packed text would fail here too.
        EXPECT_EQ(packed.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(ZipUtils::DecompressString(packed), text);
    }
    // Gzip as other tools write it: "hello\n" from gzip -n.
    EXPECT_EQ(ZipUtils::DecompressString("H4sIAAAAAAAAA8tIzcnJ5wIAIDA6NgYAAAA="), "hello\n");
    // 5000 equal characters pack very small. The same text serves as the source of the cut case
    // and as the one that outgrows the cap.
    std::string packed = ZipUtils::CompressString(std::string(5000, 'x'));
    // Each case breaks a different layer. The cut one is decoded, shortened to 12 raw bytes and
    // encoded again, so its Base64 is valid and only the compressed stream is incomplete.
    struct Bad {
        const char* why;
        std::string text;
    } bad[] = {
        {"not Base64", "@@@@"},
        {"Base64 of no gzip", ZipUtils::Base64Encode("plain text, no gzip")},
        {"cut short", ZipUtils::Base64Encode(ZipUtils::Base64Decode(packed).substr(0, 12))},
    };
    for (const auto& b : bad)
        EXPECT_THROW(ZipUtils::DecompressString(b.text), std::runtime_error) << b.why;
    // A small packed text that unpacks beyond the cap is refused.
    int64_t old = ZipUtils::MaxDecompressedBytes();
    // The cap is one setting for the whole process. At 1000 bytes it refuses the 5000-character
    // text that is otherwise valid.
    ZipUtils::SetMaxDecompressedBytes(1000);
    EXPECT_THROW(ZipUtils::DecompressString(packed), std::runtime_error);
    // Put back because later tests in this process would otherwise unpack under the small cap.
    ZipUtils::SetMaxDecompressedBytes(old);
}

TEST(ResourceIOTool, WritesWholeFilesAndReadsMissingOnesAsEmpty) {
    TempDir dir;
    std::string path = dir / "deep/er/list.json";
    EXPECT_EQ(ResourceIOTool::ReadStringByFile(path), "");
    // Neither "deep" nor "er" exists yet, so the write has to create the parent folders itself.
    EXPECT_TRUE(ResourceIOTool::WriteStringByFile(path, "héllo"));
    EXPECT_EQ(ReadFile(path), "héllo");  // no byte-order mark
    // The second text is shorter than the first, so a write that did not truncate would leave a
    // tail of the old one.
    EXPECT_TRUE(ResourceIOTool::WriteStringByFile(path, "x"));
    EXPECT_EQ(ResourceIOTool::ReadStringByFile(path), "x");
    // No file with the ".writing" suffix may stay beside the finished one.
    EXPECT_FALSE(fs::exists(path + ".writing"));
    // A folder where the file should be: logged, not thrown, nothing lost.
    fs::create_directories(dir / "taken");
    EXPECT_FALSE(ResourceIOTool::WriteStringByFile(dir / "taken", "y"));
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

TEST(FileTool, FileListsAndNames) {
    TempDir dir;
    for (const char* f : {"b.json", "a.mp3", "noext", "sub/c.json", "sub/deeper/d.mp3", "sub/e"})
        dir.Write(f, "x");
    // Strips the temporary folder and the slash after it (the + 1), so the expected lists do not
    // depend on where the folder was made.
    auto rel = [&](std::vector<std::string> v) {
        for (auto& s : v) s = s.substr(dir.Path().size() + 1);
        return v;
    };
    using V = std::vector<std::string>;
    // No filter lists everything. The order is fixed: names are sorted, and a folder's own files
    // come before those of its subfolders, so "sub/e" precedes "sub/deeper/d.mp3".
    EXPECT_EQ(rel(FileTool::GetAllFileNamesByPath(dir.Path(), std::nullopt)),
              (V{"a.mp3", "b.json", "noext", "sub/c.json", "sub/e", "sub/deeper/d.mp3"}));
    EXPECT_EQ(rel(FileTool::GetAllFileNamesByPath(dir.Path(), V{"mp3"})),
              (V{"a.mp3", "sub/deeper/d.mp3"}));
    // An empty filter is not the same as no filter: it selects just the files without an
    // extension.
    EXPECT_EQ(rel(FileTool::GetAllFileNamesByPath(dir.Path(), V{})), (V{"noext", "sub/e"}));
    EXPECT_TRUE(FileTool::GetAllFileNamesByPath(dir / "none", std::nullopt).empty());
    EXPECT_EQ(FileTool::RemoveExpandName("Good 4 U.mp3"), "Good 4 U");
    // The dot belongs to the folder name, not the file name, so nothing is cut off.
    EXPECT_EQ(FileTool::RemoveExpandName("a.b/c"), "a.b/c");
    EXPECT_EQ(FileTool::GetBytesFromFile(dir / "none").size(), 0u);
    EXPECT_EQ(FileTool::GetSprite2dFromFile(dir / "none"), nullptr);
}

namespace {
// Adds nothing to Component; routines need some component to be started on.
struct Host : engine::Component {};

class FileToolRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        host = engine::GameObject::Create("host")->AddComponent<Host>();
    }
    void TearDown() override { engine::World::Reset(); }
    Host* host = nullptr;
};
}  // namespace

TEST_F(FileToolRoutines, ThreadedDownLoadFileWritesOverFramesAndKeepsTheOldFileOnFailure) {
    FileServer server;
    std::string body = Pattern(100000);
    server.Put("/cover.jpg", body);
    TempDir dir;
    std::string path = dir / "pictures/cover.jpg";
    std::vector<float> progress;
    // -1 means the callback has not run; after it, the bool is stored as 1 or 0.
    int result = -1;
    host->StartRoutine(FileTool::DownLoadFile(
        server.Url("/cover.jpg"), path, [&](bool ok) { result = ok; },
        [&](float f) { progress.push_back(f); }));
    ASSERT_TRUE(FramesUntil([&] { return result != -1; }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(path), body);
    // 100000 bytes in 20480-byte blocks: five frames of writing.
    ASSERT_EQ(progress.size(), 5u);
    // The last block holds only 18080 bytes (100000 - 4 * 20480), yet the progress must end on
    // exactly 1.
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Without this reset the next wait would end at once on the first download's result.
    result = -1;
    host->StartRoutine(
        FileTool::DownLoadFile(server.Url("/none.jpg"), path, [&](bool ok) { result = ok; }));
    ASSERT_TRUE(FramesUntil([&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(path), body);
}

TEST_F(FileToolRoutines, ThreadedAudioAndPicturesFromFilesAndAddresses) {
    std::string song = engine::ResourceRoot() + "/Musics/Good 4 U.mp3";
    std::string picture = engine::ResourceRoot() + "/Pictures/1.jpg";
    // The thread-sanitizer build has no content build.
    if (!fs::exists(song) || !fs::exists(picture)) GTEST_SKIP() << "no built content";
    FileServer server;
    server.Put("/song.mp3", ReadFile(song));
    server.Put("/1.jpg", ReadFile(picture));
    server.Put("/junk.mp3", "not sound at all");

    // A failed load hands over a null clip, so done is kept apart from clip to tell "failed" from
    // "still loading".
    struct Audio {
        std::string url;
        bool expectClip;
        bool done = false;
        std::shared_ptr<engine::AudioClip> clip;
    };
    // The first two entries are the same song by path and by address; the sample comparison
    // further down relies on that order.
    std::vector<Audio> audio = {{song, true},
                                {server.Url("/song.mp3"), true},
                                {server.Url("/none.mp3"), false},
                                {server.Url("/junk.mp3"), false},
                                {"/no/such/file.mp3", false}};
    // The callbacks hold references to the elements, so the vector must not grow or move while the
    // routines run.
    for (auto& a : audio)
        host->StartRoutine(FileTool::GetAudioClipFromPatch(a.url, [&a](auto clip) {
            a.done = true;
            a.clip = clip;
        }));
    engine::ui::SpritePtr fromFile, fromUrl;
    host->StartRoutine(FileTool::IEGetSprite2dFromUrl(picture, [&](auto s) { fromFile = s; }));
    host->StartRoutine(
        FileTool::IEGetSprite2dFromUrl(server.Url("/1.jpg"), [&](auto s) { fromUrl = s; }));
    ASSERT_TRUE(FramesUntil([&] {
        return std::all_of(audio.begin(), audio.end(), [](const Audio& a) { return a.done; }) &&
               fromFile && fromUrl;
    }));
    for (const auto& a : audio) EXPECT_EQ(a.clip != nullptr, a.expectClip) << a.url;
    EXPECT_EQ(audio[0].clip->samples(), audio[1].clip->samples());
    EXPECT_GT(audio[0].clip->length(), 10.0);
    EXPECT_EQ(fromFile->width, fromUrl->width);
    EXPECT_GT(fromFile->width, 0);
    // The direct call needs no frames and must give a picture of the same height as the routine
    // did.
    auto direct = FileTool::GetSprite2dFromFile(picture);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->height, fromFile->height);
}
