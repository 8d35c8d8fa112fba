#include "gameplay/game_flow.h"

#include "ui/down_load_panel.h"
#include "ui/load_scene.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/level_filter.h"
#include "gameplay/run_looks.h"
#include "player/player_local_data.h"
#include "ui/game_over_panel.h"
#include "ui/login_panel.h"
#include "ui/revive_panel.h"
#include "ui/set_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

GameFlow::GameFlow(GameFlowOptions options) : o_(std::move(options)) {}

GameFlow::~GameFlow() {
    if (startedFlow_ == this) startedFlow_ = nullptr;
    engine::App::ClearFrameTimeSource();
}

GameFlow* GameFlow::Started() {
    return startedFlow_;
}

void GameFlow::PlayNext(const SongDataPtr& song) {
    nextSong_ = song;
}

std::vector<SongDataPtr> GameFlow::BuiltInSongs() {
    std::vector<SongDataPtr> out;
    std::set<std::string> seen;
    for (const SongDataPtr& s : DataManager::Instance()->SongDataList()) {
        if (!s || s->isAd || s->SongName.empty() || !seen.insert(s->SongName).second) continue;
        const bool audio =
            engine::Resources::Find("Musics/" + s->SongName, {".mp3", ".ogg", ".wav"}).has_value();
        const bool level = engine::Resources::LoadText(
                               std::string(GameConfig::songLevelLocalPatch) + GetLvFileName(*s))
                               .has_value();
        if (audio && level) out.push_back(s);
    }
    return out;
}

void GameFlow::Prepare() {
    CheckLooks(o_.sceneIndex, o_.ballSkin);
    songs_ = BuiltInSongs();
    first_.reset();
    if (o_.levelId != 0) {
        first_ = DataManager::Instance()->GetLevelDataByLevelID(o_.levelId);
        if (!first_)
            throw std::runtime_error("no level with id " + std::to_string(o_.levelId) +
                                     " in the song list");
    } else if (!o_.songName.empty()) {
        for (const SongDataPtr& s : DataManager::Instance()->SongDataList())
            if (s && s->SongName == o_.songName) {
                first_ = s;
                break;
            }
        if (!first_)
            throw std::runtime_error("no song named \"" + o_.songName + "\" in the song list");
    } else {
        if (songs_.empty())
            throw std::runtime_error(
                "no built-in song (audio under \"Musics/\" and a level under \"Level/\") in the "
                "resource tree " +
                engine::ResourceRoot());
        first_ = songs_.front();
    }
}

SongDataPtr GameFlow::NextSong() const {
    if (songs_.empty()) return current_;
    // After a song that is not built in (asked for by name), the round starts at the top.
    auto it = std::find_if(songs_.begin(), songs_.end(), [&](const SongDataPtr& s) {
        return current_ && s->SongName == current_->SongName;
    });
    if (it == songs_.end() || ++it == songs_.end()) return songs_.front();
    return *it;
}

void GameFlow::ResetRunFlags() {
    gameOverSeen_ = homeTapped_ = fingerLifted_ = false;
    reviveTapAt_ = homeAt_ = -1.0;
    runFrom_ = engine::Time::frameCount();
}

void GameFlow::BeginRun(const SongDataPtr& song, int scene, bool cleanInput) {
    current_ = song;
    ++runsStarted_;
    ResetRunFlags();
    // The player's audio offset (settings panel) holds the run back or pushes it ahead of the
    // music from the song's start.
    clock_.offset = SetPanel::OffsetMs() / 1000.0;
    if (cleanInput) {
        // Every run starts from a clean pointer and keyboard (in the game the player pressed a
        // menu button in between), so its recording starts from a known state.
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
    }
    // The run controller records the run from its own set-up; the flow says where it goes.
    if (GameManager* gm = GameManager::Instance())
        gm->replaySettings = {o_.saveReplays, sessionSeed_, o_.onReplay, !o_.bot};
    engine::LogInfoF("run ", runsStarted_, ": \"", song->SongName, "\" (", song->Difficulty,
                     ", level ", song->LevelID, "), theme ", scene);
    if (o_.bot) {
        // A fresh bot per run: it keeps its aim per tile index, which starts over.
        bot_ = std::make_unique<AutoplayBot>(*o_.bot, o_.seed + uint64_t(runsStarted_));
    }
}

