// Sounds, pictures, copied resources, and the content build's determinism.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "data/music_name.h"
#include "engine/settings.h"
#include "tools/tools_support.h"

namespace {

using namespace tools_test;
using nlohmann::json;
using tavorix::MusicName;

// The size of a decoded picture. Zero by zero stands for one that could not be decoded.
struct Image {
    int w = 0, h = 0;
};

// Decodes the whole picture, not just its header, so damaged data is noticed, but keeps the size
// alone. A failure returns a fresh zero size, whatever was written to `img` before it.
Image DecodeImage(const std::vector<uint8_t>& bytes) {
    Image img;
    int channels = 0;
    unsigned char* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &img.w,
                                              &img.h, &channels, 3);
    if (!px) return {};
    stbi_image_free(px);
    return img;
}

// Peak and length in seconds of a WAV file, read with libsndfile.
std::pair<float, double> WavPeakAndLength(const fs::path& p) {
    // libsndfile wants the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    // A peak of 0 makes the caller's check for silence fail, so an unreadable file needs no
    // separate answer.
    if (!f) return {0.0f, 0.0};
    // A frame holds one sample for each channel, so the buffer needs frames times channels. The
    // read below counts in frames.
    std::vector<float> buf(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, buf.data(), info.frames);
    sf_close(f);
    float peak = 0;
    for (float v : buf) peak = std::max(peak, std::fabs(v));
    return {peak, static_cast<double>(info.frames) / info.samplerate};
}

// The list is written by hand from the MusicName constants, so a new sound has to be added here to
// be checked. Effects must be WAV files that can be heard and last between 0.03 and 3 seconds; the
// menu music is an MP3 with its own rule.
TEST(ContentAssets, EverySoundTheGameNamesExistsAndSounds) {
    REQUIRE_CONTENT();
    const char* clips[] = {
        MusicName::bgm,         MusicName::btn,        MusicName::start,     MusicName::unlock,
        MusicName::popIn,       MusicName::popOut,     MusicName::getStar,   MusicName::fullCombo,
        MusicName::complete,    MusicName::error,      MusicName::getgold,   MusicName::getEnergy,
        MusicName::star_01,     MusicName::star_02,    MusicName::star_03,   MusicName::typeOne,
        MusicName::typeOneCool, MusicName::typeTwo,    MusicName::typeThree, MusicName::typeFour,
        MusicName::bomb,        MusicName::typeFour_2, MusicName::miss,      MusicName::gun1,
        MusicName::gun2,        MusicName::gun3,       MusicName::pay,       MusicName::brokeCoin,
        MusicName::fever};
    for (const char* clip : clips) {
        SCOPED_TRACE(clip);
        const fs::path wav = ResourcesDir() / "Sounds" / (std::string(clip) + ".wav");
        const fs::path mp3 = ResourcesDir() / "Sounds" / (std::string(clip) + ".mp3");
        if (std::string(clip) == MusicName::bgm) {
            // The menu music loops for as long as the menus are open.
            ASSERT_TRUE(fs::exists(mp3));
            const Pcm pcm = DecodeMp3(ReadBytes(mp3));
            // The samples of all channels are in one list: 1,764,000 of them at 44,100 a second in
            // stereo are 20 seconds. The cast keeps the division from dropping fractions.
            EXPECT_GE(static_cast<double>(pcm.samples.size()) / pcm.rate / pcm.channels, 20.0);
            continue;
        }
        ASSERT_TRUE(fs::exists(wav));
        auto [peak, seconds] = WavPeakAndLength(wav);
        // Samples read as floats reach 1.0 at full scale, so this asks for a tenth of that.
        EXPECT_GT(peak, 0.1f) << "silent or unreadable";
        EXPECT_GT(seconds, 0.03);
        EXPECT_LT(seconds, 3.0);
    }
}

