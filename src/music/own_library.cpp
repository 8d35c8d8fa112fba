/*
 * Turns the player's audio files into playable songs and keeps the list of them. An import runs in
 * two steps: the first reads, hashes and analyses the file and builds both levels without touching
 * the list, the second gives the song its number, writes its files and saves the catalogue. The
 * catalogue must be loaded before songs are added, or the next save overwrites it with a shorter
 * list. Changes reach the game only when the songs are registered, which first makes missing level
 * files again from the cached analysis. A removed song stays in the list, marked, to hold its
 * number.
 */
#include "music/own_library.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "music/level_maker.h"
#include "music/song_tags.h"

namespace music {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kCatalogue = "library.json";
// Caps the regular files gathered from one folder import, whether or not they turn out to be
// audio.
constexpr size_t kMaxFolderEntries = 5000;

std::string Join(const std::string& a, const std::string& b) { return (fs::path(a) / b).string(); }

// Written beside the target and renamed over it: a file is either the old one or the whole new.
void WriteAtomic(const std::string& path, const std::string& bytes) {
    // These calls have no error code argument, so a failure throws. Commit relies on that to stop
    // before it changes the list. The ".part" file lies in the target's own folder, which keeps
    // the rename within one file system.
    fs::create_directories(fs::path(path).parent_path());
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    fs::rename(tmp, path);
}

// A file that cannot be opened reads as empty text. Parsing that as JSON throws, so callers handle
// a missing file and a damaged one alike.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

json ToJson(const OwnSong& s) {
    return {{"hash", s.hash},          {"songId", s.songId},         {"title", s.title},
            {"artist", s.artist},      {"source", s.source},         {"duration", s.duration},
            {"bpm", s.bpm},            {"gainDb", s.gainDb},         {"normalNotes", s.normalNotes},
            {"hardNotes", s.hardNotes}, {"embeddedCover", s.embeddedCover}, {"removed", s.removed}};
}

// Fields read with at() are required and throw when absent; those read with value() fall back to a
// default. One throw here makes Load give up the whole catalogue, so a field added later needs a
// default for older files to load.
OwnSong FromJson(const json& j) {
    OwnSong s;
    s.hash = j.at("hash").get<std::string>();
    s.songId = j.at("songId").get<int>();
    s.title = CleanText(j.at("title").get<std::string>());
    s.artist = CleanText(j.value("artist", ""));
    s.source = j.value("source", "");
    s.duration = j.at("duration").get<double>();
    s.bpm = j.at("bpm").get<float>();
    s.gainDb = j.value("gainDb", 0.0);
    s.normalNotes = j.value("normalNotes", 0);
    s.hardNotes = j.value("hardNotes", 0);
    s.embeddedCover = j.value("embeddedCover", false);
    s.removed = j.value("removed", false);
    if (s.hash.size() != 64 || s.hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw std::runtime_error("a song with a malformed hash");
    if (s.songId < OwnLibrary::kFirstSongId || s.songId > OwnLibrary::kLastSongId)
        throw std::runtime_error("a song with an id out of range");
    // Wider than what an import stores: LevelTempo brings tempos into 70 to 180. Written as a
    // negated range so that a NaN fails too.
    if (!(s.bpm >= 30 && s.bpm <= 300) || !(s.duration > 0))
        throw std::runtime_error("a song with an impossible tempo or length");
    return s;
}

// A title made fit to be a song name, which the game also uses as a file stem: separators
// and the names "." and ".." cannot appear in it.
std::string SongNameOf(const OwnSong& s) {
    std::string name = s.title;
    for (char& c : name)
        if (c == '/' || c == '\\') c = '-';
    // A title "A/B" has become "A-B" by now. Names that are still unfit fall back to the file
    // stem; the stored title itself is not changed.
    if (name == "." || name == ".." || name.empty()) name = s.Stem();
    if (!engine::IsSafeFileName(name, tavorix::SongData::kLongestFileSuffix)) name = s.Stem();
    return name;
}

SongAnalysis CachedAnalysis(const std::string& cachePath, AudioReader& reader,
                            const Progress& progress, const std::atomic<bool>* cancel) {
    // A usable cache returns without reading any audio or reporting progress. Otherwise the file
    // is analysed and the cache overwritten, but only after AnalyzeAudio has returned, so an
    // exception from it leaves no half-made analysis behind.
    const std::string text = ReadAll(cachePath);
    if (!text.empty()) {
        try {
            return SongAnalysis::FromJson(json::parse(text));
        } catch (const std::exception& e) {
            engine::LogErrorF("own music: the cached analysis ", cachePath, " is redone: ", e.what());
        }
    }
    SongAnalysis a = AnalyzeAudio(reader, progress, cancel);
    WriteAtomic(cachePath, a.ToJson().dump() + "\n");
    return a;
}

}  // namespace

std::string ImportResult::Line() const {
    switch (status) {
        case Status::Added:
            return "added: " + (song ? song->title : std::string()) + " (" + path + ")";
        case Status::Known:
            return "already in the list: " + (song ? song->title : std::string()) + " (" + path + ")";
        case Status::Skipped:
            break;
    }
    return "skipped: " + path + ": " + reason;
}

OwnLibrary::OwnLibrary(std::string dataDir) : dataDir_(std::move(dataDir)) {}

void OwnLibrary::Load() {
    songs_.clear();
    const std::string path = Join(Join(dataDir_, kFolder), kCatalogue);
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    try {
        const json j = json::parse(ReadAll(path));
        std::set<int> ids;
        std::set<std::string> hashes;
        for (const json& e : j.at("songs")) {
            OwnSong s = FromJson(e);
            // Removed songs are in the file too and count here, since their numbers are still
            // taken.
            if (!ids.insert(s.songId).second || !hashes.insert(s.hash).second)
                throw std::runtime_error("two songs share an id or a hash");
            songs_.push_back(std::move(s));
        }
    } catch (const std::exception& e) {
        // Entries before the bad one were already added; they go as well, so the list is either
        // the whole file or empty.
        songs_.clear();
        const std::string aside = path + ".damaged";
        fs::rename(path, aside, ec);
        engine::LogErrorF("own music: ", path, " is damaged (", e.what(), "); set aside as ", aside,
                          ", the list starts empty");
    }
}

void OwnLibrary::Save() const {
    json list = json::array();
    for (const OwnSong& s : songs_) list.push_back(ToJson(s));
    WriteAtomic(Join(Join(dataDir_, kFolder), kCatalogue),
                json{{"version", 1}, {"songs", list}}.dump(1) + "\n");
}

// Takes a full hash, a stem or at least the first 8 digits of a hash, and returns the first match,
// which may be a song marked as removed. The pointer goes into songs_, so it is good only until
// the list next changes.
const OwnSong* OwnLibrary::Find(const std::string& key) const {
    for (const OwnSong& s : songs_)
        if (s.hash == key || s.Stem() == key || (key.size() >= 8 && s.hash.rfind(key, 0) == 0))
            return &s;
    return nullptr;
}

std::string OwnLibrary::HashFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError("cannot open the file");
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        // The last block is usually short: read() then sets the fail and end flags, but gcount()
        // still tells how many bytes arrived, and they must be hashed before the loop ends.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), size_t(in.gcount()));
    }
    // Reaching the end sets eof and fail, not bad, so this catches only real read errors.
    if (in.bad()) throw ImportError("a read error in the middle of the file");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: byte 0xA7 becomes "a7". The digits must be lower case, because FromJson
        // refuses others and LevelMaker::SeedOf reads them as 0.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

