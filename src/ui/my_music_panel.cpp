/*
 * Serves the player's own music in two ways: ListRows builds the rows of the song list's tab, and
 * one panel shows the import progress, the remove question or a song's best runs. ShowImport,
 * AskRemove and ShowBestRuns show the panel and then call Open, which stores the mode and song and
 * lets RefreshUI switch the nodes. In import mode Update polls the music service each frame, and
 * its revision number decides whether the texts are built again. The text builders Summary, Lines
 * and BoardLines work purely on the lists they are given.
 */
#include "ui/my_music_panel.h"

#include <algorithm>
#include <filesystem>

#include "data/data_manager.h"
#include "data/music_name.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/ui/rect_transform.h"
#include "player/sound_player.h"
#include "ui/number_format.h"
#include "ui/ui_manager.h"

namespace tavorix {

using music::OwnMusicService;
using Job = music::OwnMusicService::Job;
namespace fs = std::filesystem;

namespace {

// Tells a folder's result from a file's by how its line begins, so this text has to match the
// service's wording; otherwise Summary would count folders as songs.
bool IsFolderLine(const Job& j) {
    return j.line.rfind("looked through: ", 0) == 0;
}

bool Pending(const Job& j) {
    return j.state == Job::State::Waiting || j.state == Job::State::Analysing;
}

// A row of the tab that is no song: the import row, or a file on its way in.
SongDataPtr PlaceholderRow(const std::string& name, const std::string& line) {
    // The row's name must not look like a path: "AC/DC" becomes "AC-DC", and an empty name, "." or
    // ".." becomes "-".
    std::string shown = name;
    for (char& c : shown)
        if (c == '/' || c == '\\' || c == '\0') c = '-';
    if (shown.empty() || shown == "." || shown == "..") shown = "-";
    // Tries the cleaned name first and the plain word second, for a name that FromRow throws on or
    // gives no row for. When both fail the result is null, and the callers leave the row out.
    for (const std::string& n : {shown, std::string("Importing")}) {
        try {
            // The values go by position, so their order has to follow what FromRow reads.
            SongDataPtr row = SongData::FromRow(nlohmann::json::array(
                {0, n, line, "normal", "coin", "", "", 0, "", "", 120, 0, 1, "", "0", "0", ""}));
            if (row) {
                row->isOwnSong = true;
                return row;
            }
        } catch (const std::exception& e) {
            engine::LogErrorF("own music: a row for ", n, " cannot be shown: ", e.what());
        }
    }
    return nullptr;
}

std::string FileStem(const std::string& path) {
    // Cuts the last extension only: "song.live.mp3" becomes "song.live".
    const std::string stem = fs::path(path).stem().string();
    return stem.empty() ? fs::path(path).filename().string() : stem;
}

const char* LevelName(const std::string& level) {
    if (level == SongDifficulty::Hard) return "Hard";
    if (level == SongDifficulty::Endless) return "Endless";
    return "Normal";
}

}  // namespace

// Puts the import row first, then up to shownWaiting files on their way in, then the imported
// songs from the end of the data manager's list to its start.
std::vector<SongDataPtr> MyMusicPanel::ListRows() {
    std::vector<SongDataPtr> rows;
    OwnMusicService& own = OwnMusicService::Instance();
    const std::vector<Job> jobs = own.Jobs();
    if (SongDataPtr head = PlaceholderRow("Add your music", "Drop songs on the window")) {
        head->ownImportRow = true;
        rows.push_back(head);
    }
    size_t waiting = 0;
    for (size_t i = 0; i < jobs.size() && waiting < shownWaiting; ++i) {
        const Job& j = jobs[i];
        if (!Pending(j)) continue;
        std::error_code ec;
        // The error code form does not throw on a path that is gone; such a file simply counts as
        // no folder.
        if (fs::is_directory(j.path, ec)) continue;  // a folder becomes its files' rows
        SongDataPtr row = PlaceholderRow(FileStem(j.path), "");
        if (!row) continue;
        // The index into the service's job list, not the row's place in the tab: skipped jobs make
        // the two differ.
        row->importJob = int(i);
        rows.push_back(row);
        ++waiting;
    }
    DataManager* dm = DataManager::Instance();
    const auto& own_rows = dm->OwnSongList();
    // A song has a row in the list per level; taking only the Normal one shows each song once.
    for (auto it = own_rows.rbegin(); it != own_rows.rend(); ++it)
        if (*it && (*it)->Difficulty == SongDifficulty::Normal) rows.push_back(*it);
    // Numbered last, when the order is final, so listIndex equals the position in the returned
    // list.
    for (size_t i = 0; i < rows.size(); ++i) rows[i]->listIndex = int(i);
    return rows;
}

// Counts files by outcome and leaves out folders, both finished and waiting. Zero counts are
// dropped except for the songs added: 2 added, 1 known and 3 pending give "2 songs added · 1 known
// · 3 to go", while a single skipped file gives "0 songs added · 1 skipped".
std::string MyMusicPanel::Summary(const std::vector<Job>& jobs) {
    int added = 0, known = 0, skipped = 0, pending = 0;
    for (const Job& j : jobs) {
        std::error_code ec;
        if (IsFolderLine(j) || (Pending(j) && fs::is_directory(j.path, ec))) continue;
        switch (j.state) {
            case Job::State::Added:
                ++added;
                break;
            case Job::State::Known:
                ++known;
                break;
            case Job::State::Skipped:
                ++skipped;
                break;
            default:
                ++pending;
                break;
        }
    }
    if (added + known + skipped + pending == 0) return "Nothing imported yet";
    std::string s = std::to_string(added) + (added == 1 ? " song added" : " songs added");
    if (known) s += " · " + std::to_string(known) + " known";
    if (skipped) s += " · " + std::to_string(skipped) + " skipped";
    if (pending) s += " · " + std::to_string(pending) + " to go";
    return s;
}

// Walks from the last job back, so the latest results come first, and stops at most lines. Jobs
// still pending or without a line do not use up a place; folder lines are kept.
std::vector<std::string> MyMusicPanel::Lines(const std::vector<Job>& jobs, size_t most) {
    std::vector<std::string> out;
    for (auto it = jobs.rbegin(); it != jobs.rend() && out.size() < most; ++it) {
        if (Pending(*it) || it->line.empty()) continue;
        out.push_back(it->line);
    }
    return out;
}

// Numbers the runs in the order given and does not sort, so the caller has to pass them best
// first. An Endless run shows its crowns, the other levels their stars.
std::vector<std::string> MyMusicPanel::BoardLines(const std::vector<music::OwnRun>& runs) {
    std::vector<std::string> out;
    int place = 0;
    for (const music::OwnRun& r : runs) {
        if (out.size() >= music::OwnBoard::kKept) break;
        std::string line = std::to_string(++place) + ".  " + FormatN0(r.score) + "   " +
                           LevelName(r.level) + "   ";
        if (r.level == SongDifficulty::Endless)
            line += std::to_string(r.crowns) + (r.crowns == 1 ? " crown" : " crowns");
        else
            line += std::to_string(r.stars) + (r.stars == 1 ? " star" : " stars");
        // The day is enough on a phone-sized line.
        const std::string day = r.at.substr(0, r.at.find(' '));
        if (!day.empty()) line += "   " + day;
        out.push_back(line);
    }
    return out;
}

MyMusicPanel* MyMusicPanel::ShowImport() {
    auto* p = dynamic_cast<MyMusicPanel*>(UIManager::Instance()->ShowPanel(UIType::MYMUSIC, true));
    // Open comes after ShowPanel because its RefreshUI writes to the widgets of the panel on show.
    if (p) p->Open(Mode::Import, nullptr);
    return p;
}

MyMusicPanel* MyMusicPanel::AskRemove(const SongDataPtr& s) {
    // The hash is what RemoveClick later removes by, so a row without one cannot be asked about.
    // Nothing is removed until the player confirms.
    if (!s || !s->isOwnSong || s->contentHash.empty()) return nullptr;
    auto* p = dynamic_cast<MyMusicPanel*>(UIManager::Instance()->ShowPanel(UIType::MYMUSIC, true));
    if (p) p->Open(Mode::Remove, s);
    return p;
}

MyMusicPanel* MyMusicPanel::ShowBestRuns(const SongDataPtr& s) {
    if (!s || !s->isOwnSong) return nullptr;
    auto* p = dynamic_cast<MyMusicPanel*>(UIManager::Instance()->ShowPanel(UIType::MYMUSIC, true));
    if (p) p->Open(Mode::BestRuns, s);
    return p;
}

void MyMusicPanel::OnCreate() {
    // Widgets the layout lacks stay null, and the code that uses them checks for that, so a
    // reduced layout loses parts instead of failing.
    importNode = FindWidget("frame/importNode");
    confirmNode = FindWidget("frame/confirmNode");
    boardNode = FindWidget("frame/boardNode");
    title = FindWidget<engine::ui::Text>("frame/header/title");
    howTo = FindWidget<engine::ui::Text>("frame/importNode/howTo");
    current = FindWidget<engine::ui::Text>("frame/importNode/current");
    summary = FindWidget<engine::ui::Text>("frame/importNode/summary");
    lines = FindWidget<engine::ui::Text>("frame/importNode/lines");
    bar = FindWidget("frame/importNode/bar");
    barFill = FindWidget<engine::ui::Image>("frame/importNode/bar/fill");
    question = FindWidget<engine::ui::Text>("frame/confirmNode/question");
    songTitle = FindWidget<engine::ui::Text>("frame/boardNode/songTitle");
    rows = FindWidget<engine::ui::Text>("frame/boardNode/rows");
    BindAction("RemoveClick", [this] { RemoveClick(); });
    BindAction("KeepClick", [this] { KeepClick(); });
    BindAction("ScanClick", [this] { ScanClick(); });
}

void MyMusicPanel::Open(Mode m, const SongDataPtr& s) {
    // Both are set before RefreshUI, which reads them. The null song of import mode also lets go
    // of one from an earlier opening.
    mode = m;
    song = s;
    RefreshUI();
}

void MyMusicPanel::RefreshUI() {
    if (importNode) importNode->SetActive(mode == Mode::Import);
    if (confirmNode) confirmNode->SetActive(mode == Mode::Remove);
    if (boardNode) boardNode->SetActive(mode == Mode::BestRuns);
    // The question needs a smaller frame than the lists.
    if (bgform)
        if (auto* rt = engine::ui::RectOf(bgform.Get()))
            rt->SetSizeDelta(engine::Vec2(640.0f, mode == Mode::Remove ? 560.0f : 980.0f));
    switch (mode) {
        case Mode::Import: {
            if (title) title->SetText("My music");
            std::string folders;
            for (const std::string& f : OwnMusicService::MusicFolders())
                folders += (folders.empty() ? "" : ", ") + f;
            if (howTo)
                howTo->SetText(
                    "Drop songs or folders on the window (MP3, OGG, FLAC, WAV), or keep "
                    "them in " +
                    (folders.empty() ? std::string("your music folder") : folders) + ".");
            // A value the service's revision is not expected to have, so the RefreshImport below
            // builds its texts even if nothing changed since the last opening.
            revision_ = ~uint64_t(0);
            RefreshImport();
            break;
        }
        case Mode::Remove:
            if (title) title->SetText("Remove song");
            if (question && song)
                question->SetText("Remove \"" + song->SongName +
                                  "\" from My music?\n\nIts levels go with it. Import the file "
                                  "again to play it with its scores.");
            break;
        case Mode::BestRuns: {
            if (title) title->SetText("Best runs");
            if (songTitle && song) songTitle->SetText(song->SongName);
            std::string text;
            if (song) {
                // Read anew at each refresh, so a run finished since the last look is included.
                const auto board =
                    BoardLines(music::OwnBoard(engine::DataDir()).Runs(song->contentHash));
                for (const std::string& l : board) text += l + "\n";
            }
            if (rows) rows->SetText(text.empty() ? "No runs yet: play the song!" : text);
            break;
        }
    }
}

// Works at two rates: the summary and lines are rebuilt when the revision changes, while the bar
// and percentage follow a single job on every call. This spares fetching the whole job list each
// frame.
void MyMusicPanel::RefreshImport() {
    OwnMusicService& own = OwnMusicService::Instance();
    // Taken before Jobs(), so a change that lands between the two calls is picked up on the next
    // frame instead of being missed.
    const uint64_t rev = own.Revision();
    std::vector<Job> jobs;
    if (rev != revision_) {
        revision_ = rev;
        jobs = own.Jobs();
        // size_t(-1) stands for no job being analysed. If several are, the last one in the list is
        // shown.
        analysing_ = size_t(-1);
        for (size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].state == Job::State::Analysing) analysing_ = i;
        if (summary) summary->SetText(Summary(jobs));
        std::string text;
        for (const std::string& l : Lines(jobs)) text += l + "\n";
        if (lines) lines->SetText(text.empty() ? "Songs you import are listed here." : text);
    }
    // Fetched afresh, and its state checked again, since the job may have finished after its index
    // was noted; the bar then hides.
    const Job j = analysing_ == size_t(-1) ? Job{} : own.JobAt(analysing_);
    const bool busy = j.state == Job::State::Analysing;
    if (bar && bar->activeSelf() != busy) bar->SetActive(busy);
    if (busy && barFill) barFill->SetFillAmount(float(j.progress));
    // The percentage is cut, not rounded: a progress of 0.427 shows 42%. With no job in analysis
    // but the service still busy, the line says it is looking for songs.
    if (current)
        current->SetText(busy ? "Analysing " + fs::path(j.path).filename().string() + "  " +
                                    std::to_string(int(j.progress * 100.0)) + "%"
                         : own.Busy() ? "Looking for songs..."
                                      : "");
}

void MyMusicPanel::Update() {
    if (mode == Mode::Import) RefreshImport();
}

void MyMusicPanel::ScanClick() {
    SoundPlayer::Play(MusicName::btn);
    // A result of 0 brings up the tip; otherwise the found songs show up through the polling in
    // Update.
    if (OwnMusicService::Instance().ScanMusicFolders() == 0)
        UIManager::Instance()->ShowTip("No music folder found.", 1.5f);
}

void MyMusicPanel::RemoveClick() {
    SoundPlayer::Play(MusicName::btn);
    if (song && !OwnMusicService::Instance().Remove(song->contentHash))
        UIManager::Instance()->ShowTip("The song is not in the list.", 1.5f);
    // With the song let go, a second tap while the panel is hiding neither removes again nor shows
    // the tip.
    song.reset();
    UIManager::Instance()->HidePanel(UIType::MYMUSIC, true);
}

void MyMusicPanel::KeepClick() {
    SoundPlayer::Play(MusicName::btn);
    // Leaves the list as it is and drops the reference, so the closed panel does not keep the song
    // alive.
    song.reset();
    UIManager::Instance()->HidePanel(UIType::MYMUSIC, true);
}

}  // namespace tavorix