// Checks the size of every cover, and that a built-in song's copy in the resources is the same
// file as the served one. The avatars must fill their number range without gaps or extra files.
TEST(ContentAssets, EverySongHasACoverAndTheAvatarPoolIsComplete) {
    REQUIRE_CONTENT();
    for (const json& s : Manifest()["songs"]) {
        SCOPED_TRACE(s["name"].get<std::string>());
        const std::string id = std::to_string(s["songId"].get<int>());
        const auto cover = ReadBytes(ServerDir() / "TavorixColor/pictures" / (id + ".jpg"));
        const Image img = DecodeImage(cover);
        EXPECT_EQ(img.w, 256);
        EXPECT_EQ(img.h, 256);
        if (s["builtIn"]) {
            EXPECT_EQ(ReadBytes(ResourcesDir() / "Pictures" / (id + ".jpg")), cover);
        }
    }
    // The battle draws robot_avatar_100 to robot_avatar_998; an 8-pixel picture counts as broken.
    const fs::path folder = ServerDir() / "Tavorix/avatar";
    size_t count = 0;
    for (int n = 100; n <= 998; ++n) {
        // A picture that cannot be decoded has size 0 and fails the same checks as one that is too
        // small.
        const Image img =
            DecodeImage(ReadBytes(folder / ("robot_avatar_" + std::to_string(n) + ".jpg")));
        EXPECT_GT(img.w, 8) << n;
        EXPECT_GT(img.h, 8) << n;
        ++count;
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    // The loop has counted 899 numbers, 100 to 998. Equal totals mean that no other file lies in
    // the folder.
    EXPECT_EQ(files, count);
}

// Ids, codes and pictures must each be unique, and the manifest must agree on the number of
// countries. The flag's file is found by the id, not by the code.
TEST(ContentAssets, TheCountryTableHasAFlagForEveryCountry) {
    REQUIRE_CONTENT();
    const json table = json::parse(ReadText(ResourcesDir() / "GameData/country.json"));
    ASSERT_TRUE(table.is_array());
    EXPECT_GE(table.size(), 30u);
    EXPECT_EQ(Manifest()["countryCount"].get<size_t>(), table.size());
    std::set<int> ids;
    std::set<std::string> codes;
    std::set<std::vector<uint8_t>> flags;
    for (const json& c : table) {
        const int id = c["id"].get<int>();
        const std::string code = c["code"].get<std::string>();
        SCOPED_TRACE(code);
        // `second` is false when the value was already in the set, so a repeated id fails on the
        // row that repeats it.
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_TRUE(codes.insert(code).second);
        EXPECT_EQ(code.size(), 2u);
        EXPECT_TRUE(
            std::all_of(code.begin(), code.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }));
        EXPECT_FALSE(c["name"].get<std::string>().empty());
        const auto bytes =
            ReadBytes(ResourcesDir() / "Country" / ("country_flag" + std::to_string(id) + ".png"));
        const Image img = DecodeImage(bytes);
        EXPECT_EQ(img.w, 96);
        EXPECT_EQ(img.h, 64);
        // The set holds whole files, so two equal pictures count once and the totals below no
        // longer match.
        flags.insert(bytes);
    }
    EXPECT_EQ(flags.size(), table.size());  // no two countries share a picture
}

// Compares in one direction, from the source folder to the built tree, which may hold generated
// files besides.
TEST(ContentAssets, HandWrittenResourcesAreCopiedIntoTheTree) {
    REQUIRE_CONTENT();
    const fs::path src = SourceDir() / "resources";
    size_t checked = 0;
    if (fs::is_directory(src)) {
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), src);
            SCOPED_TRACE(rel.string());
            ASSERT_TRUE(fs::exists(ResourcesDir() / rel));
            EXPECT_EQ(ReadBytes(ResourcesDir() / rel), ReadBytes(e.path()));
            ++checked;
        }
    }
    // With nothing compared, the test reports a skip and not a pass.
    if (checked == 0) GTEST_SKIP() << "no hand-written resources in " << src;
}

// The built program itself is run, so it has to exist before the tests that call this.
fs::path Generator() {
    return BuildDir() / "tools" / "tavorix-contentgen";
}

