/*
 * Builds the game's text data in memory and returns each document as a string; nothing here
 * touches the disk. Song rows and lane patterns are collected as JSON arrays and joined by one
 * shared helper, one row per line, while tasks and version data are dumped as indented JSON.
 * Several numeric fields switch between JSON numbers and strings from row to row, so a reader has
 * to accept both. The version document takes its two hashes from the caller, so the lists they
 * describe must be final before it is built.
 */
#include "contentgen/datafiles.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

#include "contentgen/names.h"

namespace contentgen {

using nlohmann::json;

namespace {

// Commas go between rows and not after the last one, since JSON allows no trailing comma. With no
// rows the result is "[", a newline and "]", still a valid empty array.
std::string Lines(const std::vector<json>& rows) {
    std::string out = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        out += rows[i].dump();
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

std::string Decimal(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

// Works byte by byte, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9". A slash is
// escaped too, so pass a single name and not a whole path.
std::string UrlPathEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char is undefined for isalnum and would index before
    // the start of hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The name stays unencoded here. SongListJson builds the encoded address itself, so a change of
// folder or extension must be made in both places.
std::string SongAudioServerPath(const SongEntry& song) {
    return "TavorixColor/music/" + song.name + ".mp3";
}

std::string CoverServerPath(const SongEntry& song) {
    return "TavorixColor/pictures/" + std::to_string(song.songId) + ".jpg";
}

std::string SongListJson(const std::vector<SongEntry>& songs,
                         const std::map<std::string, int64_t>& endTimes) {
    std::vector<json> rows;
    for (const SongEntry& s : songs) {
        auto end = endTimes.find(s.name);
        // A song without a known length stops the whole list instead of producing a row with a
        // made-up end time.
        if (end == endTimes.end()) throw std::runtime_error("no audio length for " + s.name);
        std::string kinds;
        // Joins the difficulties of all the song's levels with ";" and no leading separator; each
        // row of the song repeats the full text.
        for (const LevelEntry& l : s.levels) kinds += (kinds.empty() ? "" : ";") + l.difficulty;
        // Numbers are written sometimes as numbers and sometimes as texts; the game reads both.
        const bool asText = s.songId % 2 == 1;
        for (size_t i = 0; i < s.levels.size(); ++i) {
            const LevelEntry& l = s.levels[i];
            const bool first = i == 0;
            const int levelId = LevelIdOf(s, l.difficulty);
            // Columns have no keys, only positions, so inserting or reordering a push_back shifts
            // the meaning of everything after it.
            json row = json::array();
            row.push_back(s.daily ? json(std::to_string(levelId)) : json(levelId));
            row.push_back(s.name);
            row.push_back(s.artist);
            row.push_back(l.difficulty);
            row.push_back(l.unlockType);
            // An empty unlock number is written as "" whatever the song's id, which keeps it
            // distinct from a real 0.
            if (l.unlockNumEmpty) {
                row.push_back("");
            } else if (asText) {
                row.push_back(std::to_string(l.unlockNum));
            } else {
                row.push_back(l.unlockNum);
            }
            row.push_back("TavorixColor/music/" + UrlPathEncode(s.name) + ".mp3");
            row.push_back(asText ? json("100") : json(100));
            row.push_back(CoverServerPath(s));
            row.push_back(s.profile);
            row.push_back(asText ? json(Decimal(s.style.bpm)) : json(s.style.bpm));
            row.push_back(0);
            row.push_back(asText ? json(std::to_string(end->second)) : json(end->second));
            row.push_back(kinds);
            // Hot and new mark the song's first row only, so the pages list a song once.
            auto flag = [&](bool on) { return on && first ? "1" : (asText ? "" : "0"); };
            // The flags are strings in every case. On the first row a set flag gives "1";
            // otherwise an odd song id gives "" and an even one "0".
            row.push_back(flag(s.hot));
            row.push_back(flag(s.fresh));
            // Cycles through three spellings by song id: 3 gives "", 4 gives the string "1" and 5
            // gives the number 1.
            row.push_back(s.songId % 3 == 0 ? json("") : s.songId % 3 == 1 ? json("1") : json(1));
            rows.push_back(std::move(row));
        }
    }
    return Lines(rows);
}

std::string PathWeightJson() {
    std::vector<json> rows;
    // Flips after each profile, so the first row has its weights as numbers, the second as
    // strings, and so on.
    bool text = false;
    for (const PathProfile& p : PathProfiles()) {
        json row = json::array();
        row.push_back(p.title);
        for (int w : p.weights) row.push_back(text ? json(std::to_string(w)) : json(w));
        std::string offsets;
        // All offsets share one string in the last column: 0 and 0.5 become "0;0.5".
        for (double o : p.offsets) offsets += (offsets.empty() ? "" : ";") + Decimal(o);
        row.push_back(offsets);
        rows.push_back(std::move(row));
        text = !text;
    }
    return Lines(rows);
}

std::string TaskJson() {
    struct Task {
        int id;
        const char* sec;
        int taskNum;
        int rewardNum;
        bool achievement;
        int type;
        int rewardType;
    };
    // Types: 1 unlock a song, 2 score, 3 watch a video, 4 revive, 5 three stars, 6 crowns.
    // Rewards: 1 coins, 2 energy.
    const Task tasks[] = {
        {1, "Unlock {0} song", 1, 50, false, 1, 1},
        {2, "Score {0} points", 20000, 80, false, 2, 1},
        {3, "Watch {0} videos", 2, 1, false, 3, 2},
        {4, "Revive {0} time", 1, 1, false, 4, 2},
        {5, "Get 3 stars in {0} levels", 2, 100, false, 5, 1},
        {6, "Win crowns in {0} endless level", 1, 2, false, 6, 2},
        {7, "Score {0} points in one day", 60000, 150, false, 2, 1},
        {101, "Unlock {0} songs", 5, 200, true, 1, 1},
        {102, "Score {0} points in total", 100000, 300, true, 2, 1},
        {103, "Watch {0} videos in total", 10, 3, true, 3, 2},
        {104, "Revive {0} times in total", 5, 150, true, 4, 1},
        {105, "Get 3 stars in {0} levels in total", 5, 250, true, 5, 1},
        {106, "Win crowns in {0} endless levels", 3, 5, true, 6, 2},
    };
    json all = json::array();
    // Alternates per task over taskNum, rewardNum and type: task 1 gets the number 50 as its
    // reward, task 2 the string "80". The id and rewardType stay numbers and isAchievement stays a
    // string.
    bool text = false;
    for (const Task& t : tasks) {
        json o = json::object();
        o["id"] = t.id;
        o["sec"] = t.sec;
        o["taskNum"] = text ? json(std::to_string(t.taskNum)) : json(t.taskNum);
        o["rewardNum"] = text ? json(std::to_string(t.rewardNum)) : json(t.rewardNum);
        o["isAchievement"] = t.achievement ? "1" : "0";
        o["type"] = text ? json(std::to_string(t.type)) : json(t.type);
        o["rewardType"] = t.rewardType;
        all.push_back(std::move(o));
        text = !text;
    }
    return all.dump(2) + "\n";
}

std::string NamesText(size_t count) {
    std::string out;
    for (const std::string& n : MakePlayerNames(count)) out += n + "\n";
    return out;
}

std::string VersionJson(const std::string& appVersion, const std::string& songListMd5,
                        const std::string& dailyListMd5) {
    json v = json::object();
    v["version"] = appVersion;
    v["md5"] = songListMd5;
    v["dailysongmd5"] = dailyListMd5;
    // A string, not a JSON boolean.
    v["update"] = "false";
    return v.dump(2) + "\n";
}

}  // namespace contentgen
