// tavorix-contentgen: writes every song, sound, picture and data file the game ships and the
// content server serves. Run by the build; the same inputs always give the same bytes.
//
//   tavorix-contentgen generate --plain DIR --resources DIR --server DIR --font FILE
//                               [--jobs N] [--only NAME[,NAME...]] [--no-avatars]
//   tavorix-contentgen version --server DIR --app-version TEXT
//   tavorix-contentgen icons --icons DIR --resources DIR
#include <sched.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contentgen/art.h"
#include "contentgen/catalog.h"
#include "contentgen/datafiles.h"
#include "contentgen/documents.h"
#include "contentgen/dsp.h"
#include "contentgen/encode.h"
#include "contentgen/icon.h"
#include "contentgen/level.h"
#include "contentgen/music.h"
#include "contentgen/countries.h"
#include "contentgen/names.h"
#include "contentgen/output.h"
#include "contentgen/promo.h"
#include "contentgen/rng.h"
#include "contentgen/sfx.h"

namespace cg = contentgen;
using nlohmann::json;

namespace {

// Passed to NamesText and repeated in the manifest, so a reader of the manifest learns the count
// without opening the name file.
constexpr size_t kNameCount = 2400;
// Both ends are included: 998 - 100 + 1 = 899 pictures.
constexpr int kAvatarFirst = 100, kAvatarLast = 998;
constexpr double kPreviewSeconds = 15.0;
const cg::Mp3Settings kMp3{96, 5};

// One set of options serves all the commands. An empty string means "not given", and each command
// checks for the ones it needs.
struct Options {
    std::string plain, resources, server, font, appVersion, icons;
    // Zero or less means one thread per usable core; Generate clamps the result either way.
    int jobs = 0;
    // Empty means every song.
    std::set<std::string> only;
    bool avatars = true;
};

// Ends the process with status 2, while a failure during the work ends with 1 in main. It never
// returns, so callers need no return after it.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "tavorix-contentgen: %s\n"
                 "usage: tavorix-contentgen generate --plain DIR --resources DIR --server DIR "
                 "--font FILE [--jobs N] [--only NAME,...] [--no-avatars]\n"
                 "       tavorix-contentgen version --server DIR --app-version TEXT\n"
                 "       tavorix-contentgen icons --icons DIR --resources DIR\n",
                 why.c_str());
    std::exit(2);
}

// Starts at index 2 because argv[1] is the command. Options are not matched against the command:
// one that belongs to another command is accepted and ignored. When an option is repeated the last
// value wins, except for --only, whose names add up.
Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Moves the loop's own index forward, so the value is not read again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage("missing value for " + a);
            return argv[++i];
        };
        if (a == "--plain")
            o.plain = value();
        else if (a == "--resources")
            o.resources = value();
        else if (a == "--server")
            o.server = value();
        else if (a == "--font")
            o.font = value();
        else if (a == "--icons")
            o.icons = value();
        else if (a == "--app-version")
            o.appVersion = value();
        else if (a == "--jobs")
            o.jobs = std::stoi(value());
        else if (a == "--no-avatars")
            o.avatars = false;
        else if (a == "--only") {
            std::stringstream s(value());
            std::string name;
            while (std::getline(s, name, ',')) o.only.insert(name);
        } else {
            Usage("unknown option " + a);
        }
    }
    return o;
}

