/*
 * Sets up a practice run of one level: its speed and an optional loop chosen by two taps on the
 * song's bar. InitData takes the level and works out its length and sections; changes of rate or
 * loop then go through Refresh, which redraws the texts and the range from the current state. The
 * marks depend on the level alone, so only InitData rebuilds them. Times are kept in seconds and
 * bar positions are fractions of songSeconds. The runOver_ flag decides where the buttons lead:
 * Play restarts the current run or goes on to the download panel, and CloseClick leaves the run or
 * just closes.
 */
#include "ui/practice_panel.h"

#include <algorithm>
#include <cmath>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/music_name.h"
#include "data/note_data.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "player/sound_player.h"
#include "ui/down_load_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec4;
using engine::ui::Image;
using engine::ui::RectTransform;
using engine::ui::Text;

namespace {
// One decimal, rounded: 12.36 becomes 124 tenths and then "12.4". Rounding before the split lets
// 9.97 carry over to "10.0".
std::string Tenths(double s) {
    const int t = int(std::lround(s * 10.0));
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

void SetText(const UIBase& p, const std::string& path, const std::string& text) {
    if (auto* t = p.FindWidget<Text>(path)) t->SetText(text);
}

// The note times of a level (ms, in order), read as the run reads its level file: the
// built-in copy, else the downloaded one. None when neither is here yet (the song is still to
// be downloaded): the bar then has no marks.
std::vector<int> NoteTimes(const SongData& song) {
    std::vector<int> times;
    auto row = [&times](const nlohmann::json& r) {
        // Coins are not notes, so they do not count towards the sections.
        if (NoteData::IsCoinRow(r)) return;
        // A row that NoteData rejects is left out by itself, so the remaining rows still count.
        try {
            times.push_back(NoteData(r).Time);
        } catch (const std::exception&) {
        }
    };
    const std::string name = song.SongName + "-hard";
    const std::string builtIn = std::string(GameConfig::songLevelLocalPatch) + name;
    try {
        if (engine::Resources::LoadText(builtIn))
            DataManager::LoadResourDataDecrypt(builtIn, row);
        else
            DataManager::LoadDecryptDataFromPath(GameConfig::songLevelPatch() + name + ".json",
                                                 row);
    } catch (const std::exception& e) {
        // A failed read is only logged; the times gathered up to then are still sorted and
        // returned, so the panel opens regardless.
        engine::LogErrorF("practice: the level of \"", song.SongName,
                          "\" cannot be read: ", e.what());
    }
    std::sort(times.begin(), times.end());
    return times;
}
}  // namespace

void PracticePanel::Register() {
    UIManager::RegisterPanelClass<PracticePanel>(UIType::PRACTICE);
}

void PracticePanel::OnCreate() {
    BindActionInt("RateStep", [this](int dir) { StepRate(dir); });
    BindAction("ClearLoop", [this] { ClearLoop(); });
    BindAction("Play", [this] { Play(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    if (auto* zone = FindWidget<engine::ui::PointerEvents>("frame/bar/zone"))
        zone->onPointerDown = [this](engine::ui::PointerEventData& e) {
            // The tap is turned into a fraction of the zone's width, measured from its left edge:
            // with r.x at -300 and a width of 600, a local x of 0 gives 0.5. A zone without width
            // is ignored, which avoids a division by zero.
            auto* rt = FindWidget<RectTransform>("frame/bar/zone");
            Vec2 local;
            if (!rt || !rt->ScreenPointToLocal(e.position, local)) return;
            const engine::ui::Rect r = rt->rect();
            if (r.width > 0.0f) TapBar(double((local.x - r.x) / r.width));
        };
}

void PracticePanel::InitData(const SongDataPtr& level) {
    // Cleared even when level is null, so a plain opening never inherits the results' way out.
    runOver_ = false;
    if (!level) return;
    // Opening the same level again keeps the player's rate and loop; another level starts from
    // fresh settings, since a loop's seconds only make sense in its own song.
    if (!curSong || curSong->LevelID != level->LevelID) {
        settings = PracticeSettings{};
        settings.on = true;
    }
    curSong = level;
    // EndTime is in milliseconds. A negative one counts as 0, which leaves the bar without a range
    // or marks.
    songSeconds = std::max(0.0, double(level->EndTime) / 1000.0);
    sections = PracticeSettings::Sections(NoteTimes(*level), level->SongBPM);
    pickingEnd = false;
    SetText(*this, "frame/last", "");
    Refresh();
    ShowMarks();
}

void PracticePanel::ShowRunOver(const SongDataPtr& level, const PracticeSettings& s,
                                const std::string& line) {
    // InitData has to come first: it clears runOver_ and the result line and may reset the
    // settings, all of which are set again below. The second Refresh then shows the run's own
    // settings.
    InitData(level);
    settings = s;
    runOver_ = true;
    SetText(*this, "frame/last", line);
    Refresh();
}

void PracticePanel::StepRate(int steps) {
    SoundPlayer::Play(MusicName::btn);
    // The sum is snapped after each step, so rounding errors do not build up over repeated
    // presses.
    settings.rate = PracticeSettings::SnapRate(settings.rate + steps * PracticeSettings::kRateStep);
    Refresh();
}

double PracticePanel::SecondsAt(double f) const {
    // A fraction outside the bar counts as its nearer end: in a song of 120 s, 1.2 gives 120 s.
    const double t = std::clamp(f, 0.0, 1.0) * songSeconds;
    double best = t;
    for (double s : sections)
        if (std::abs(s - t) <= 0.01 * songSeconds && std::abs(s - t) < std::abs(best - t)) best = s;
    return best;
}

// The first tap sets the start and waits for an end; the second completes the loop. pickingEnd
// tells the two apart.
void PracticePanel::TapBar(double f) {
    const double t = SecondsAt(f);
    if (!pickingEnd) {
        settings.loopStart = t;
        settings.loopEnd = -1.0;
        pickingEnd = true;
    } else {
        settings.loopEnd = t;
        // The taps may come in either order: 40 s and then 25 s make a loop from 25 to 40.
        if (settings.loopEnd < settings.loopStart) std::swap(settings.loopStart, settings.loopEnd);
        pickingEnd = false;
        // A loop that Problem objects to is dropped whole after the tip. ClearLoop refreshes by
        // itself, hence the return.
        if (auto bad = settings.Problem(songSeconds)) {
            UIManager::Instance()->ShowTip(*bad, 1.5f);
            ClearLoop();
            return;
        }
    }
    Refresh();
}

void PracticePanel::ClearLoop() {
    // -1 marks a bound as unset; with both unset the whole song is played.
    settings.loopStart = settings.loopEnd = -1.0;
    pickingEnd = false;
    Refresh();
}

void PracticePanel::Refresh() {
    SetText(*this, "frame/song",
            curSong ? curSong->SongName + "  (" + curSong->Difficulty + ")" : "");
    SetText(*this, "frame/rate/value", PracticeSettings::RateText(settings.rate));
    std::string loop = "Whole song: tap the bar where a part starts";
    if (pickingEnd)
        loop = "From " + Tenths(settings.loopStart) + " s: tap where it ends";
    else if (settings.HasLoop())
        loop = "Loop " + Tenths(settings.loopStart) + " - " + Tenths(settings.loopEnd) + " s";
    SetText(*this, "frame/loopText", loop);
    // The part on the bar.
    if (auto* range = FindWidget<RectTransform>("frame/bar/range")) {
        const bool any = songSeconds > 0.0 && settings.loopStart >= 0.0;
        range->gameObject()->SetActive(any);
        if (any) {
            const double a = settings.loopStart / songSeconds;
            // While the end is still to be picked, a sliver of 0.4% of the bar shows the start: 30
            // s of 120 s spans 0.25 to 0.254.
            const double b =
                settings.loopEnd > settings.loopStart ? settings.loopEnd / songSeconds : a + 0.004;
            // The anchors alone carry the range, so it follows the bar's size; the zero size and
            // offset below keep it exactly between them.
            range->SetAnchors(Vec2(float(a), 0.0f), Vec2(float(std::min(b, 1.0)), 1.0f));
            range->SetSizeDelta(Vec2(0.0f));
            range->SetAnchoredPosition(Vec2(0.0f));
        }
    }
}

void PracticePanel::ShowMarks() {
    GameObject* marks = FindWidget("frame/bar/marks");
    if (!marks) return;
    for (size_t i = 0; i < marks->childCount(); ++i) engine::Destroy(marks->GetChild(i));
    if (songSeconds <= 0.0) return;
    for (double s : sections) {
        GameObject* m = GameObject::Create("mark", marks);
        auto* rt = m->AddComponent<RectTransform>();
        const float f = float(std::clamp(s / songSeconds, 0.0, 1.0));
        // Both x anchors meet at the section's fraction, so a mark stays at its place in the song
        // at any bar width.
        rt->SetAnchors(Vec2(f, 0.0f), Vec2(f, 1.0f));
        rt->SetSizeDelta(Vec2(4.0f, 16.0f));
        rt->SetAnchoredPosition(Vec2(0.0f));
        auto* img = m->AddComponent<Image>();
        img->SetSprite("progress_fill");
        img->SetColor(Vec4(1.0f, 1.0f, 1.0f, 0.9f));
        // The marks must not catch the pointer, or a tap on one would miss the zone beneath.
        img->raycastTarget = false;
    }
}

void PracticePanel::Play() {
    SoundPlayer::Play(MusicName::start);
    if (!curSong) return;
    // A half-picked loop is refused, so a run never starts with a start but no end.
    if (pickingEnd) {
        UIManager::Instance()->ShowTip("Tap the bar where the loop ends.", 1.5f);
        return;
    }
    settings.on = true;
    if (auto bad = settings.Problem(songSeconds)) {
        UIManager::Instance()->ShowTip(*bad, 1.5f);
        return;
    }
    UIManager* ui = UIManager::Instance();
    if (runOver_) {
        // Straight again from the results, as the game-over panel's play-again does: the run
        // keeps its song and audio and takes the new settings.
        runOver_ = false;
        ui->HidePanel(UIType::PRACTICE, false);
        // The settings are handed over before the restart is posted, so they are in place when the
        // run begins again.
        PracticeRequest::Set(settings);
        GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, this);
        return;
    }
    // From the song list, the panels give way to the download panel, which receives the level and
    // the settings.
    ui->HidePanel(UIType::PRACTICE, false);
    ui->HidePanel(UIType::GRADE, false);
    ui->HidePanel(UIType::MAIN, false);
    if (auto* dl = dynamic_cast<DownLoadPanel*>(ui->ShowPanel(UIType::DOWNLOAD, true)))
        dl->InitData(curSong, settings);
}

void PracticePanel::CloseClick() {
    SoundPlayer::Play(MusicName::btn);
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::PRACTICE, true);
    // Opened before a run, the panel only closes; the steps below are for leaving a run that has
    // ended.
    if (!runOver_) return;
    // Out of the run, as the results' home does.
    runOver_ = false;
    GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, this);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, this);
    ui->ShowPanel(UIType::MAIN, true);
}

}  // namespace tavorix
