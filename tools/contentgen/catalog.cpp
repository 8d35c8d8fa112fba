/*
 * Holds the fixed song catalogue: the main list, the daily challenge list, the path profiles and
 * the style of the menu music. Small helpers assemble each entry from its table values, and extra
 * flags are then set on the entry just added. The lists are built once on first use and handed out
 * as constant references. Level ids are computed from a song's id and a difficulty name, so they
 * do not depend on the order of the lists.
 */
#include "contentgen/catalog.h"

#include <stdexcept>

#include "contentgen/rng.h"

namespace contentgen {

namespace {

// The seed comes from the name alone. Changing tempo or key keeps it, while renaming a song gives
// it another seed. Fields not set here keep the defaults of SongStyle.
SongStyle Style(double bpm, double seconds, int root, Mode mode, LeadTimbre lead, DrumStyle drums,
                const char* name) {
    SongStyle s;
    s.bpm = bpm;
    s.lengthSeconds = seconds;
    s.rootMidi = root;
    s.mode = mode;
    s.lead = lead;
    s.drums = drums;
    s.seed = Rng::SeedOf(name);
    return s;
}

// The values are filled in by position, so they must follow the order of LevelEntry's fields.
// Without further arguments num is 0 and empty is false, as in the "clearHard" entries.
LevelEntry L(const char* difficulty, const char* unlock, int num = 0, bool empty = false) {
    return {difficulty, unlock, num, empty};
}

// Sets only what every song needs. Flags such as builtIn, hot, fresh, daily and the features keep
// their defaults until the caller changes them on the returned entry.
SongEntry Song(int id, const char* name, const char* artist, SongStyle style,
               std::vector<LevelEntry> levels, const char* profile) {
    SongEntry s;
    s.songId = id;
    s.name = name;
    s.artist = artist;
    s.style = style;
    s.levels = std::move(levels);
    s.profile = profile;
    return s;
}

// Each title is written twice, once for display and once for Style's seed, and the two have to be
// changed together. The profile string must match a name in PathProfiles. Every song has a
// "normal" level, but the others vary, so code using the list cannot count on all four.
std::vector<SongEntry> BuildMain() {
    using M = Mode;
    using T = LeadTimbre;
    using D = DrumStyle;
    std::vector<SongEntry> v;
    // The numbers passed to Style are tempo, length in seconds and root note: 100 beats a minute
    // for 82 seconds is about 137 beats, on MIDI note 60, middle C.
    v.push_back(Song(1, "Paper Lanterns", "Juno Hale",
                     Style(100, 82, 60, M::Major, T::Bell, D::Backbeat, "Paper Lanterns"),
                     {L("normal", "star", 0), L("hard", "clearHard"), L("endless", "star", 6)},
                     "Calm"));
    // v.back() is the song pushed just above, so these lines must stay between its push and the
    // next one, or they would mark another song.
    v.back().builtIn = true;
    v.back().hot = true;
    // The trailing true on the normal level sets its empty flag. "online" levels use "coin" with 0
    // wherever they appear in this list.
    v.push_back(Song(2, "Good 4 U", "Tavorix Sessions",
                     Style(166, 100, 57, M::Minor, T::SawLead, D::FourFloor, "Good 4 U"),
                     {L("normal", "coin", 0, true), L("hard", "star", 3), L("online", "coin", 0),
                      L("endless", "coin", 150)},
                     "Flow"));
    v.back().builtIn = true;
    v.back().hot = true;
    v.back().fresh = true;
    v.push_back(Song(3, "Skyline Drift", "Orin Vasquez",
                     Style(124, 96, 52, M::Minor, T::SquarePluck, D::Backbeat, "Skyline Drift"),
                     {L("normal", "star", 3), L("hard", "clearHard"), L("online", "coin", 0),
                      L("endless", "star", 12)},
                     "Zigzag"));
    v.back().builtIn = true;
    v.back().fresh = true;
    // This is the only song in either list that turns this feature on.
    v.back().features.starAfterPickup = true;
    v.push_back(Song(4, "Marble Run", "Pocket Quartet",
                     Style(92, 72, 53, M::Major, T::String, D::HalfTime, "Marble Run"),
                     {L("normal", "star", 6), L("endless", "video")}, "Calm"));
    v.back().builtIn = true;
    // Changes the copy of the style held in the entry, since Style has no parameter for it.
    v.back().style.eighthRuns = true;
    v.push_back(Song(5, "Cobalt Hearts", "Lyra Moss",
                     Style(128, 110, 50, M::Dorian, T::SawLead, D::Backbeat, "Cobalt Hearts"),
                     {L("normal", "star", 10), L("hard", "clearHard"), L("online", "coin", 0),
                      L("endless", "star", 20)},
                     "Leap"));
    v.back().hot = true;
    v.push_back(Song(6, "Velvet Circuit", "Kito & Rae",
                     Style(140, 120, 55, M::Minor, T::SquarePluck, D::FourFloor, "Velvet Circuit"),
                     {L("normal", "coin", 200), L("hard", "coin", 300), L("online", "coin", 0),
                      L("endless", "video")},
                     "Wide"));
    v.back().fresh = true;
    v.push_back(Song(7, "Lemon Satellite", "Sunny Arcade",
                     Style(110, 90, 55, M::Major, T::Bell, D::Breakbeat, "Lemon Satellite"),
                     {L("normal", "video"), L("hard", "clearHard"), L("endless", "star", 18)},
                     "Flow"));
    // An explicit 0 replaces the default of coinRows for this song alone.
    v.back().features.coinRows = 0;
    v.push_back(Song(8, "Midnight Ferris", "Hollow Pines",
                     Style(96, 130, 58, M::Major, T::String, D::Backbeat, "Midnight Ferris"),
                     {L("normal", "star", 15), L("endless", "star", 30)}, "Calm"));
    v.push_back(Song(9, "Glass Meadow", "Aria Lune",
                     Style(132, 100, 57, M::Major, T::Bell, D::FourFloor, "Glass Meadow"),
                     {L("normal", "coin", 300), L("hard", "clearHard"), L("online", "coin", 0),
                      L("endless", "coin", 200)},
                     "Zigzag"));
    v.back().hot = true;
    // The only main song without an "endless" level.
    v.push_back(Song(10, "Quiet Engines", "Dusk Theory",
                     Style(90, 76, 50, M::Minor, T::SquarePluck, D::HalfTime, "Quiet Engines"),
                     {L("normal", "clearHard"), L("hard", "star", 8)}, "Calm"));
    v.push_back(Song(11, "Ember Parade", "Brass Kite",
                     Style(150, 116, 60, M::Minor, T::SawLead, D::Breakbeat, "Ember Parade"),
                     {L("normal", "star", 24), L("hard", "clearHard"), L("online", "coin", 0),
                      L("endless", "star", 40)},
                     "Leap"));
    v.back().fresh = true;
    v.push_back(Song(12, "Tidal Clock", "Nova Reed",
                     Style(116, 140, 52, M::Major, T::String, D::Backbeat, "Tidal Clock"),
                     {L("normal", "coin", 0, true), L("endless", "coin", 100)}, "Flow"));
    v.push_back(Song(13, "Wildflower Code", "Pixel Fern",
                     Style(145, 106, 54, M::Minor, T::Bell, D::FourFloor, "Wildflower Code"),
                     {L("normal", "video"), L("hard", "video"), L("online", "coin", 0),
                      L("endless", "star", 45)},
                     "Wide"));
    v.back().hot = true;
    v.push_back(Song(14, "Copper Moon", "Sol Okafor",
                     Style(104, 144, 56, M::Mixolydian, T::SawLead, D::Breakbeat, "Copper Moon"),
                     {L("normal", "star", 36), L("hard", "clearHard"), L("endless", "star", 50)},
                     "Zigzag"));
    v.push_back(Song(15, "Rush Hour Bloom", "Metro Swallows",
                     Style(160, 126, 59, M::Minor, T::SquarePluck, D::FourFloor, "Rush Hour Bloom"),
                     {L("normal", "coin", 500), L("hard", "coin", 500), L("online", "coin", 0),
                      L("endless", "video")},
                     "Leap"));
    v.back().fresh = true;
    v.push_back(Song(16, "Satellite Sway", "Indigo Lark",
                     Style(122, 86, 51, M::Major, T::Bell, D::HalfTime, "Satellite Sway"),
                     {L("normal", "clearHard"), L("endless", "star", 28)}, "Calm"));
    v.push_back(Song(17, "Origami Storm", "Kaze Collective",
                     Style(170, 136, 52, M::Dorian, T::SawLead, D::Breakbeat, "Origami Storm"),
                     {L("normal", "star", 48), L("hard", "clearHard"), L("online", "coin", 0),
                      L("endless", "star", 60)},
                     "Wide"));
    v.back().hot = true;
    v.back().fresh = true;
    // Only this song sets twinNotes; it is also the fastest in the catalogue, at 170 beats a
    // minute.
    v.back().features.twinNotes = true;
    v.push_back(Song(18, "Honey Static", "Velma Crane",
                     Style(112, 62, 57, M::Mixolydian, T::String, D::Backbeat, "Honey Static"),
                     {L("normal", "coin", 150), L("hard", "star", 20), L("endless", "coin", 250)},
                     "Flow"));
    return v;
}

// Daily songs all have the same two levels, so a table holds just what differs. Their ids start at
// 101, clear of the main list's 1 to 18, which keeps the level ids of the two lists apart.
std::vector<SongEntry> BuildDaily() {
    using M = Mode;
    using T = LeadTimbre;
    using D = DrumStyle;
    struct Row {
        int id;
        const char* name;
        const char* artist;
        double bpm, seconds;
        int root;
        M mode;
        T lead;
        D drums;
        const char* profile;
    };
    const Row rows[] = {
        {101, "First Light Relay", "Tavorix Sessions", 120, 78, 55, M::Major, T::Bell, D::Backbeat,
         "Flow"},
        {102, "Pinwheel Sprint", "Kito & Rae", 136, 70, 57, M::Minor, T::SquarePluck, D::FourFloor,
         "Zigzag"},
        {103, "Lullaby Machine", "Aria Lune", 94, 80, 53, M::Major, T::String, D::HalfTime, "Calm"},
        {104, "Crystal Commute", "Metro Swallows", 148, 66, 52, M::Dorian, T::Bell, D::Breakbeat,
         "Leap"},
        {105, "Saffron Skies", "Sol Okafor", 108, 86, 58, M::Mixolydian, T::SawLead, D::Backbeat,
         "Flow"},
        {106, "Arcade Aurora", "Pixel Fern", 156, 72, 56, M::Minor, T::SquarePluck, D::FourFloor,
         "Wide"},
        {107, "Driftwood Dance", "Juno Hale", 126, 90, 54, M::Major, T::String, D::Breakbeat,
         "Zigzag"},
    };
    std::vector<SongEntry> v;
    for (const Row& r : rows) {
        // r.name goes to both Song and Style, so title and seed cannot drift apart here. The
        // remainder test marks the normal level as empty for even ids: 102, 104 and 106.
        v.push_back(Song(r.id, r.name, r.artist,
                         Style(r.bpm, r.seconds, r.root, r.mode, r.lead, r.drums, r.name),
                         {L("normal", "coin", 0, r.id % 2 == 0), L("endless", "coin", 0)},
                         r.profile));
        v.back().daily = true;
    }
    // The first challenge song ships with the game, so the first day works offline.
    v.front().builtIn = true;
    return v;
}

}  // namespace

// The list is built on the first call, which C++ makes safe across threads, and lives until the
// program ends, so callers may keep the reference.
const std::vector<SongEntry>& MainSongs() {
    static const std::vector<SongEntry> songs = BuildMain();
    return songs;
}

const std::vector<SongEntry>& DailySongs() {
    static const std::vector<SongEntry> songs = BuildDaily();
    return songs;
}

// Songs refer to these by name, so renaming one means changing the profile string of each song
// that uses it. The four whole numbers add up to 10 in every row, for example 6 + 3 + 1 + 0 for
// Calm. The second list varies in length from two to four values, in rising order.
const std::vector<PathProfile>& PathProfiles() {
    static const std::vector<PathProfile> profiles = {
        {"Calm", {6, 3, 1, 0}, {0.2, 0.3}},   {"Flow", {3, 4, 2, 1}, {0.25, 0.4, 0.5}},
        {"Zigzag", {1, 5, 3, 1}, {0.3, 0.6}}, {"Leap", {2, 2, 3, 3}, {0.15, 0.35, 0.55, 0.75}},
        {"Wide", {0, 4, 4, 2}, {0.5, 0.8}},
    };
    return profiles;
}

// Belongs to no SongEntry, so it has no song id or levels. Its seed comes from the string
// "mainBGM", and 37 seconds at 104 beats a minute is about 64 beats.
SongStyle MenuMusicStyle() {
    SongStyle s = Style(104, 37, 55, Mode::Major, LeadTimbre::Bell, DrumStyle::HalfTime, "mainBGM");
    s.menuLoop = true;
    return s;
}

// The thousands give the difficulty and the rest the song: hard for song 3 is 2003, endless for
// daily song 101 is 4101. Song ids must stay below 1000, because normal for song 1001 would equal
// hard for song 1. The name has to match exactly, including lower case; anything else throws.
int LevelIdOf(const SongEntry& song, const std::string& difficulty) {
    if (difficulty == "normal") return 1000 + song.songId;
    if (difficulty == "hard") return 2000 + song.songId;
    if (difficulty == "online") return 3000 + song.songId;
    if (difficulty == "endless") return 4000 + song.songId;
    throw std::runtime_error("unknown difficulty " + difficulty);
}

}  // namespace contentgen