// The cores this process may run on (a build limited to two cores gets two threads).
int UsableCores() {
    // The call can fail, for one when the machine has more cores than cpu_set_t has room for. The
    // fallback may report 0 for "unknown", hence the lower bound of 1.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Runs the jobs on a few threads; each job writes its own files, so the order does not matter.
void RunAll(const std::vector<std::function<void()>>& jobs, int threads) {
    // Each fetch-and-increment hands out one index, so no job runs twice and no lock is needed.
    // Jobs start in list order but may finish in any order.
    std::atomic<size_t> next{0};
    std::mutex errMutex;
    std::string firstError;
    auto worker = [&] {
        for (;;) {
            size_t i = next++;
            if (i >= jobs.size()) return;
            // An exception that left a thread's function would end the whole process, so it is
            // caught here. The worker then takes the next job: one failing song does not stop the
            // others.
            try {
                jobs[i]();
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(errMutex);
                if (firstError.empty()) firstError = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    // There must be at least one thread, or no job would run; Generate's clamp sees to that. Each
    // thread gets a copy of the worker, but its captures are references, so all share one counter
    // and one error text.
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    // Read without the lock because every worker has been joined. Throwing here moves the error to
    // the calling thread, where main can report it.
    if (!firstError.empty()) throw std::runtime_error(firstError);
}

// What a song's job leaves behind for the song lists and the manifest. Each job fills only its own
// slot, so the slots need no lock, and they are read after RunAll has returned.
struct SongResult {
    int64_t samples = 0;
    int64_t lengthMs = 0;
    size_t rows = 0, coinRows = 0, keptNotes = 0, keptStars = 0, starRows = 0;
    // twinTimes counts rows that share the time of the row just before them, so three rows at one
    // time add 2.
    size_t explicitLanes = 0, explicitOffsets = 0, moving = 0, twinTimes = 0;
    std::map<int, size_t> typeCounts;
};

// Cuts the preview from the start of the first chorus, or from the start of the song if it has
// none. A section starts at startBar * 4 beats, so a chorus at bar 16 begins on beat 64. The start
// must lie within the audio.
std::vector<float> Excerpt(const std::vector<float>& pcm, const cg::Composition& c) {
    int64_t from = 0;
    for (const cg::Section& s : c.sections) {
        if (s.kind == cg::SectionKind::Chorus) {
            from = c.MsToSample(c.BeatToMs(s.startBar * 4.0));
            break;
        }
    }
    // A chorus that begins 10 s before the end of the audio gives a preview of 10 s, not 15.
    const int64_t len = std::min<int64_t>(static_cast<int64_t>(kPreviewSeconds * cg::kSampleRate),
                                          static_cast<int64_t>(pcm.size()) - from);
    std::vector<float> out(pcm.begin() + from, pcm.begin() + from + len);
    // An eighth of a second in and two seconds out. The first and the last sample both get a gain
    // of exactly 0, so the cut makes no click. In a clip too short for both fades the two gains
    // are multiplied.
    const size_t fadeIn = cg::kSampleRate / 8, fadeOut = cg::kSampleRate * 2;
    for (size_t i = 0; i < out.size(); ++i) {
        double g = 1.0;
        if (i < fadeIn) g = static_cast<double>(i) / fadeIn;
        size_t left = out.size() - 1 - i;
        if (left < fadeOut) g *= static_cast<double>(left) / fadeOut;
        out[i] = static_cast<float>(out[i] * g);
    }
    return out;
}

// The true onset times of a song, for measuring the own-music analysis: every note that starts
// with an attack (drums, bass, lead), in seconds. Pad chords swell in over a third of a second
// and have no instant to point at, so they are left out; notes less than 30 ms apart are heard
// as one onset and listed once.
std::string TruthJson(const cg::Composition& c) {
    // Whole milliseconds keep the distance test below exact; the times become seconds only when
    // they are put out.
    std::vector<int64_t> ms;
    for (const cg::Event& e : c.events)
        if (e.instr != cg::Instr::Pad) ms.push_back(c.BeatToMs(e.beat));
    std::sort(ms.begin(), ms.end());
    json onsets = json::array();
    // Far enough below zero that an onset at 0 ms is still listed.
    int64_t last = -1000;
    for (int64_t t : ms) {
        // The distance is taken from the last onset listed, not the last one seen: 0, 20 and 40 ms
        // give 0 and 40.
        if (t - last < 30) continue;
        onsets.push_back(double(t) / 1000.0);
        last = t;
    }
    json j = json::object();
    j["tempo"] = c.style.bpm;
    j["onsets"] = onsets;
    return j.dump() + "\n";
}

// The level's file name is the same in every tree and in the manifest, so all of them take it from
// here.
std::string LevelFile(const cg::SongEntry& s) {
    return s.name + "-hard.json";
}

// Works in three steps: jobs for the songs and assets run on threads, then the lists that need the
// songs' lengths are written, and last the manifest. The last two run on this thread alone.
int Generate(const Options& o) {
    if (o.plain.empty() || o.resources.empty() || o.server.empty() || o.font.empty()) {
        Usage("generate needs --plain, --resources, --server and --font");
    }
    const auto t0 = std::chrono::steady_clock::now();
    // All jobs write through this one object from several threads, so Write and Expect must stand
    // being called at the same time.
    cg::Output out(o.plain, o.resources, o.server);
    const cg::Font font(o.font);
    // Main songs first, then daily ones; results and the first jobs use the same index. These are
    // pointers into the catalog's own lists, which must outlive the run.
    std::vector<const cg::SongEntry*> songs;
    for (const auto& s : cg::MainSongs()) songs.push_back(&s);
    for (const auto& s : cg::DailySongs()) songs.push_back(&s);
    // Checked before any work starts, so a mistyped name does not cost a long run.
    for (const auto& name : o.only) {
        if (std::none_of(songs.begin(), songs.end(), [&](auto* s) { return s->name == name; })) {
            Usage("--only names no song: " + name);
        }
    }
    // True only when neither songs nor avatars were left out; handed to Finish at the end.
    const bool full = o.only.empty() && o.avatars;

    // Sized once, before the jobs exist. It must not grow afterwards, because jobs hold references
    // into it while they run.
    std::vector<SongResult> results(songs.size());
    std::vector<std::function<void()>> jobs;
    // One line per song and per group of assets as each is done, so a first build that spends
    // minutes here shows how far it has come.
    std::mutex progressMutex;
    size_t songsDone = 0;
    // The counter is raised under the lock, so the numbers come out in rising order whichever song
    // finishes first.
    auto songDone = [&](const cg::SongEntry& s) {
        std::lock_guard<std::mutex> lock(progressMutex);
        std::printf("content: song %zu/%zu \"%s\" (%.0f s)\n", ++songsDone, songs.size(),
                    s.name.c_str(), s.style.lengthSeconds);
        // Output to a pipe is buffered in blocks; without the flush a build log would show the
        // lines late.
        std::fflush(stdout);
    };
    auto groupDone = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(progressMutex);
        std::printf("content: %s\n", what.c_str());
        std::fflush(stdout);
    };
    for (size_t i = 0; i < songs.size(); ++i) {
        // The index is copied because the loop variable has moved on by the time the job runs. The
        // rest is captured by reference and lives until Generate returns, after RunAll has joined
        // its threads.
        jobs.push_back([&, i] {
            const cg::SongEntry& s = *songs[i];
            cg::Composition c = cg::Compose(s.style);
            // The seed comes from the song's name, so a level does not depend on the thread or the
            // order in which it is built.
            cg::Level level = cg::BuildLevel(c, s.features, cg::Rng::SeedOf(s.name, 7));
            SongResult& r = results[i];
            r.samples = c.TotalSamples();
            // Multiplied before dividing, so the part below a second is kept; the result is
            // rounded down to a whole millisecond.
            r.lengthMs = r.samples * 1000 / cg::kSampleRate;
            r.rows = level.rows.size();
            for (size_t k = 0; k < level.rows.size(); ++k) {
                const cg::LevelRow& row = level.rows[k];
                r.typeCounts[row.type]++;
                if (row.type == cg::kCoin) r.coinRows++;
                if (row.type == cg::kStar) r.starRows++;
                // Counts rows that name a lane themselves; an empty path and "0" do not.
                if (!row.path.empty() && row.path != "0") r.explicitLanes++;
                if (!row.offset.empty()) r.explicitOffsets++;
                if (row.moveSpeed != 0) r.moving++;
                // Finds rows at the same time only when they are neighbours, so it relies on
                // BuildLevel's order.
                if (k > 0 && level.rows[k - 1].time == row.time) r.twinTimes++;
            }
            auto kept = cg::FilterLevel(level.rows, s.style.bpm);
            r.keptNotes = kept.size();
            r.keptStars = static_cast<size_t>(
                std::count_if(kept.begin(), kept.end(),
                              [](const cg::KeptNote& k) { return k.type == cg::kStar; }));
            out.Write(cg::Tree::Plain, "Level/" + LevelFile(s), level.json);
            out.Write(cg::Tree::Plain, "truth/" + s.name + ".json", TruthJson(c));
            // The server's copy is not written here, only announced under its path.
            out.Expect(cg::Tree::Server, "TavorixColor/level/" + LevelFile(s));
            if (s.builtIn) {
                out.Write(cg::Tree::Plain, "LevelBuiltIn/" + LevelFile(s), level.json);
                out.Expect(cg::Tree::Resources, "Level/" + LevelFile(s));
            }
            // With --only, songs that were not named stop here. Everything above still runs for
            // them, since the song lists need every song's length and the manifest its counts.
            // Moving a step across this line changes what a partial run writes.
            if (!o.only.empty() && !o.only.count(s.name)) return;
            std::vector<float> pcm = cg::Render(c);
            // Encoded once: the server and the built-in copy get the same bytes.
            std::vector<uint8_t> mp3 = cg::EncodeMp3(pcm, kMp3);
            out.Write(cg::Tree::Server, cg::SongAudioServerPath(s), mp3);
            if (s.builtIn) out.Write(cg::Tree::Resources, "Musics/" + s.name + ".mp3", mp3);
            // Cut from the samples rather than from the finished MP3, so the preview is encoded
            // only once and can have its fades.
            out.Write(cg::Tree::Resources, "Songs/" + s.name + ".mp3",
                      cg::EncodeMp3(Excerpt(pcm, c), kMp3));
            std::vector<uint8_t> cover = cg::MakeCover(s.name, s.songId, font);
            out.Write(cg::Tree::Server, cg::CoverServerPath(s), cover);
            if (s.builtIn) {
                // The built-in picture is named after the song's id, while the audio files above
                // use its name.
                out.Write(cg::Tree::Resources, "Pictures/" + std::to_string(s.songId) + ".jpg",
                          cover);
            }
            songDone(s);
        });
    }
    // Jobs that are not songs must be added after all the songs, because the sort below takes an
    // index under songs.size() to be a song.
    jobs.push_back([&] {
        for (const cg::SoundEffect& fx : cg::MakeSoundEffects()) {
            out.Write(cg::Tree::Resources, "Sounds/" + fx.name + ".wav", cg::EncodeWav(fx.samples));
        }
        groupDone("sound effects");
    });
    jobs.push_back([&] {
        cg::Composition menu = cg::Compose(cg::MenuMusicStyle());
        out.Write(cg::Tree::Resources, "Sounds/mainBGM.mp3", cg::EncodeMp3(cg::Render(menu), kMp3));
        groupDone("menu music");
    });
    jobs.push_back([&] {
        for (const auto& [rel, bytes] : cg::HouseAdFiles()) out.Write(cg::Tree::Resources, rel, bytes);
        groupDone("house video");
    });
    jobs.push_back([&] {
        for (const auto& [rel, bytes] : cg::PromotionFiles()) out.Write(cg::Tree::Server, rel, bytes);
        groupDone("promotion");
    });
    jobs.push_back([&] {
        for (const auto& [rel, bytes] : cg::DocumentFiles()) out.Write(cg::Tree::Server, rel, bytes);
        groupDone("terms and privacy");
    });
    if (o.avatars) {
        // One job per hundred pictures, so the threads can share them: 100-199, 200-299 and so on
        // up to 900-998, nine jobs in all.
        for (int first = kAvatarFirst; first <= kAvatarLast; first += 100) {
            jobs.push_back([&, first] {
                // The second bound cuts the last group short at 998.
                for (int n = first; n < first + 100 && n <= kAvatarLast; ++n) {
                    out.Write(cg::Tree::Server,
                              "Tavorix/avatar/robot_avatar_" + std::to_string(n) + ".jpg",
                              cg::MakeAvatar(n));
                }
                groupDone("avatars " + std::to_string(first) + "-" +
                          std::to_string(std::min(first + 99, kAvatarLast)));
            });
        }
    }
    // Long songs first, so the last thread does not start the longest one at the end.
    std::vector<size_t> order(jobs.size());
    // Positions are sorted instead of the jobs themselves, because a job does not know its length
    // but its position leads to the song.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Jobs that are not songs count as length 0 and so come last. Being stable, the sort keeps
    // equal lengths in the order they were added: songs of 90, 120 and 90 s run as 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        auto len = [&](size_t k) { return k < songs.size() ? songs[k]->style.lengthSeconds : 0.0; };
        return len(a) > len(b);
    });
    std::vector<std::function<void()>> sorted;
    for (size_t k : order) sorted.push_back(jobs[k]);
    int threads = o.jobs > 0 ? o.jobs : UsableCores();
    // --jobs 20 still gives 8 threads, and the lower bound keeps RunAll from starting none.
    threads = std::clamp(threads, 1, 8);
    // Throws if any job failed, so the lists, the manifest and Finish are reached only after every
    // job succeeded.
    RunAll(sorted, threads);

    // The lists take the audio lengths, known once the songs are composed.
    std::map<std::string, int64_t> endTimes;
    // Keyed by name, so a name must not occur twice across the main and daily songs; the later
    // length would replace the earlier. The files named after songs need this too.
    for (size_t i = 0; i < songs.size(); ++i) endTimes[songs[i]->name] = results[i].lengthMs;
    out.Write(cg::Tree::Plain, "GameData/SongList_v2.json",
              cg::SongListJson(cg::MainSongs(), endTimes));
    out.Write(cg::Tree::Plain, "GameData/DailySongList.json",
              cg::SongListJson(cg::DailySongs(), endTimes));
    for (const char* f : {"SongList_v2.json", "DailySongList.json"}) {
        out.Expect(cg::Tree::Resources, std::string("GameData/") + f);
        out.Expect(cg::Tree::Server, std::string("TavorixColor/conf/") + f);
    }
    // Written by the version command, not by this one.
    out.Expect(cg::Tree::Server, "TavorixColor/conf/version_v2.json");
    out.Write(cg::Tree::Resources, "GameData/PathWeight.json", cg::PathWeightJson());
    out.Write(cg::Tree::Resources, "GameData/task.json", cg::TaskJson());
    // The number in the file name does not set how many names are asked for; kNameCount does.
    out.Write(cg::Tree::Resources, "GameData/11000_general_names.txt", cg::NamesText(kNameCount));
    out.Write(cg::Tree::Resources, "GameData/country.json", cg::CountryJson());
    for (const cg::Country& c : cg::Countries())
        out.Write(cg::Tree::Resources, "Country/country_flag" + std::to_string(c.id) + ".png",
                  cg::MakeFlag(c));
    groupDone("song lists, path weights, tasks, names and countries");

    // What tests and tools need to find the content without parsing everything.
    json manifest = json::object();
    manifest["sampleRate"] = cg::kSampleRate;
    manifest["nameCount"] = kNameCount;
    manifest["countryCount"] = cg::Countries().size();
    // Each inner pair starts with a string, so the JSON library reads the list as an object and
    // not as an array.
    manifest["avatars"] = {
        {"folder", "Tavorix/avatar"}, {"first", kAvatarFirst}, {"last", kAvatarLast}};
    json sounds = json::array();
    // The effects are made again just for their names, which must match those the job above wrote.
    for (const cg::SoundEffect& fx : cg::MakeSoundEffects())
        sounds.push_back("Sounds/" + fx.name + ".wav");
    // The menu music is not among the sound effects, so it is added by hand; the path must match
    // the one in its job.
    sounds.push_back("Sounds/mainBGM.mp3");
    manifest["sounds"] = sounds;
    manifest["profiles"] = json::array();
    for (const auto& p : cg::PathProfiles()) manifest["profiles"].push_back(p.title);
    json list = json::array();
    for (size_t i = 0; i < songs.size(); ++i) {
        const cg::SongEntry& s = *songs[i];
        // The same index as in songs, whatever order the jobs ran in.
        const SongResult& r = results[i];
        json j = json::object();
        j["name"] = s.name;
        j["artist"] = s.artist;
        j["songId"] = s.songId;
        j["bpm"] = s.style.bpm;
        j["samples"] = r.samples;
        j["lengthMs"] = r.lengthMs;
        j["builtIn"] = s.builtIn;
        j["daily"] = s.daily;
        j["hot"] = s.hot;
        j["new"] = s.fresh;
        j["profile"] = s.profile;
        json levels = json::array();
        for (const auto& l : s.levels) {
            levels.push_back({{"difficulty", l.difficulty},
                              {"levelId", cg::LevelIdOf(s, l.difficulty)},
                              {"unlockType", l.unlockType},
                              {"unlockNum", l.unlockNum}});
        }
        j["levels"] = levels;
        j["noteRows"] = r.rows;
        j["coinRows"] = r.coinRows;
        j["starRows"] = r.starRows;
        j["keptNotes"] = r.keptNotes;
        j["keptStars"] = r.keptStars;
        j["explicitLanes"] = r.explicitLanes;
        j["explicitOffsets"] = r.explicitOffsets;
        j["movingTiles"] = r.moving;
        j["sameTimeRows"] = r.twinTimes;
        json types = json::object();
        // JSON keys are strings, so type 3 is stored under "3". A type with no rows has no entry.
        for (const auto& [t, n] : r.typeCounts) types[std::to_string(t)] = n;
        j["rowTypes"] = types;
        // Paths are relative to their own tree and repeat those used in the song's job; change
        // both together.
        j["files"] = {{"plainLevel", "Level/" + LevelFile(s)},
                      {"truth", "truth/" + s.name + ".json"},
                      {"serverLevel", "TavorixColor/level/" + LevelFile(s)},
                      {"serverAudio", cg::SongAudioServerPath(s)},
                      {"serverCover", cg::CoverServerPath(s)},
                      {"preview", "Songs/" + s.name + ".mp3"}};
        // These keys are missing for other songs, so a reader must test for them. builtInLevel has
        // the same path text as plainLevel but belongs to the resources tree; its plain source
        // lies under LevelBuiltIn/.
        if (s.builtIn) {
            j["files"]["builtInLevel"] = "Level/" + LevelFile(s);
            j["files"]["builtInAudio"] = "Musics/" + s.name + ".mp3";
            j["files"]["builtInCover"] = "Pictures/" + std::to_string(s.songId) + ".jpg";
        }
        list.push_back(std::move(j));
    }
    manifest["songs"] = list;
    out.Write(cg::Tree::Plain, "manifest.json", manifest.dump(2) + "\n");
    // Comes after every Write and Expect, the manifest's included.
    out.Finish(full);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "tavorix-contentgen: %zu songs, %zu sound effects, %d avatars in %.1f s on %d threads\n",
        songs.size(), cg::MakeSoundEffects().size(), o.avatars ? kAvatarLast - kAvatarFirst + 1 : 0,
        secs, threads);
    return 0;
}

