/*
 * Keeps the best runs of own songs in one JSON file, keyed by song hash and then by level. The
 * object holds only the data folder, so each booking and each lookup reads the file afresh. A
 * booking takes the level's rows, sorted and filtered, finds the new run's place among them and
 * rewrites the file only if the run is kept. Even a lookup can rename the file, when it turns out
 * to be damaged.
 */
#include "music/own_board.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace music {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool KnownLevel(const std::string& level) {
    return level == "normal" || level == "hard" || level == "endless";
}

bool HashLike(const std::string& h) {
    return h.size() == 64 && h.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The whole board; a damaged file is set aside and an empty board returned.
json ReadBoard(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return json::object();
    try {
        std::ifstream in(path, std::ios::binary);
        json j = json::parse(in);
        // A missing "songs" key yields null here, which is no object, so it counts as damage just
        // like text that does not parse.
        if (!j.is_object() || !j.value("songs", json()).is_object())
            throw std::runtime_error("no songs in it");
        return j["songs"];
    } catch (const std::exception& e) {
        const std::string aside = path + ".damaged";
        // Leaving the try block destroyed the stream, so the file is closed before it is renamed;
        // with ec a failed rename does not throw.
        fs::rename(path, aside, ec);
        engine::LogErrorF("own music: ", path, " is damaged (", e.what(), "); set aside as ", aside,
                          ", the best runs start empty");
        return json::object();
    }
}

std::vector<OwnRun> RunsOf(const json& songs, const std::string& hash, const std::string& level) {
    std::vector<OwnRun> out;
    const auto song = songs.find(hash);
    if (song == songs.end() || !song->is_object()) return out;
    for (const auto& [name, rows] : song->items()) {
        if (!KnownLevel(name) || !rows.is_array() || (!level.empty() && name != level)) continue;
        for (const json& r : rows) {
            if (!r.is_object() || !r.value("score", json()).is_number_integer()) continue;
            OwnRun run;
            run.level = name;
            run.score = r["score"].get<int>();
            run.stars = std::clamp(r.value("stars", 0), 0, 3);
            run.crowns = std::max(0, r.value("crowns", 0));
            run.at = r.value("at", "");
            if (run.score > 0) out.push_back(std::move(run));
        }
    }
    // The JSON object walks its keys alphabetically, so on equal scores endless comes before hard
    // and hard before normal; within a level the file's order stands.
    std::stable_sort(out.begin(), out.end(),
                     [](const OwnRun& a, const OwnRun& b) { return a.score > b.score; });
    return out;
}

}  // namespace

OwnBoard::OwnBoard(std::string dataDir) : dataDir_(std::move(dataDir)) {}

std::string OwnBoard::Path() const {
    return (fs::path(dataDir_) / "MyMusic" / kFile).string();
}

// A failed write returns 0 as well, after an error line.
int OwnBoard::Book(const std::string& hash, OwnRun run) {
    if (!HashLike(hash) || !KnownLevel(run.level) || run.score <= 0) {
        engine::LogErrorF("own music: a run of level \"", run.level, "\" scoring ", run.score,
                          " is not booked");
        return 0;
    }
    json songs = ReadBoard(Path());
    std::vector<OwnRun> kept = RunsOf(songs, hash, run.level);
    // After the runs of the same score: an equal score does not push out an earlier run.
    const auto at = std::upper_bound(kept.begin(), kept.end(), run.score,
                                     [](int score, const OwnRun& r) { return score > r.score; });
    // With 900, 700, 700 and 500 kept, a new 700 lands before the 500: index 3, returned as place
    // 4. With ten runs kept, a score equal to the tenth gets index 10 and is turned away before
    // anything is written.
    const size_t place = size_t(at - kept.begin());
    if (place >= kKept) return 0;
    kept.insert(at, run);
    if (kept.size() > kKept) kept.resize(kKept);
    json rows = json::array();
    for (const OwnRun& r : kept)
        rows.push_back(
            {{"score", r.score}, {"stars", r.stars}, {"crowns", r.crowns}, {"at", r.at}});
    // Indexing an absent hash creates a null entry, replaced here by an object. The song's other
    // levels stay as they were read.
    if (!songs[hash].is_object()) songs[hash] = json::object();
    songs[hash][run.level] = rows;
    const std::string path = Path(), tmp = path + ".part";
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << json{{"version", 1}, {"songs", songs}}.dump(1) << "\n";
        if (!out) {
            engine::LogErrorF("own music: the best runs cannot be written to ", tmp);
            return 0;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        engine::LogErrorF("own music: the best runs cannot be written to ", path, ": ",
                          ec.message());
        return 0;
    }
    return int(place) + 1;
}

std::vector<OwnRun> OwnBoard::Runs(const std::string& hash, const std::string& level) const {
    return RunsOf(ReadBoard(Path()), hash, level);
}

}  // namespace music