void GameFlow::SetUpRun(const SongDataPtr& song) {
    std::shared_ptr<engine::AudioClip> clip = LoadSongClip(*song);
    const int scene = o_.sceneIndex > 0 ? o_.sceneIndex : PickSceneIndex();
    BeginRun(song, scene, true);
    settingUp_ = true;
    PracticeRequest::Set(o_.practice);
    GamePlayEventBus::Instance().PostNotification(MainSceneEvent::GamePlay, nullptr,
                                                  GamePlayEventPayload(song, clip, scene));
    settingUp_ = false;
}

namespace {
// Owns the flow's listeners on the buses; made before the game scene, so it hears the panels'
// answers before the run does.
class FlowHooks : public engine::Component {};

// A tap on a widget's centre through the pointer, as a finger would.
bool TapWidget(engine::GameObject* go) {
    if (!go || !go->activeInHierarchy()) return false;
    auto* rt = go->GetComponent<engine::ui::RectTransform>();
    if (!rt) return false;
    const engine::Vec2 at = rt->ScreenCenter();
    engine::Input::PushPointerDown(0, at.x, at.y);
    engine::Input::PushPointerUp(0, at.x, at.y);
    return true;
}
}  // namespace

void GameFlow::HookPanels() {
    engine::GameObject* go = engine::GameObject::Create("GameFlowHooks");
    engine::DontDestroyOnLoad(go);
    hooks_ = go;
    auto* owner = go->AddComponent<FlowHooks>();
    // The answer to the revive offer goes into the recording as it is given.
    GameSceneBoolBus::Instance().AddListener(GameSceneEvent::Resurrect, owner,
                                             [this](engine::Component*, bool revive) {
                                                 if (GameManager* gm = GameManager::Instance())
                                                     gm->replayRecorder.RecordRevive(revive);
                                                 // The run is the bot's finger's again.
                                                 if (revive) fingerLifted_ = false;
                                             });
    // Play again: the run sets the same level up again; the flow's side comes first.
    GameSceneBus::Instance().AddListener(GameSceneEvent::Restart, owner,
                                         [this](engine::Component*) {
                                             GameManager* gm = GameManager::Instance();
                                             if (current_ && gm)
                                                 BeginRun(current_, gm->CurrentSceneIndex(), false);
                                         });
    // Interim: home leads back to the next built-in song until the main view exists.
    GameSceneBus::Instance().AddListener(
        GameSceneEvent::OverGame, owner,
        [this](engine::Component*) { homeAt_ = engine::Time::unscaledTimeAsDouble(); });
    startedFlow_ = this;
}

void GameFlow::RegisterPreparation() {
    // A song tapped in the menus reaches the run through the DOWNLOAD panel.
    DownLoadPanel::Register();
}

void GameFlow::OnStart() {
    HookPanels();
    started_ = false;
    if (o_.menus && o_.login) {
        RegisterPreparation();
        RegisterLoginScene(kGameSceneName);
        if (o_.startScene) RegisterStartScene(kLoginSceneName);
        engine::SceneManager::LoadScene(o_.startScene ? kStartSceneName : kLoginSceneName);
        // The title screen signs in through the kit, so the kit starts before it.
        started_ = true;
        if (o_.onStart) o_.onStart();
        waitingForGameScene_ = true;
        return;
    }
    if (o_.startScene) {
        RegisterStartScene(kGameSceneName);
        engine::SceneManager::LoadScene(kStartSceneName);
        waitingForGameScene_ = true;
        return;
    }
    engine::SceneManager::LoadScene(kGameSceneName);
    EnterGameScene();
}

void GameFlow::EnterGameScene() {
    GameManager* gm = GameManager::Instance();
    if (!gm) throw std::runtime_error("\"GameScene\" came up without its run controller");
    if (!started_ && o_.onStart) o_.onStart();
    started_ = true;
    // The run's clock is the music's: while the song plays, a frame lasts as long as the song
    // moved on; otherwise (waiting, paused, dying, between passes) it is the real frame time.
    clock_.Bind(gm->music);
    music_ = gm->music;
    engine::App::SetFrameTimeSource([this](double real) { return FrameTime(real); });
    // Where the runs' recordings go, whoever sets the runs up (this flow or the menus).
    gm->replaySettings = {o_.saveReplays, sessionSeed_, o_.onReplay, !o_.bot};
    if (!o_.menus) {
        SetUpRun(first_);
        return;
    }
    RegisterPreparation();
    GamePlayEventBus::Instance().AddListener(MainSceneEvent::GamePlay, gm,
                                             [this](engine::Component*, GamePlayEventPayload p) {
                                                 if (restartPosted_) {
                                                     restartPosted_ = false;
                                                     return;
                                                 }
                                                 if (!settingUp_)
                                                     OnRunPosted(std::get<0>(p), std::get<2>(p));
                                             });
    // The title screen opens the menus (or the first run) itself as the game scene comes in.
    if (!o_.login) ShowMenus();
}