// Hashes the two song lists as they lie in the server tree and writes the version file from the
// hashes. Generate writes those lists only to the plain tree, so the server copies must be in
// place before this runs, and it must run again when they change.
int Version(const Options& o) {
    if (o.server.empty() || o.appVersion.empty()) Usage("version needs --server and --app-version");
    // Only the server tree is used here, so the other two folders stay empty.
    cg::Output out("", "", o.server);
    const std::string songs = cg::Md5Hex(
        cg::ReadFile(out.PathOf(cg::Tree::Server, "TavorixColor/conf/SongList_v2.json")));
    const std::string daily = cg::Md5Hex(
        cg::ReadFile(out.PathOf(cg::Tree::Server, "TavorixColor/conf/DailySongList.json")));
    out.Write(cg::Tree::Server, "TavorixColor/conf/version_v2.json",
              cg::VersionJson(o.appVersion, songs, daily));
    return 0;
}

// The application icon at every theme size (DIR/hicolor/NxN/apps/com.tavorix.hop.png) and
// the window's own copy among the resources.
int Icons(const Options& o) {
    if (o.icons.empty() || o.resources.empty()) Usage("icons needs --icons and --resources");
    // The icons folder takes the place of the plain tree, so Tree::Plain below means --icons.
    cg::Output out(o.icons, o.resources, "");
    for (int size : cg::AppIconSizes()) {
        const std::string n = std::to_string(size);
        out.Write(cg::Tree::Plain, "hicolor/" + n + "x" + n + "/apps/com.tavorix.hop.png",
                  cg::MakeAppIcon(size));
    }
    out.Write(cg::Tree::Resources, "Pictures/app_icon.png", cg::MakeAppIcon(128));
    std::printf("tavorix-contentgen: application icon at %zu sizes\n", cg::AppIconSizes().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage("no command");
    const std::string cmd = argv[1];
    // Answered before Parse, so neither this nor the help needs any option.
    if (cmd == "--version") {
        std::printf("tavorix-contentgen %s\n", TAVORIX_VERSION);
        return 0;
    }
    if (cmd == "--help" || cmd == "-h") {
        std::printf(
            "tavorix-contentgen: writes the songs, sounds, pictures and data files of the game\n"
            "usage: tavorix-contentgen generate --plain DIR --resources DIR --server DIR "
            "--font FILE [--jobs N] [--only NAME,...] [--no-avatars]\n"
            "       tavorix-contentgen version --server DIR --app-version TEXT\n"
            "       tavorix-contentgen icons --icons DIR --resources DIR\n"
            "       tavorix-contentgen --version | --help\n");
        return 0;
    }
    try {
        // Inside the try because std::stoi throws on a --jobs value that is not a number. Options
        // are read before the command is checked, so with both wrong the option is the one
        // reported.
        Options o = Parse(argc, argv);
        if (cmd == "generate") return Generate(o);
        if (cmd == "version") return Version(o);
        if (cmd == "icons") return Icons(o);
        Usage("unknown command " + cmd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavorix-contentgen: %s\n", e.what());
        return 1;
    }
}