// A second run of the generator (one song rendered, everything else complete) must write the
// very bytes the build wrote.
TEST(ContentBuild, SameInputsGiveTheSameBytes) {
    REQUIRE_CONTENT();
    TempDir tmp;
    // Three separate folders that mirror the build's own, so each new file has its counterpart at
    // the same relative path.
    const fs::path plain = tmp.Path() / "plain", res = tmp.Path() / "resources",
                   server = tmp.Path() / "server";
    const ProcessResult r =
        RunProgram({Generator().string(), "generate", "--plain", plain.string(), "--resources",
                    res.string(), "--server", server.string(), "--font", TAVORIX_COVER_FONT,
                    "--only", "Paper Lanterns", "--no-avatars", "--jobs", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t compared = 0;
    // An assertion inside the lambda leaves only the lambda, so one missing file does not stop the
    // others from being compared.
    auto same = [&](const fs::path& mine, const fs::path& built) {
        SCOPED_TRACE(mine.string());
        ASSERT_TRUE(fs::exists(mine));
        EXPECT_EQ(ReadBytes(mine), ReadBytes(built));
        ++compared;
    };
    // Walks the new output, not the build's. Songs and avatars that this shorter run leaves out
    // are therefore not missed.
    for (const auto& e : fs::recursive_directory_iterator(plain)) {
        if (!e.is_regular_file() || e.path().filename() == "generated-files.txt") continue;
        same(e.path(), PlainDir() / fs::relative(e.path(), plain));
    }
    for (const auto& e : fs::recursive_directory_iterator(res)) {
        if (e.is_regular_file()) same(e.path(), ResourcesDir() / fs::relative(e.path(), res));
    }
    for (const auto& e : fs::recursive_directory_iterator(server)) {
        if (e.is_regular_file()) same(e.path(), ServerDir() / fs::relative(e.path(), server));
    }
    // The lists, every level, the data files, the effects and one song's audio, preview and cover.
    EXPECT_GT(compared, 60u);
    EXPECT_TRUE(fs::exists(server / "TavorixColor/music/Paper Lanterns.mp3"));
}

// A wrong request, such as an unknown song or a missing option, ends with exit code 2; a file that
// cannot be found ends with 1. The error text must name the culprit in each case.
TEST(ContentBuild, GeneratorRefusesBadArguments) {
    REQUIRE_CONTENT();
    TempDir tmp;
    // All outputs point at this one folder, so a single look at the end shows whether anything was
    // written.
    const std::string d = tmp.Path().string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"generate", "--plain", d, "--resources", d, "--server", d, "--font", TAVORIX_COVER_FONT,
          "--only", "No Such Song"},
         2,
         "No Such Song"},
        {{"generate", "--plain", d, "--resources", d, "--server", d, "--font", d + "/none.ttf"},
         1,
         "none.ttf"},
        {{"generate", "--plain", d}, 2, "--font"},
        {{"version", "--server", d, "--app-version", "1"}, 1, "SongList_v2.json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{Generator().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Nothing was written for any of them.
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

}  // namespace

// The terms screen's two documents and the promotion list lie in the served tree where the
// shipped settings point: under the one content base address.
TEST(ContentAssets, TheDocumentsAndPromotionListAreServedWhereTheSettingsPointAt) {
    REQUIRE_CONTENT();
    // Reads the settings from the source tree, so the test follows the addresses that are shipped.
    engine::Settings::Load((SourceDir() / "config/tavorix.json").string());
    const std::string content = engine::Settings::GetString("contentServerUrl");
    EXPECT_EQ(content, engine::Settings::GetString("serverBaseUrl"));
    const std::pair<std::string, const char*> files[] = {
        {engine::Settings::GetString("termsUrl"), "Tavorix Hop"},
        {engine::Settings::GetString("privacyUrl"), "Tavorix Hop"},
        {engine::Settings::GetString("promotionUrl") + "V2/GameAndroid.xml", "<gift"},
    };
    for (const auto& [url, inside] : files) {
        SCOPED_TRACE(url);
        // Searching from position 0 backwards can match only at the start, so 0 means that the
        // address begins with the base.
        ASSERT_EQ(url.rfind(content, 0), 0u) << url << " is not on the content server";
        // What is left after the base is taken as a path under the served tree. It must not begin
        // with a slash, because joining an absolute path would replace the folder, so the base
        // address has to end in one.
        const fs::path file = ServerDir() / url.substr(content.size());
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const std::string text = ReadText(file);
        EXPECT_NE(text.find(inside), std::string::npos);
        // An almost empty page that merely holds the expected word does not pass.
        EXPECT_GT(text.size(), 200u);
    }
}