PreparedSong OwnLibrary::Prepare(const std::string& path, const std::string& dataDir,
                                 const Progress& progress, const std::atomic<bool>* cancel,
                                 const AudioLimits& limits) {
    // Opened before hashing, so a file that OpenAudio refuses is not read through first.
    std::unique_ptr<AudioReader> reader = OpenAudio(path, limits);
    PreparedSong p;
    p.song.hash = HashFile(path);
    p.song.source = fs::absolute(path).lexically_normal().string();
    const std::string folder = Join(dataDir, kFolder);
    // Only hash and source are set when the stem is taken here, while RestoreLevels and Remove
    // take it from the full record. It must come out the same, so it may not come to depend on the
    // title or the number.
    const SongAnalysis a = CachedAnalysis(Join(Join(folder, "analysis"), p.song.Stem() + ".json"),
                                          *reader, progress, cancel);
    SongTags tags = ReadSongTags(path, p.song.hash);
    p.song.title = tags.title;
    p.song.artist = tags.artist;
    p.song.embeddedCover = tags.embeddedCover;
    p.coverPng = std::move(tags.coverPng);
    p.song.duration = a.duration;
    p.song.gainDb = a.gainDb;
    // Either call throws ImportError when fewer than 12 tiles remain. The analysis is cached by
    // then, so another try at the same file skips that work.
    const LevelMaker::Level normal = LevelMaker::Make(a, p.song.hash, LevelMaker::Difficulty::Normal);
    const LevelMaker::Level hard = LevelMaker::Make(a, p.song.hash, LevelMaker::Difficulty::Hard);
    // Both levels have the same tempo, as LevelTempo looks at the analysis and not at the
    // difficulty.
    p.song.bpm = normal.bpm;
    p.song.normalNotes = int(normal.rows.size());
    p.song.hardNotes = int(hard.rows.size());
    p.normalLevel = normal.json;
    p.hardLevel = hard.json;
    return p;
}