void GameFlow::ShowMenus() {
    UIManager* ui = UIManager::Instance();
    if (!ui->IsActive(UIType::MAIN)) ui->ShowPanel(UIType::MAIN, false);
}

void GameFlow::OnRunPosted(const SongDataPtr& song, int scene) {
    // The run controller records it from its own set-up, as it does every run.
    current_ = song;
    ++runsStarted_;
    ResetRunFlags();
    engine::LogInfoF("run ", runsStarted_, " from the menus: \"", song ? song->SongName : "",
                     "\" (", song ? song->Difficulty : "", "), theme ", scene);
    if (o_.bot) bot_ = std::make_unique<AutoplayBot>(*o_.bot, o_.seed + uint64_t(runsStarted_));
}

double GameFlow::FrameTime(double realSeconds) {
    // The clock lines the start of the music up with the run (see MusicClock).
    clock_.Update(realSeconds);
    return clock_.FrameTime();
}

void GameFlow::EndRecording(GameManager& gm, const std::string& ended) {
    gm.EndReplay(ended);
}

void GameFlow::RunOverSeen(GameManager& gm) {
    // The results are final once the screen is up, whatever the player does next.
    if (o_.onRunOver) o_.onRunOver(Results(gm));
    EndRecording(gm, "finished");
}

bool GameFlow::LiftBotFinger() {
    if (fingerLifted_) return false;
    // The bot's finger still rests on the track from steering; a finger taps a panel only once
    // it has come up.
    engine::Input::PushPointerUp(0, float(engine::Screen::width()) * 0.5f,
                                 float(engine::Screen::height()) * 0.78f);
    fingerLifted_ = true;
    return true;
}

void GameFlow::BotAnswersRevive() {
    UIManager* ui = UIManager::Instance();
    auto* panel = ui->GetPanel<RevivePanel>(UIType::REVIVE);
    // Answered: the panel is on its way out, and a tap now would land on what comes next.
    if (!panel || panel->answered()) return;
    // One tap at a time, a few frames apart, as a finger would.
    const double now = engine::Time::unscaledTimeAsDouble();
    if (reviveTapAt_ >= 0.0 && now - reviveTapAt_ < 0.1) return;
    if (LiftBotFinger()) return;
    engine::GameObject* root = panel->gameObject();
    bool tapped = false;
    switch (o_.botRevive) {
        case GameFlowOptions::BotRevive::Coins:
            if (PlayerLocalData::Coin() >= GameConfig::reviveCoin)
                tapped = TapWidget(root->Find("frame/btnCoin"));
            break;
        case GameFlowOptions::BotRevive::Video:
            tapped = TapWidget(root->Find("frame/btnVideo"));
            break;
        case GameFlowOptions::BotRevive::GiveUp:
            break;
    }
    // Giving up: taps on the panel hurry the countdown along until the option shows.
    if (!tapped && !TapWidget(panel->cancelText.Get())) tapped = TapWidget(root->Find("bg"));
    if (tapped) reviveTapAt_ = now;
}

void GameFlow::BotLeavesGameOver() {
    auto* panel = UIManager::Instance()->GetPanel<GameOverPanel>(UIType::GAMEOVER);
    if (!panel || homeTapped_ || LiftBotFinger()) return;
    // Offers over the results (the trial theme, the rating prompt) are closed first.
    for (UIType over : {UIType::TRIAL, UIType::RATE})
        if (UIBase* p = UIManager::Instance()->GetPanel(over); p && p->gameObject()->activeSelf()) {
            // The rating prompt has no close button: its not-now choice shows after a moment.
            if (!TapWidget(p->gameObject()->Find("frame/btnClose")))
                TapWidget(p->gameObject()->Find("frame/notText"));
            return;
        }
    // A full coin-video meter waits for a choice: the bot declines the video.
    if (panel->thanksText && panel->thanksText->activeInHierarchy() &&
        panel->thanksText->transform().localScale().x > 0.5f) {
        TapWidget(panel->thanksText.Get());
        return;
    }
    if (TapWidget(panel->closeBtn.Get()) || TapWidget(panel->btnHome.Get())) homeTapped_ = true;
}

