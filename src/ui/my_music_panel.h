#pragma once
// The player's own music (MYMUSIC, stacked over the main view), in one of three modes:
//  - the import screen: how to bring songs in, the file being analysed with its bar, and one line
//    per file found ("added: ...", "already in the list: ...", "skipped: PATH: why"), newest
//    first; a button looks through the music folders again;
//  - the removal of an own song: a question first, then the song leaves the list with its levels
//    and its cached analysis (its scores come back with the file);
//  - a song's best runs on this device (own songs have no other leaderboard).
// The "My music" tab of the song list also takes its rows from here (ListRows).
//
//   MyMusicPanel::ShowImport();
//   MyMusicPanel::AskRemove(song);      // an own song's row
//   MyMusicPanel::ShowBestRuns(song);
#include <string>
#include <vector>

#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "music/own_board.h"
#include "music/own_music_service.h"
#include "ui/ui_base.h"

namespace tavorix {

class MyMusicPanel : public UIBase {
public:
    enum class Mode { Import, Remove, BestRuns };
    static constexpr size_t shownLines = 18;    // of the import screen, newest first
    static constexpr size_t shownWaiting = 20;  // files waiting, as rows of the tab

    static MyMusicPanel* ShowImport();
    static MyMusicPanel* AskRemove(const SongDataPtr& song);
    static MyMusicPanel* ShowBestRuns(const SongDataPtr& song);

    // The rows of the "My music" tab: the import row, the files being analysed or waiting (at
    // most shownWaiting), then the own songs, the latest import first.
    static std::vector<SongDataPtr> ListRows();
    // The import screen's texts for a list of jobs: the summary ("3 songs added · 1 skipped ·
    // 2 to go") and the lines, newest first (folders looked through say so once).
    static std::string Summary(const std::vector<music::OwnMusicService::Job>& jobs);
    static std::vector<std::string> Lines(const std::vector<music::OwnMusicService::Job>& jobs,
                                          size_t most = shownLines);
    // The best runs as the screen shows them, one line each ("1.  48,210  Hard  3 stars  date").
    static std::vector<std::string> BoardLines(const std::vector<music::OwnRun>& runs);

    Mode mode = Mode::Import;
    SongDataPtr song;  // of the removal and the best runs

    void RemoveClick();
    void KeepClick();
    void ScanClick();
    void RefreshUI() override;
    void Update() override;

protected:
    void OnCreate() override;

private:
    void Open(Mode m, const SongDataPtr& s);
    void RefreshImport();
    engine::Ref<engine::GameObject> importNode, confirmNode, boardNode;
    engine::Ref<engine::ui::Text> title, howTo, current, summary, lines, question, songTitle, rows;
    engine::Ref<engine::GameObject> bar;
    engine::Ref<engine::ui::Image> barFill;
    uint64_t revision_ = ~uint64_t(0);
    size_t analysing_ = size_t(-1);
};

}  // namespace tavorix