// The lowest number no song holds, removed ones included, so a new song cannot inherit a removed
// song's scores. 0 means that none is left.
int OwnLibrary::FreeSongId() const {
    std::set<int> used;
    for (const OwnSong& s : songs_) used.insert(s.songId);
    for (int id = kFirstSongId; id <= kLastSongId; ++id)
        if (!used.count(id)) return id;
    return 0;
}

std::string OwnLibrary::LevelFileStem(const OwnSong& s, bool hard) {
    return s.Stem() + (hard ? "-hard" : "-normal");
}

std::string OwnLibrary::CoverPath(const OwnSong& s) const {
    return Join(Join(Join(dataDir_, kFolder), "covers"), s.Stem() + ".png");
}

// The levels go where the run reads levels (the cache folder: they can be made again from the
// analysis, which stays with the player's data).
void OwnLibrary::WriteLevels(const OwnSong& s, const std::string& normal, const std::string& hard) {
    const std::string key = tavorix::GameConfig::aesKey();
    const std::string levels = tavorix::GameConfig::songLevelPatch();
    // LevelMaker gives plain text; it is encrypted here for both callers, so restored levels have
    // the same form as imported ones.
    WriteAtomic(Join(levels, LevelFileStem(s, false) + ".json"),
                VintrelTools::AESUtils::AESEncrypt(normal, key));
    WriteAtomic(Join(levels, LevelFileStem(s, true) + ".json"),
                VintrelTools::AESUtils::AESEncrypt(hard, key));
}

void OwnLibrary::RestoreLevels() const {
    std::error_code ec;
    for (const OwnSong& s : songs_) {
        if (s.removed) continue;
        const std::string levels = tavorix::GameConfig::songLevelPatch();
        // If either file is missing both are written again. The lanes are seeded by the hash, so
        // the same analysis gives the same tiles as before.
        if (fs::exists(Join(levels, LevelFileStem(s, false) + ".json"), ec) &&
            fs::exists(Join(levels, LevelFileStem(s, true) + ".json"), ec))
            continue;
        const std::string cache = Join(Join(Join(dataDir_, kFolder), "analysis"), s.Stem() + ".json");
        try {
            // A missing cache reads as empty text and throws in the parser. The error is logged
            // for this song and the loop goes on to the next.
            const SongAnalysis a = SongAnalysis::FromJson(json::parse(ReadAll(cache)));
            WriteLevels(s, LevelMaker::Make(a, s.hash, LevelMaker::Difficulty::Normal).json,
                        LevelMaker::Make(a, s.hash, LevelMaker::Difficulty::Hard).json);
            engine::LogInfo("own music: levels of " + s.title + " made again from its analysis");
        } catch (const std::exception& e) {
            engine::LogErrorF("own music: the levels of ", s.title, " are gone and cannot be made ",
                              "again (", e.what(), "); import ", s.source, " again");
        }
    }
}

ImportResult OwnLibrary::Commit(PreparedSong p) {
    ImportResult r;
    r.path = p.song.source;
    auto it = std::find_if(songs_.begin(), songs_.end(),
                           [&](const OwnSong& s) { return s.hash == p.song.hash; });
    // Worked out before the entry is overwritten below, which clears its removed mark. A removed
    // song that comes back is therefore reported as added, not as known.
    const bool known = it != songs_.end() && !it->removed;
    if (it == songs_.end()) {
        p.song.songId = FreeSongId();
        if (p.song.songId == 0) {
            r.reason = "the list is full (" + std::to_string(kLastSongId - kFirstSongId + 1) +
                       " songs); remove one first";
            return r;
        }
    } else {
        p.song.songId = it->songId;  // the same number: the same scores
    }
    // The files come before the list: if one cannot be written, the exception leaves songs_ and
    // the catalogue as they were.
    WriteLevels(p.song, p.normalLevel, p.hardLevel);
    WriteAtomic(CoverPath(p.song), std::string(p.coverPng.begin(), p.coverPng.end()));
    p.song.removed = false;
    if (it == songs_.end()) {
        songs_.push_back(p.song);
    } else {
        *it = p.song;
    }
    Save();
    r.status = known ? ImportResult::Status::Known : ImportResult::Status::Added;
    r.song = p.song;
    engine::LogInfo("own music: " + r.Line());
    return r;
}

