// The road from a file on the player's disk to a level the perfect bot finishes, and every kind
// of file that must be refused with one clear line.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cmath>
#include <fstream>
#include <optional>

#include "engine/audio/audio_source.h"
#include "gameplay/game_manager.h"
#include "gameplay/replay.h"
#include "gameplay/run_support.h"
#include "music/own_library.h"
#include "music/song_tags.h"
#include "music_support.h"

namespace music::testing {
namespace {
namespace fs = std::filesystem;
using tavorix::testing::RunTest;
using tavorix::testing::ScratchDir;

// The source songs get a scratch folder of their own, so a test can import all of files.path() and
// count exactly the files it made there.
class OwnLibraryTest : public RunTest {
protected:
    // Songs that must count as different need different sound, so tests that import several pass
    // their own tempo and seed. The samples are written as 44.1 kHz stereo.
    std::string MakeWav(const std::string& name, double bpm = 124, double seconds = 40,
                        uint32_t seed = 1) {
        const std::string path = files.path() + "/" + name;
        const MadeSong s = MakeSong(bpm, seconds, 44100, seed);
        WriteWav(path, s.mono, 44100, 2);
        return path;
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk when the
    // caller goes on to read the file.
    void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ScratchDir files;
};

TEST_F(OwnLibraryTest, ImportedSongsAreFinishedWithAPerfectScoreByThePerfectBot) {
    OwnLibrary lib(engine::DataDir());
    const std::string wav = MakeWav("groove.wav", 124, 40, 1);
    const std::string mp3 = files.path() + "/fast.mp3";
    ASSERT_TRUE(Sox(MakeWav("fast-src.wav", 150, 35, 2) + " -C 128 " + mp3));
    const std::string ogg = files.path() + "/slow.ogg";
    ASSERT_TRUE(Sox(MakeWav("slow-src.wav", 84, 45, 3) + " " + ogg));
    // The three encoded files are imported by path; the WAV sources of the MP3 and the OGG stay in
    // the folder and are not taken in. Prepare does the work on the file and Commit enters the
    // result in the library.
    for (const std::string& path : {wav, mp3, ogg}) {
        const ImportResult r = lib.Commit(OwnLibrary::Prepare(path, engine::DataDir()));
        ASSERT_EQ(r.status, ImportResult::Status::Added) << r.Line();
    }
    lib.Register();
    ASSERT_EQ(lib.Songs().size(), 3u);
    for (const OwnSong& s : lib.Songs()) {
        // A level id is the base plus the song's id: 1000 is the normal level, 2000 the hard one
        // and 4000 the endless one, so song 7 would have levels 1007, 2007 and 4007.
        for (int base : {1000, 2000, 4000}) {
            SCOPED_TRACE(s.title + " level " + std::to_string(base + s.songId));
            tavorix::SimulationOptions o;
            o.levelId = base + s.songId;
            o.bot = tavorix::BotMode::Parse("perfect");
            o.seed = 3;
            // An endless level does not finish by itself, so it is stopped after one pass and
            // reports "max-passes". The other two levels end before this limit matters.
            o.maxPasses = 1;
            // The own songs must be listed when the run looks up its level, so they are registered
            // again before it starts.
            o.beforeRun = [&] { lib.Register(); };
            const tavorix::RunResult r = tavorix::RunSimulation(o);
            EXPECT_EQ(r.ended, base == 4000 ? "max-passes" : "finished");
            EXPECT_TRUE(r.IsFullCombo);
            EXPECT_EQ(r.plain, 0);
            EXPECT_EQ(r.Star, 3);
            // The three lead-in tiles are landed on as well as the notes. The endless level plays
            // the normal notes, so only base 2000 counts the hard ones.
            EXPECT_EQ(r.landings, 3 + (base == 2000 ? s.hardNotes : s.normalNotes));
        }
    }
}

TEST_F(OwnLibraryTest, AMovedFileKeepsItsIdAndARemovedOneComesBackWithIt) {
    OwnLibrary lib(engine::DataDir());
    const std::string first = MakeWav("one.wav", 120, 30, 1);
    const std::string second = MakeWav("two.wav", 130, 30, 2);
    // The checks below take the first result to be one.wav, which is the file moved next, so they
    // rely on the folder's results coming in name order.
    const auto a = lib.ImportPath(files.path());
    ASSERT_EQ(a.size(), 2u);
    const int idOne = a[0].song->songId;
    EXPECT_NE(idOne, a[1].song->songId);

    // Both the name and the folder change while the bytes stay the same. The import must recognise
    // the song by its content, answer Known and take over the new path as its source.
    const std::string moved = files.path() + "/sub/renamed.wav";
    fs::create_directories(files.path() + "/sub");
    fs::rename(first, moved);
    const auto b = lib.ImportPath(moved);
    ASSERT_EQ(b[0].status, ImportResult::Status::Known) << b[0].Line();
    EXPECT_EQ(b[0].song->songId, idOne);
    EXPECT_EQ(b[0].song->source, moved);

    const std::string levels = tavorix::GameConfig::songLevelPatch();
    // These are the files made for one song: the normal and the hard level, the cached analysis
    // and the cover. They are checked before the removal too, or a wrong path would pass as a
    // deleted file.
    const std::vector<std::string> songFiles = {
        levels + OwnLibrary::LevelFileStem(*b[0].song, false) + ".json",
        levels + OwnLibrary::LevelFileStem(*b[0].song, true) + ".json",
        engine::DataDir() + "/MyMusic/analysis/" + b[0].song->Stem() + ".json",
        lib.CoverPath(*b[0].song)};
    for (const std::string& f : songFiles) ASSERT_TRUE(fs::exists(f)) << f;
    ASSERT_TRUE(lib.Remove(b[0].song->Stem()));
    // A song has three rows, one per level, so two songs had six and the remaining one has three.
    EXPECT_EQ(lib.SongRows().size(), 3u) << "the removed song still has rows";
    for (const std::string& f : songFiles)
        EXPECT_FALSE(fs::exists(f)) << f << " stayed after the removal";
    EXPECT_FALSE(lib.Remove(b[0].song->Stem())) << "removed twice";
    // A fresh library reads the catalogue from disk. The removed song is still in it, marked as
    // removed, and that entry is what lets a later import give back the old id.
    OwnLibrary reloaded(engine::DataDir());
    reloaded.Load();
    EXPECT_TRUE(reloaded.Find(b[0].song->hash)->removed);
    const auto c = reloaded.ImportPath(moved);
    EXPECT_EQ(c[0].status, ImportResult::Status::Added);
    EXPECT_EQ(c[0].song->songId, idOne);
    EXPECT_EQ(reloaded.SongRows().size(), 6u);
    // The import after the removal analysed it again; a damaged cache is simply redone.
    const std::string cache =
        engine::DataDir() + "/MyMusic/analysis/" + c[0].song->Stem() + ".json";
    ASSERT_TRUE(fs::exists(cache));
    // This is JSON cut off after a key. The song is in the library, so the import answers Known,
    // yet it must still replace the broken cache with one that parses.
    WriteBytes(cache, "{\"version\": 1, \"tempo\": ");
    EXPECT_EQ(reloaded.ImportPath(moved)[0].status, ImportResult::Status::Known);
    EXPECT_NO_THROW(SongAnalysis::FromJson(nlohmann::json::parse(std::ifstream(cache))));
    // Levels removed with the cache folder are made again, the same, from the analysis.
    const std::string level = tavorix::GameConfig::songLevelPatch() +
                              OwnLibrary::LevelFileStem(*c[0].song, true) + ".json";
    // The level is kept byte for byte to compare with the one made later. The inner block closes
    // the reader before the file is removed.
    std::string before;
    {
        std::ifstream in(level, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(before.empty());
    fs::remove(level);
    // Register has to notice the missing level file and write it again; nothing is imported here.
    reloaded.Register();
    std::ifstream in(level, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(OwnLibraryTest, ADamagedCatalogueIsSetAsideAndTheListStartsEmpty) {
    fs::create_directories(engine::DataDir() + "/MyMusic");
    const std::string cat = engine::DataDir() + "/MyMusic/library.json";
    // Three kinds of damage: text that is not JSON, a hash that is really a path, and a hash of
    // the wrong type. The file is written anew in every round because the round before moved it
    // away.
    for (const char* text :
         {"not json", "{\"songs\": [{\"hash\": \"../../etc\"}]}", "{\"songs\": [{\"hash\": 5}]}"}) {
        WriteBytes(cat, text);
        OwnLibrary lib(engine::DataDir());
        lib.Load();
        EXPECT_TRUE(lib.Songs().empty()) << text;
        EXPECT_TRUE(fs::exists(cat + ".damaged")) << text;
        // A .damaged file may still stand from the round before, so it is the missing catalogue
        // that shows this round's text was moved.
        EXPECT_FALSE(fs::exists(cat)) << text;
    }
}

TEST_F(OwnLibraryTest, TagsGiveTitleArtistAndCoverElseTheNameAndAPaintedCover) {
    const std::string mp3 = files.path() + "/tagged.mp3";
    ASSERT_TRUE(Sox(MakeWav("t.wav", 120, 20) + " " + mp3));
    {
        // The block ends the tag file's life before ReadSongTags opens the same path. Passing true
        // to ID3v2Tag creates the tag if the encoder wrote none.
        TagLib::MPEG::File f(mp3.c_str());
        TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
        // The title holds a tab and a slash on purpose. Reading the tags turns the tab into a
        // space and keeps the slash; the slash becomes a dash later, in the song's name.
        tag->setTitle(TagLib::String("夜の\tドライブ / Live", TagLib::String::UTF8));
        tag->setArtist(TagLib::String("Σοφία", TagLib::String::UTF8));
        auto* pic = new TagLib::ID3v2::AttachedPictureFrame;
        // A painted cover serves as the embedded picture, so the test has real PNG bytes without a
        // picture file of its own.
        const std::vector<uint8_t> png = PaintCover(std::string(64, 'c'), 40);
        pic->setPicture(
            TagLib::ByteVector(reinterpret_cast<const char*>(png.data()), unsigned(png.size())));
        pic->setMimeType("image/png");
        pic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        // The tag takes ownership of the frame and deletes it, so `pic` must not be deleted here.
        // Nothing reaches the file until save.
        tag->addFrame(pic);
        ASSERT_TRUE(f.save());
    }
    const SongTags tagged = ReadSongTags(mp3, std::string(64, '1'));
    EXPECT_EQ(tagged.title, "夜の ドライブ / Live");
    EXPECT_EQ(tagged.artist, "Σοφία");
    EXPECT_TRUE(tagged.embeddedCover);
    // This file has no title tag, so the title is its name without the extension. The name mixes
    // accents, a Japanese character and an emoji, which need two, three and four bytes in UTF-8.
    const std::string name = files.path() + "/Ünïcødé 歌 🎵.wav";
    fs::copy_file(MakeWav("plain.wav", 120, 20), name);
    const SongTags plain = ReadSongTags(name, std::string(64, '2'));
    EXPECT_EQ(plain.title, "Ünïcødé 歌 🎵");
    EXPECT_FALSE(plain.embeddedCover);
    EXPECT_FALSE(plain.coverPng.empty());
    // The painted cover depends on the hash, so the cover for '2' must differ from the one painted
    // for '3'.
    EXPECT_NE(plain.coverPng, PaintCover(std::string(64, '3')));
    // The title becomes the song's name, which the game also uses as a file stem: the
    // separator goes.
    OwnLibrary lib(engine::DataDir());
    ASSERT_EQ(lib.ImportPath(mp3)[0].status, ImportResult::Status::Added);
    EXPECT_EQ(lib.SongRows().front()->SongName, "夜の ドライブ - Live");
    EXPECT_EQ(lib.SongRows().front()->Artist, "Σοφία");
}

TEST_F(OwnLibraryTest, BadFilesAreRefusedWithOneClearLineAndNothingElseChanges) {
    OwnLibrary lib(engine::DataDir());
    const std::string good = MakeWav("good.wav", 120, 30);
    std::string goodBytes;
    {
        std::ifstream in(good, std::ios::binary);
        goodBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string mp3 = files.path() + "/src.mp3";
    ASSERT_TRUE(Sox(good + " " + mp3));
    std::string mp3Bytes;
    {
        std::ifstream in(mp3, std::ios::binary);
        mp3Bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        // The file is made when its case is run, not when the table is built, so the lambdas can
        // use the bytes read above.
        std::function<std::string()> make;  // the path
        const char* reason;
        // The first number is the size cap in bytes, the second the longest length in seconds. The
        // 30-second good.wav is too long for a cap of 20.0 and too large for 1u << 20, which is
        // 1,048,576 bytes. Cases with {} use the defaults.
        AudioLimits limits;
    };
    const std::string d = files.path();
    const Case cases[] = {
        {"text named .mp3",
         [&] {
             WriteBytes(d + "/notes.mp3", "just some text, no sound\n");
             return d + "/notes.mp3";
         },
         "not an audio file",
         {}},
        {"zero length",
         [&] {
             WriteBytes(d + "/empty.wav", "");
             return d + "/empty.wav";
         },
         "empty file",
         {}},
        {"WAV cut in its header",
         [&] {
             // A plain WAV header takes 44 bytes, so 30 bytes end inside it.
             WriteBytes(d + "/cut.wav", goodBytes.substr(0, 30));
             return d + "/cut.wav";
         },
         "damaged WAV",
         {}},
        {"MP3 cut after a frame",
         [&] {
             // Enough is left to be recognised as MP3, so the refusal is about the length and not
             // about the kind of file.
             WriteBytes(d + "/cut.mp3", mp3Bytes.substr(0, 600));
             return d + "/cut.mp3";
         },
         "too short",
         {}},
        {"missing", [&] { return d + "/nowhere.flac"; }, "file not found", {}},
        {"a folder named .wav",
         [&] {
             fs::create_directories(d + "/dir.wav");
             return d + "/dir.wav";
         },
         "not a regular file",
         {}},
        {"over the length cap", [&] { return good; }, "too long", {500u << 20, 20.0, 10.0}},
        {"over the size cap", [&] { return good; }, "too large", {1u << 20, 1800.0, 10.0}},
        {"4 kHz",
         [&] {
             // Twenty seconds is a length the default limits accept, as the 20-second tagged song
             // shows, so here the rate is the reason for the refusal. The same length is used for
             // the silence and the hum.
             WriteWav(d + "/low.wav", std::vector<float>(4000 * 20, 0.1f), 4000);
             return d + "/low.wav";
         },
         "unsupported sample rate",
         {}},
        {"silence",
         [&] {
             WriteWav(d + "/quiet.wav", std::vector<float>(44100 * 20, 0.0f), 44100);
             return d + "/quiet.wav";
         },
         "silent",
         {}},
        {"a steady hum",
         [&] {
             // The hum is a 220 Hz sine at a level well above silence, but it has no beats to
             // follow, so it gets past the silence check and fails on rhythm.
             std::vector<float> hum(44100 * 20);
             for (size_t i = 0; i < hum.size(); ++i)
                 hum[i] = 0.3f * std::sin(2 * M_PI * 220 * double(i) / 44100);
             WriteWav(d + "/hum.wav", hum, 44100);
             return d + "/hum.wav";
         },
         "no steady rhythm",
         {}},
    };
    for (const Case& c : cases) {
        const std::string path = c.make();
        try {
            // The empty progress callback and the null cancel flag leave the limits as the one
            // option in use. Reaching the next line means that nothing was thrown, which is
            // recorded as a failure while the other cases go on.
            OwnLibrary::Prepare(path, engine::DataDir(), {}, nullptr, c.limits);
            ADD_FAILURE() << c.name << ": imported";
        } catch (const ImportError& e) {
            const std::string line = e.what();
            EXPECT_NE(line.find(c.reason), std::string::npos) << c.name << ": " << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
        }
    }
    // Through the folder import each bad file is one skipped line; the good one still comes in
    // and nothing was written for the others.
    const auto results = lib.ImportPath(d);
    int added = 0, skipped = 0;
    // The conditional picks one of the two counters and the ++ applies to the one picked.
    for (const auto& r : results) {
        (r.status == ImportResult::Status::Skipped ? skipped : added)++;
        if (r.status == ImportResult::Status::Skipped) {
            EXPECT_EQ(r.Line().rfind("skipped: ", 0), 0u);
        }
    }
    // The MP3 holds the same music as good.wav but other bytes, so it is a song of its own and not
    // a known one.
    EXPECT_EQ(added, 2);  // good.wav and src.mp3
    // The seven are notes.mp3, empty.wav, cut.wav, cut.mp3, low.wav, quiet.wav and hum.wav. The
    // folder dir.wav gives no line, and the cases with tighter caps used good.wav itself.
    EXPECT_EQ(skipped, 7);
    // A WAV cut in the middle of its samples plays what is there.
    const std::string half = d + "/half/half.wav";
    // This folder is made after the folder import, so its file does not change the counts above.
    fs::create_directories(d + "/half");
    WriteBytes(half, goodBytes.substr(0, goodBytes.size() / 2));
    const PreparedSong p = OwnLibrary::Prepare(half, engine::DataDir());
    // Half the bytes of a 30-second song are 15 seconds; the header is too small to matter within
    // the half second allowed.
    EXPECT_NEAR(p.song.duration, 15.0, 0.5);
}

TEST_F(OwnLibraryTest, ThreadedAnalysisReportsProgressAndStopsWhenCancelled) {
    const std::string wav = MakeWav("long.wav", 120, 60);
    // The flag is set from the progress callback while Prepare is running and watching it, so it
    // is atomic.
    std::atomic<bool> cancel{false};
    std::vector<double> seen;
    std::thread worker([&] {
        EXPECT_THROW(OwnLibrary::Prepare(
                         wav, engine::DataDir(),
                         [&](double f) {
                             seen.push_back(f);
                             // Cancelling at 0.3 rather than at once lets some progress be
                             // reported first, which the check for at least two values needs.
                             if (f > 0.3) cancel = true;
                         },
                         &cancel),
                     ImportError);
    });
    // The join must come before `seen` is read: the vector has no lock, and the callback fills it
    // while the worker runs.
    worker.join();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A last value below 1.0 shows that the work stopped early instead of running to the end and
    // throwing afterwards.
    EXPECT_LT(seen.back(), 1.0);
    EXPECT_FALSE(fs::exists(engine::DataDir() + "/MyMusic/library.json"));
}

// An own song goes every road a built-in one does: a miss revived, every scene, the music at the
// song's playback gain, and a replay that plays back to the same end.
TEST_F(OwnLibraryTest, AnOwnSongIsRevivedPlaysInEverySceneAtItsGainAndReplaysAsItWent) {
    OwnLibrary lib(engine::DataDir());
    const std::string path = files.path() + "/quiet.wav";
    MadeSong made = MakeSong(120, 30, 44100, 5);
    // A tenth of the amplitude is 20 dB quieter, which forces a clearly positive playback gain; a
    // gain near 0 dB would not show whether it is applied.
    for (float& x : made.mono) x *= 0.1f;  // played louder
    WriteWav(path, made.mono, 44100, 2);
    const ImportResult imported = lib.Commit(OwnLibrary::Prepare(path, engine::DataDir()));
    ASSERT_EQ(imported.status, ImportResult::Status::Added) << imported.Line();
    const OwnSong song = *imported.song;
    ASSERT_GT(song.gainDb, 6.0);
    // Decibels become the linear factor that the audio source reports: 6 dB is about 2.0 and 12 dB
    // about 3.98.
    const double gain = std::pow(10.0, song.gainDb / 20.0);
    // This lists the songs from the saved catalogue, not from `lib`, so the runs depend on what
    // Commit wrote to disk.
    const auto listed = [] { OwnLibrary::RegisterSaved(engine::DataDir()); };
    for (int scene : {2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE("scene " + std::to_string(scene));
        tavorix::SimulationOptions o;
        o.levelId = 1000 + song.songId;
        o.bot = tavorix::BotMode::Parse("miss-at:6");
        o.revive = true;
        o.seed = uint64_t(scene);
        o.sceneIndex = scene;
        o.beforeRun = listed;
        double heard = 0.0;
        o.observe = [&](tavorix::GameManager& gm) {
            // The loudest gain during play is kept, so frames in which the music is lowered or
            // stopped do not hide it.
            if (gm.music && gm.IsPlay()) heard = std::max(heard, double(gm.music->EffectiveGain()));
        };
        std::optional<tavorix::Replay> recorded;
        // One recording is enough, so the replay is taken in the first scene and the other scenes
        // leave the loop body before the replay checks.
        if (scene == 2) o.onReplay = [&](const tavorix::Replay& r) { recorded = r; };
        const tavorix::RunResult r = tavorix::RunSimulation(o);
        EXPECT_EQ(r.sceneIndex, scene);
        EXPECT_EQ(r.reviveOffers, 1);
        EXPECT_EQ(r.revives, 1);
        EXPECT_EQ(r.ended, "finished");
        EXPECT_NEAR(heard, gain, 1e-3) << "the music plays at the song's gain";
        if (scene != 2) continue;
        ASSERT_TRUE(recorded);
        tavorix::ReplayPlayOptions po;
        po.beforeRun = listed;
        const tavorix::ReplayOutcome out = tavorix::PlayReplay(*recorded, po);
        EXPECT_TRUE(out.matches) << out.mismatch;
        // The whole result is compared as JSON, so the replay must repeat the miss and the revive
        // as well as the score.
        EXPECT_EQ(out.result.ToJson(), r.ToJson());
        // Without the own songs listed the level is not found, and the replay says so.
        EXPECT_THROW(tavorix::PlayReplay(*recorded), tavorix::ReplayError);
    }
}

}  // namespace
}  // namespace music::testing