void GameFlow::LeaveForHome() {
    homeAt_ = -1.0;
    if (o_.menus) {
        // The game-over screen has opened the menus; the next run is the player's choice there.
        bot_.reset();
        return;
    }
    // Without menus the next built-in song follows, where a player would pick one from them:
    // whatever the way home opened (the main view and what it brings up) closes again.
    UIManager::Instance()->HideAllPanel(false);
    SetUpRun(NextSong());
}

bool GameFlow::CloseHintCard(GameManager& gm) {
    engine::GameObject* card = gm.gameTipsPanel;
    if (!card || !card->activeInHierarchy() || gm.IsPlay()) return false;
    // The bot reads the card as a first-time player would, and closes it once it can.
    engine::GameObject* close = card->Find("btnClose");
    if (close && close->activeInHierarchy())
        if (auto* rt = close->GetComponent<engine::ui::RectTransform>()) {
            const engine::Vec2 at = rt->ScreenCenter();
            engine::Input::PushPointerDown(0, at.x, at.y);
            engine::Input::PushPointerUp(0, at.x, at.y);
        }
    return true;
}

RunResult GameFlow::Results(const GameManager& gm) const {
    RunResult r = gm.Result();
    if (r.ended.empty()) r.ended = "failed";
    r.frames = engine::Time::frameCount() - runFrom_;
    return r;
}

void GameFlow::OnFrame() {
    if (o_.everyFrame) o_.everyFrame();
    if (waitingForGameScene_) {
        engine::Scene* active = engine::SceneManager::ActiveScene();
        if (!active || active->name() != kGameSceneName) return;
        waitingForGameScene_ = false;
        EnterGameScene();
    }
    GameManager* gm = GameManager::Instance();
    UIManager* ui = UIManager::InstanceIfExists();
    if (!gm || !ui) return;
    if (ui->IsActive(UIType::REVIVE)) {
        const double now = engine::Time::unscaledTimeAsDouble();
        if (reviveFrom_ < 0.0) reviveFrom_ = now;
        if (bot_ && now - reviveFrom_ >= o_.reviveHold) BotAnswersRevive();
    } else {
        reviveFrom_ = -1.0;
    }
    // A practice run is over once its part is: its panel books nothing, and a loop goes round
    // without one.
    const bool resultsUp = ui->IsActive(UIType::GAMEOVER) || gm->practice.on;
    if (resultsUp && gm->runOver != GameManager::RunOver::None) {
        if (!gameOverSeen_) {
            gameOverSeen_ = true;
            gameOverAt_ = engine::Time::unscaledTimeAsDouble();
            RunOverSeen(*gm);
        } else if (bot_ && engine::Time::unscaledTimeAsDouble() - gameOverAt_ >= o_.gameOverHold) {
            BotLeavesGameOver();
        }
    }
    if (nextSong_) {
        SongDataPtr song = std::move(nextSong_);
        nextSong_.reset();
        SetUpRun(song);
    } else if (homeAt_ >= 0.0 && engine::Time::unscaledTimeAsDouble() - homeAt_ >= 0.2 &&
               !ui->IsActive(UIType::GAMEOVER)) {
        // Once the results have closed and the menu's scenery is up (ReScene), the next song.
        LeaveForHome();
    }
    if (o_.observe) o_.observe(*gm);
    if (bot_ && !CloseHintCard(*gm)) bot_->AfterFrame();
}

int GameFlow::Run() {
    engine::World::Reset();
    PlayerLocalData::InitData();
    Prepare();
    runsStarted_ = 0;
    sessionSeed_ = o_.seed;
    if (o_.ballSkin > 0) SelectOnlyBall(o_.ballSkin);
    RegisterGameScene();

    engine::AppOptions app = o_.app;
    app.onStart = [this] { OnStart(); };
    // A headless game without a frame limit keeps real time rather than spinning a core.
    const bool paced = app.headless && app.frames <= 0;
    auto next = std::chrono::steady_clock::now();
    app.onFrame = [this, paced, &next, dt = app.fixedDt] {
        OnFrame();
        if (paced) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(dt));
            std::this_thread::sleep_until(next);
        }
    };
    const int code = engine::App::Run(app);
    // A run cut short by quitting keeps its recording too.
    if (GameManager* gm = GameManager::Instance()) gm->EndReplay("quit");
    engine::App::ClearFrameTimeSource();
    clock_.Unbind();
    return code;
}

int RunGameFlow(const GameFlowOptions& options) {
    GameFlow flow(options);
    return flow.Run();
}

}  // namespace tavorix