std::vector<ImportResult> OwnLibrary::ImportPath(const std::string& path, const Progress& progress) {
    std::vector<std::string> files;
    std::vector<ImportResult> out;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
        // increment(ec) resets ec at each step, so an entry whose type cannot be read is just
        // passed over, while a failed step ends the walk. The files found up to then are still
        // imported.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec)) files.push_back(it->path().string());
            if (files.size() >= kMaxFolderEntries) break;
        }
        if (ec) {
            ImportResult r;
            r.path = path;
            r.reason = "the folder could not be read whole: " + ec.message();
            out.push_back(r);
        }
        // Directory order is unspecified; sorting makes the order of the results, and of the
        // numbers given to new songs, repeatable.
        std::sort(files.begin(), files.end());
    } else {
        // A path that does not exist lands here too and comes back as a skipped result once
        // Prepare throws.
        files.push_back(path);
    }
    for (const std::string& f : files) {
        try {
            out.push_back(Commit(Prepare(f, dataDir_, progress)));
        } catch (const std::exception& e) {
            ImportResult r;
            r.path = f;
            r.reason = e.what();
            engine::LogError("own music: " + r.Line());
            out.push_back(std::move(r));
        }
    }
    return out;
}

bool OwnLibrary::Remove(const std::string& key) {
    for (OwnSong& s : songs_) {
        if (s.removed || !(s.hash == key || s.Stem() == key || (key.size() >= 8 && s.hash.rfind(key, 0) == 0)))
            continue;
        s.removed = true;
        // Saved before the files are deleted: if saving throws, they are all still there. The
        // player's audio file at source is not touched.
        Save();
        // Its levels, its cached analysis and its cover go with it; its number stays, and with
        // it the scores, for a later import of the same file.
        std::error_code ec;
        const std::string levels = tavorix::GameConfig::songLevelPatch();
        for (const std::string& f :
             {Join(levels, LevelFileStem(s, false) + ".json"),
              Join(levels, LevelFileStem(s, true) + ".json"),
              Join(Join(Join(dataDir_, kFolder), "analysis"), s.Stem() + ".json"), CoverPath(s)})
            if (fs::remove(f, ec); ec)
                engine::LogErrorF("own music: ", f, " not removed: ", ec.message());
        engine::LogInfo("own music: removed " + s.title);
        return true;
    }
    return false;
}

// Makes up to three rows per song, with ids 1000, 2000 and 4000 above its number. They stay
// distinct while the song numbers span less than 1000. Endless has no level file of its own and
// plays the normal one.
std::vector<tavorix::SongDataPtr> OwnLibrary::SongRows() const {
    std::vector<tavorix::SongDataPtr> rows;
    const auto& profiles = tavorix::DataManager::Instance()->PathDataList();
    const std::string profile = profiles.empty() ? std::string() : profiles.front().Title;
    for (const OwnSong& s : songs_) {
        if (s.removed) continue;
        // Whole milliseconds the audio is certainly as long as (the song's preparation checks).
        const int32_t endMs = int32_t(std::floor(s.duration * 1000.0));
        for (const auto& [base, difficulty, hard] :
             {std::tuple{1000, "normal", false}, std::tuple{2000, "hard", true},
              std::tuple{4000, "endless", false}}) {
            // The columns go by position, so their order must match what SongData::FromRow
            // expects. What the row does not carry, such as the file paths, gain and hash, is set
            // on the result below.
            const json row = json::array({base + s.songId, SongNameOf(s), s.artist, difficulty,
                                          "coin", "", "", 0, "", profile, s.bpm, 0, endMs, "",
                                          "0", "0", ""});
            tavorix::SongDataPtr song = tavorix::SongData::FromRow(row);
            if (!song) continue;
            song->isOwnSong = true;
            song->levelFile = LevelFileStem(s, hard);
            song->audioFile = s.source;
            song->coverFile = CoverPath(s);
            song->playbackGainDb = float(s.gainDb);
            song->contentHash = s.hash;
            rows.push_back(std::move(song));
        }
    }
    return rows;
}

void OwnLibrary::RegisterSaved(const std::string& dataDir) {
    OwnLibrary library(dataDir);
    library.Load();
    library.Register();
}

// Levels are restored first so that the files named by the rows are in place, where they can be
// made, before the game gets the rows. Call it again after Commit or Remove, as neither does so
// itself.
void OwnLibrary::Register() const {
    RestoreLevels();
    tavorix::DataManager::Instance()->SetOwnSongs(SongRows());
}

}  // namespace music
