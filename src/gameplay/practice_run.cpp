// Practice runs: the song at the practice rate (the music time-stretched, the whole run following
// its clock), optionally only a part of it, no revive offer, and at the end the practice panel
// instead of the results that book; with a loop the part starts over by itself. The run's own
// states are those of every run (game_manager_lifecycle.cpp); this is what differs.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"
#include "ui/practice_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

namespace {
std::string Seconds(double s) {
    const int tenths = int(std::lround(s * 10.0));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}
}  // namespace

std::string GameManager::PracticeLabel() const {
    if (!practice.on) return "";
    std::string s = "Practice " + PracticeSettings::RateText(practice.rate);
    if (practice.HasLoop())
        s += "  loop " + Seconds(practice.loopStart) + "-" + Seconds(practice.loopEnd) + " s";
    if (practicePasses > 0) s += "  x" + std::to_string(practicePasses + 1);
    return s + "\nNothing is booked";
}

void GameManager::SetUpPractice() {
    practiceFrom = 0.0;
    practicePasses = 0;  // a loop going round sets its count again after this
    if (practiceBar) practiceBar->SetActive(practice.on);
    if (practiceText) practiceText->SetText(PracticeLabel());
    if (!practice.on) return;
    // No second chance to buy: a practice run is played again from its start instead.
    rebornTimes = 0;
    if (!practice.HasLoop() || !currentSong_) return;
    const int fromMs = int(std::lround(practice.loopStart * 1000.0));
    const int toMs = int(std::lround(practice.loopEnd * 1000.0));
    std::vector<NoteData>& noteList = track.noteList;
    std::erase_if(noteList, [&](const NoteData& n) { return n.Time < fromMs || n.Time > toMs; });
    // The music starts four beats before the part's first note, so that the three lead-in
    // tiles (a beat apart from the start tile) come before it, as at a song's start; the tiles
    // stand where the ball is at their notes' times counted from there.
    const double beat = 60.0 / std::max(1.0f, currentSong_->SongBPM);
    const double first = noteList.empty() ? practice.loopStart : noteList.front().Time / 1000.0;
    practiceFrom = std::max(0.0, first - 4.0 * beat);
    track.cameraDis = -track.tempGameSpeed * float(practiceFrom);
    if (music) music->SetTime(practiceFrom);
}

void GameManager::ShowPracticeOver() {
    auto* panel = UIManager::Instance()->GetPanel<PracticePanel>(UIType::PRACTICE);
    if (!panel) return;
    const int tiles = track.TileCount();
    std::string line = (runOver == RunOver::Finished ? "Played through: " : "Missed after ") +
                       std::to_string(judge.landings) + " of " + std::to_string(tiles) + " tiles, " +
                       std::to_string(judge.perfectCount) + " perfect";
    panel->ShowRunOver(currentSong_, practice, line + ". Nothing was booked.");
}

int GameManager::ResultsPanel() const {
    if (isOnlineMode_) return int(UIType::BATTLEEND);
    return int(practice.on ? UIType::PRACTICE : UIType::GAMEOVER);
}

void GameManager::PracticeRestart() {
    if (!practice.on || !currentSong_) return;
    engine::LogInfoF("practice: \"", currentSong_->SongName, "\" again from ",
                     Seconds(practiceFrom), " s");
    practicePasses = 0;
    if (UIManager* ui = UIManager::InstanceIfExists()) ui->HidePanel(UIType::PRACTICE, false);
    // Through the bus, as the results' play-again button does, so whoever records the runs
    // (the game flow) hears of it.
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, this);
}

void GameManager::PracticeLoopAgain() {
    // Left or played again meanwhile: nothing to go round.
    if (!practice.HasLoop() || runOver != RunOver::Finished) return;
    const int passes = practicePasses + 1;
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, this);
    practicePasses = passes;
    if (practiceText) practiceText->SetText(PracticeLabel());
    // The tiles grow in over 0.2 s; then the part plays again without waiting for a touch.
    Invoke(
        [this] {
            if (practice.on && !isPlay_ && runOver == RunOver::None && jumpIndex == 0)
                GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::GameStart, this,
                                                              false);
        },
        0.5f);
}
}  // namespace tavorix
