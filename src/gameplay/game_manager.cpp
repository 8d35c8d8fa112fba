// The run's lifecycle (see game_manager.h): set-up, start, pause, focus, death, revive, failure,
// finish, the endless continuation, restart and leaving for the menu; each landing handed to the
// judge and the ball sent on; the per-frame work and the scrolling scenery; the run's results.
#include <algorithm>
#include <memory>

#include "data/music_name.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "gameplay/ball.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/world_run.h"
#include "gameplay/game_resources.h"
#include "player/audio_manager.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "ui/set_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

// Screens steer the run through the events subscribed here, and each handler passes straight to a
// lifecycle method. The camera's own field of view is read before anything widens it, since
// fever's is derived from it: 45 degrees gives 63.
void GameManager::OnManagerAwake() {
    engine::Input::SetMultiTouchEnabled(false);
    engine::Time::SetTargetFrameRate(120);
    if (mainCamera) {
        normalFOV = mainCamera->fieldOfView;
        feverFOV = 1.4f * normalFOV;
    }
    // These calls only set capacity, so the lists stay empty; a longer level still works and
    // merely makes them grow.
    track.noteList.reserve(512);
    track.tempList.reserve(128);
    track.normalBlocks.reserve(512);
    // Pools: room for what a run keeps waiting (tiles behind the ball, effects playing out).
    for (auto* pool : {&track.notePool, &track.longBlockPool, &track.fakeBlockPool})
        pool->reserve(8);

    GamePlayEventBus::Instance().AddListener(
        MainSceneEvent::GamePlay, this, [this](engine::Component*, GamePlayEventPayload p) {
            GamePlaySetup(std::get<0>(p), std::get<1>(p), std::get<2>(p));
        });
    GameSceneBus::Instance().AddListener(GameSceneEvent::Restart, this,
                                         [this](engine::Component*) { OnRestart(); });
    GameSceneBoolBus::Instance().AddListener(GameSceneEvent::GameStart, this,
                                             [this](engine::Component*, bool) { GameStart(); });
    GameSceneBus::Instance().AddListener(GameSceneEvent::OverGame, this,
                                         [this](engine::Component*) { OnOverGame(); });
    GameSceneBus::Instance().AddListener(GameSceneEvent::Death, this,
                                         [this](engine::Component*) { OnDeath(); });
    GameSceneBoolBus::Instance().AddListener(
        GameSceneEvent::Resurrect, this,
        [this](engine::Component*, bool revive) { OnResurrect(revive); });
    // Only the touch comes back here. The run stays paused until GameStart is posted.
    GameSceneBus::Instance().AddListener(GameSceneEvent::ResumeTouch, this,
                                         [this](engine::Component*) { isCanTouch_ = true; });
    MainSceneBus::Instance().AddListener(MainSceneEvent::ReScene, this,
                                         [this](engine::Component*) { OnReScene(); });
    MainSceneBus::Instance().AddListener(MainSceneEvent::Preview, this, [this](engine::Component*) {
        Invoke([this] { isCanRoll = true; }, 0.1f);
    });
    // The recording notes the frame's landings once everything in the frame (tweens, routines,
    // late updates) has run; the hook goes when this controller does.
    auto id = std::make_shared<int>(-1);
    *id = engine::World::Get().AddFrameHook(engine::FramePhase::EndOfFrame,
                                            [self = engine::Ref<GameManager>(this), id] {
                                                if (GameManager* gm = self.Get())
                                                    gm->replayRecorder.AfterFrame(*gm);
                                                else
                                                    engine::World::Get().RemoveFrameHook(*id);
                                            });
}

void GameManager::OnDestroy() {
    // The scene or the world went away under a run: nothing is left to save it from.
    replayRecorder.Abandon();
}

void GameManager::EndReplay(const std::string& ended) {
    // Callers need not know whether a recording is running: with none under way the call does
    // nothing.
    if (!replayRecorder.recording()) return;
    if (replayRecorder.frames() == 0) {
        replayRecorder.Abandon();  // set up and left in the same frame: nothing was played
        return;
    }
    // Finish is handed this controller, so the run's counters must still stand as the run left
    // them. GamePlaySetup and OnOverGame therefore call EndReplay before their own resets.
    const Replay replay = replayRecorder.Finish(*this, ended);
    if (replaySettings.save) SaveReplay(replay);
    if (replaySettings.onReplay) replaySettings.onReplay(replay);
    if (replaySettings.submit) QueueWorldRun(replay);
}

// The source counts in seconds, so 12.5 s reads as 12500; without a source the position is 0.
double GameManager::SongTimeMs() const {
    return music ? music->time() * 1000.0 : 0.0;
}

void GameManager::Update() {
    PerFrameWork();
}

void GameManager::PerFrameWork() {
    // Scrolling hangs on isCanRoll alone, so the scenery can move behind the menus while no run is
    // being played. Everything below the next check needs a run in play.
    if (isCanRoll) BackgroundRoll();
    if (!isPlay_) return;
    // The fever clock stands still while the ball lies dead.
    if (judge.IsFever() && (!ball || ball->IsAlive))
        judge.FeverTimerStep(engine::Time::deltaTime());
    track.CreateNoteStep(jumpIndex);
    judge.RefreshProgress();
}

void GameManager::OnApplicationFocus(bool /*hasFocus*/) {
    // Losing the focus (Alt-Tab, a notification, the window minimised) pauses the run at once,
    // so it costs the player nothing; gaining it finds the run paused and waiting for the
    // player's drag, key or button (the start hint says so), never resuming by itself. A battle
    // run keeps going while its music plays: the opponents do not wait.
    if (!isPlay_) return;
    if (isOnlineMode_ && isMusicReset) return;
    GamePause();
    ShowStartTips(true);
}

// ---- Landings ----------------------------------------------------------------------------------

void GameManager::JumpNext() {
    // With no tile at jumpIndex the ball gets no new target, so the tile must have been built
    // before this is called.
    if (ball && jumpIndex < int(track.normalBlocks.size()))
        ball->JumpTo(track.normalBlocks[size_t(jumpIndex)]);
}

void GameManager::JumpEnd(Block* obj, int result) {
    if (!obj) return;
    // The landing is judged and announced while jumpIndex still names the tile landed on; the step
    // to the next tile comes only afterwards.
    judge.Land(obj, result);
    BlockTriggerBus::Instance().PostNotification(GameSceneEvent::NoteTrigger, this, obj);

    // The tile landed on and the two before it stay. Landing on tile 10 recycles tile 7, and the
    // first to go is tile 0, at the landing on tile 3.
    if (jumpIndex > 2) track.RecycleTile(track.normalBlocks[size_t(jumpIndex - 3)]);
    // The first landing after IntoEndless takes back the speed factor that was applied there for
    // the gap between passes. Clearing the flag makes the division happen once per pass. With
    // intoEndlessUpSpeed at 1 the speed stays the same.
    if (isIntoEnd) {
        gameSpeed_ /= intoEndlessUpSpeed;
        if (ball) ball->InitSpeedOnly(gameSpeed_);
        isIntoEnd = false;
    }
    ++jumpIndex;
    ++judge.landings;
    if (jumpIndex < track.TileCount()) {
        JumpNext();
    } else if (isEndlessMode_ && !practice.on) {
        IntoEndless();
    } else {
        GameFinish();
    }
}

// Reads the live counters, so it can be asked at any moment. It has to be read before the next
// set-up, which resets them.
RunResult GameManager::Result() const {
    RunResult r;
    if (currentSong_) {
        r.CurrentSong = currentSong_;
        r.levelId = currentSong_->LevelID;
        r.song = currentSong_->SongName;
        r.difficulty = currentSong_->Difficulty;
    }
    r.Score = judge.Score();
    r.Star = judge.Star();
    r.Crown = judge.Crown();
    r.IsFullCombo = judge.IsFullCombo();
    r.ExtraCoinNum = judge.ExtraCoinNum();
    r.perfect = judge.perfectCount;
    r.plain = judge.plainCount;
    r.fevers = judge.feverCount;
    // A failed or finished endless run has counted its passes back to 0.
    r.endlessPasses = std::max(passesBegun, endlessLoopCount);
    r.reviveOffers = reviveOffers;
    r.revives = revivesTaken;
    r.landings = judge.landings;
    r.RunId = runId_;
    r.sceneIndex = currentSceneIndex_;
    r.practice = practice;
    // While runOver is None, ended keeps its default, which is how a run under way is told from
    // one that is over.
    if (runOver == RunOver::Finished)
        r.ended = "finished";
    else if (runOver == RunOver::Failed)
        r.ended = "failed";
    return r;
}

// ---- Set-up ------------------------------------------------------------------------------------

void GameManager::GamePlaySetup(const SongDataPtr& song, std::shared_ptr<engine::AudioClip> clip,
                                int sceneIndex) {
    // Returns before anything is touched, so a request without a song leaves the present run as it
    // was.
    if (!song) {
        engine::LogError("GameManager: a run was asked for without a song");
        return;
    }
    // The run before ends here if nothing ended it (Restart, a song picked in the middle of
    // one); this run's recording starts from the state its set-up finds.
    EndReplay("restart");
    // Taken after the old recording has ended, because from here on the controller describes the
    // new run, and before the music is prepared, because the tempo below depends on it.
    practice = PracticeRequest::Take();
    replayRecorder.Begin(*this, *song, sceneIndex, replaySettings.seed);
    currentSong_ = song;
    currentClip = std::move(clip);
    if (music) music->SetClip(currentClip);
    currentSceneIndex_ = sceneIndex;
    // The first selected ball theme is used; an empty selection falls back to skin 1001.
    const std::vector<int> balls = PlayerLocalData::GetSelectBallThemes();
    ballSkinId = balls.empty() ? 1001 : balls.front();

    // Undoes what an earlier run may have left on the source: the raised pitch of an endless pass
    // and the volume faded to 0 at a finish. Practice changes the tempo and leaves the pitch at 1.
    if (music) {
        music->Stop();
        music->SetTime(0.0);
        music->SetPitch(1.0f);
        music->SetTempo(practice.on ? practice.rate : 1.0);
        music->SetVolume(1.0f);
    }

    jumpIndex = 0;
    judge.Reset();
    runId_ = Ledger::NewSerial();
    endlessLoopCount = 0;
    passesBegun = 0;
    // One revive offer for each set-up, restarts included.
    rebornTimes = RebornLimit;
    songSpeed = 1.0f;
    isCanTouch_ = true;
    // Both modes follow from the song's difficulty alone. They must be set before ResetUi, which
    // chooses between the battle overlay and the normal interface by them.
    isEndlessMode_ = song->Difficulty == SongDifficulty::Endless;
    isOnlineMode_ = song->Difficulty == SongDifficulty::Online;
    track.tempList.clear();
    track.cameraDis = 0.0f;
    reviveOffers = 0;
    revivesTaken = 0;
    runOver = RunOver::None;

    judge.ExitFeverNoAnimation();
    LoadSceneObj(currentSceneIndex_);
    ResetUi();
    if (PlayerLocalData::IsFirstPlay()) {
        if (gameTipsPanel) gameTipsPanel->SetActive(true);
        ShowStartTips(false);
    }
    track.SetNoteList(song, 0);
    SetUpPractice();

    // A battle run starts by itself 3.5 s after set-up. Other runs stay set up but still until
    // something posts GameStart.
    if (isOnlineMode_) {
        if (onlineCountDown)
            if (auto* anim = onlineCountDown->GetComponent<engine::Animator>())
                anim->SetTrigger("Start");
        Invoke(
            [this] {
                GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::GameStart, this,
                                                              false);
            },
            3.5f);
    }
}

void GameManager::ResetUi() {
    if (feverProgressBar) feverProgressBar->SetFillAmount(0.0f);
    if (progressBar) progressBar->SetFillAmount(0.0f);
    if (scoreText) scoreText->SetText("0");
    SetRunInterfaceVisible(true);
    for (int i = 0; i < 3; ++i) judge.SetStarIcon(i, false, false);
    if (battle) battle->SetActive(isOnlineMode_);
    if (isOnlineMode_ && battleUI) battleUI->InitBattleUsers();
    SetNormalModeVisible(!isOnlineMode_);
}

// ---- Start and pause ---------------------------------------------------------------------------

void GameManager::GameStart() {
    // Serves the first start as well as each resume after a pause or a revive, so it has to cope
    // with music that is stopped, paused or already playing.
    ShowStartTips(false);
    judge.SetLineParticles(!judge.IsFever(), judge.IsFever());
    if (music) {
        if (music->isPaused())
            music->UnPause();
        else if (!music->isPlaying())
            music->Play();
    }
    isPlay_ = true;
    isCanRoll = true;
    // The index can already be past the end: a revive steps over the missed tile, so missing tile
    // 199 of 200 leaves jumpIndex at 200. The run then finishes or enters its next pass here,
    // since no landing is left to do it.
    if (jumpIndex < track.TileCount()) {
        JumpNext();
    } else if (isEndlessMode_ && !practice.on) {
        IntoEndless();
    } else {
        GameFinish();
    }
}

void GameManager::GamePause() {
    // jumpIndex and the music position are kept, which is what lets GameStart take the run up
    // again. Clearing isPlay_ also stops the tile building and the fever clock in PerFrameWork.
    if (music) music->Pause();
    isCanRoll = false;
    isPlay_ = false;
    judge.SetLineParticles(false, false);
}

void GameManager::ClickPauseBtn() {
    GamePause();
    ShowStartTips(true);
    // Without this a drag behind the open settings panel would still count as allowed touch. The
    // ResumeTouch event gives it back.
    isCanTouch_ = false;
    ShowPanel(int(UIType::SETTING));
    // The in-run form: restart and home, and closing gives the touch back to the run.
    if (auto* set = UIManager::Instance()->GetPanel<SetPanel>(UIType::SETTING))
        set->SetIsGameing(true);
}

void GameManager::FirstPlayPause() {
    GamePause();
    ShowStartTips(true);
}

// ---- Death, revive, failure
// ----------------------------------------------------------------------

void GameManager::OnDeath() {
    // A death plays out in steps: music, scenery and touch stop at once, the per-frame work 0.3 s
    // later, and after 1 s the run either fails or offers a revive. The pause button is disabled
    // for that second so that no pause can cut in.
    judge.BreakFullCombo();
    SetPauseButtonEnabled(false);
    isCanRoll = false;
    isCanTouch_ = false;
    if (music) music->Pause();
    Invoke([this] { isPlay_ = false; }, 0.3f);
    Invoke(
        [this] {
            const bool daily = currentSong_ && currentSong_->isDailySong;
            // Battle, daily and practice runs fail at the first miss. In other runs the first miss
            // opens the revive panel and the second fails, as RebornLimit is 1.
            if (isOnlineMode_ || daily || practice.on) {
                GameFail();
            } else if (rebornTimes > 0) {
                // The revive is used up when it is offered, whether or not the player accepts it.
                rebornTimes -= 1;
                SetNormalModeVisible(false);
                ++reviveOffers;
                ShowPanel(int(UIType::REVIVE));
            } else {
                GameFail();
            }
            SetPauseButtonEnabled(true);
        },
        1.0f);
}

void GameManager::OnResurrect(bool revive) {
    // Declining the offer ends the run just as a miss without a revive would.
    if (!revive) {
        GameFail();
        return;
    }
    ++revivesTaken;
    SetNormalModeVisible(true);
    // Brings each tile back to the centre line and stops its sideways state, so the ball can be
    // set down at x = 0 and the camera centred to match.
    for (Block* b : track.normalBlocks) {
        engine::Vec3 p = b->transform().localPosition();
        p.x = 0.0f;
        b->transform().SetLocalPosition(p);
        b->BrokenIndex = 0;
        b->Speed = 0.0f;
    }
    // Fake tiles are destroyed whether in use or pooled, and both lists are emptied so that no
    // pointer to a destroyed tile is kept.
    for (Block* f : track.fakeBlockList)
        if (f->IsAlive()) engine::Destroy(f->gameObject());
    for (Block* f : track.fakeBlockPool)
        if (f->IsAlive()) engine::Destroy(f->gameObject());
    track.fakeBlockList.clear();
    track.fakeBlockPool.clear();
    isCanTouch_ = true;
    ShowStartTips(true);
    if (jumpIndex >= int(track.normalBlocks.size())) return;
    Block* missed = track.normalBlocks[size_t(jumpIndex)];
    // The missed tile is stepped over and never reaches JumpEnd, so its star is credited here.
    if (missed->Type == NoteType::Star) {
        missed->SetStarActive(false);
        judge.AddStar();
    }
    if (ball) {
        const engine::Vec3 at = missed->transform().localPosition();
        ball->transform().SetLocalPosition(
            engine::Vec3(at.x, track.noteInitialPos.y + 0.25f, at.z));
        ball->BallResurrect();
    }
    if (bgCamera) {
        engine::Vec3 p = bgCamera->transform().position();
        p.x = 0.0f;
        bgCamera->transform().SetPosition(p);
    }
    // Note times are in milliseconds and SetTime takes seconds. A miss at tile 10 sets the music
    // to note 7's time, so 4200 becomes 4.2 s. Tile 7 is recycled here because the landing that
    // would have done it did not happen. Below tile 3 the music stays where it paused.
    if (jumpIndex > 2) {
        if (music) music->SetTime(double(track.noteList[size_t(jumpIndex - 3)].Time) / 1000.0);
        track.RecycleTile(track.normalBlocks[size_t(jumpIndex - 3)]);
    }
    // The missed tile counts as passed but not as landed on, so judge.landings is left alone. The
    // run is still paused; GameStart sends the ball to this next tile.
    jumpIndex += 1;
}

void GameManager::GameFail() {
    // ClearNote is given the pass count, so it has to run before the count goes back to 0.
    // passesBegun keeps the number for the results.
    track.ClearNote(endlessLoopCount);
    judge.CloseFeverParticle();
    SetRunInterfaceVisible(false);
    endlessLoopCount = 0;
    GamePause();
    isCanTouch_ = false;
    // Set before the panel opens, so a Result() read from there on already says "failed".
    runOver = RunOver::Failed;
    ShowPanel(int(ResultsPanel()));
}

// ---- Finish ------------------------------------------------------------------------------------

void GameManager::GameFinish() {
    // Landings and touch end at once, while isCanRoll stays on so the scenery keeps moving during
    // the ball's last flight. That flight takes 1 s and the results follow 2 s later, about 3 s in
    // all.
    isPlay_ = false;
    isCanTouch_ = false;
    if (!ball) return;
    if (ball->meshType == BallType::KID) ball->KidFinish();
    engine::Transform& tr = ball->transform();
    const engine::Vec3 at = tr.localPosition();
    // The target is centred and 10 units further on: a ball at z = 300 flies to z = 310.
    engine::DOLocalMove(tr, engine::Vec3(0.0f, track.noteInitialPos.y + 1.3f, at.z + 10.0f), 1.0f)
        ->SetEase(engine::Ease::Flash)
        ->OnComplete([this] {
            isCanRoll = false;
            if (ball) ball->gameObject()->SetActive(false);
            if (EffectManager* fx = EffectManager::Instance()) fx->PlayClearEffect();
            AudioManager::Instance()->PlaySound(MusicName::complete);
            if (judge.IsFullCombo()) AudioManager::Instance()->PlaySound(MusicName::fullCombo);
            // The fade lasts 0.5 s and so is over well before the music is stopped in the step
            // below.
            if (music) {
                engine::AudioSource* src = music;
                engine::DOVolume([src] { return src->volume(); },
                                 [src](float v) { src->SetVolume(v); }, 0.0f, 0.5f, src, src);
            }
            Invoke(
                [this] {
                    if (music) music->Stop();
                    judge.CloseFeverParticle();
                    SetRunInterfaceVisible(false);
                    endlessLoopCount = 0;
                    track.ClearNote(endlessLoopCount);
                    runOver = RunOver::Finished;
                    // A practice loop goes round again, a moment after the part is over
                    // (which the results' watchers see, as at any run's end).
                    if (practice.HasLoop()) {
                        // A looped practice part skips the results panel and is set up again half
                        // a second later.
                        Invoke([this] { PracticeLoopAgain(); }, 0.5f);
                        return;
                    }
                    ShowPanel(int(ResultsPanel()));
                },
                2.0f);
        });
}

// ---- Endless continuation
// -------------------------------------------------------------------------

void GameManager::IntoEndless() {
    // Stays false through the gap until the song plays again.
    isMusicReset = false;
    if (music) {
        engine::AudioSource* src = music;
        engine::DOVolume([src] { return src->volume(); }, [src](float v) { src->SetVolume(v); },
                         0.0f, 0.5f, src, src);
        // Runs after the 0.5 s fade has ended, so the stop is not heard. By then songSpeed has
        // been raised below, so the pitch is the new pass's.
        Invoke(
            [this] {
                if (!music) return;
                music->Stop();
                music->SetTime(0.0);
                music->SetPitch(songSpeed);
            },
            1.0f);
    }
    SetPauseButtonVisible(false);
    // The level's notes are copied on the first pass only, before anything is appended. Each pass
    // then adds one level's worth: 200 notes become 400, then 600. Copying every time would double
    // the list instead.
    if (endlessLoopCount == 0) track.tempList = track.noteList;
    endlessLoopCount += 1;
    passesBegun = std::max(passesBegun, endlessLoopCount);
    // The step grows with the pass: from 1.0 the speed goes to 1.125, then 1.375, then 1.75.
    songSpeed += 0.125f * float(endlessLoopCount);
    track.noteList.insert(track.noteList.end(), track.tempList.begin(), track.tempList.end());

    // JumpEnd looks for this flag at the next landing and divides the factor out again, so the two
    // must change together.
    isIntoEnd = true;
    gameSpeed_ *= intoEndlessUpSpeed;
    if (ball) ball->Init(gameSpeed_, ballSkinId);
    const float rigZ = bgCamera ? bgCamera->transform().position().z : 0.0f;
    // The next pass's tiles lie where the ball will be when its song comes round again: taken
    // from the ball itself, which has just landed, so no drift of the scenery carries over.
    const float fromZ = ball ? ball->transform().localPosition().z - track.noteInitialPos.z : rigZ;
    // The gap is seven seconds of travel at the new speed. With tempGameSpeed 8 and songSpeed
    // 1.125 that is 63 units beyond the ball's distance from the start. songSpeed must already be
    // raised.
    track.cameraDis = fromZ + track.tempGameSpeed * songSpeed * 7.0f;

    // The callbacks keep their own copy of the pass number, because endlessLoopCount may have
    // changed by the time they run.
    const int pass = endlessLoopCount;
    const double restartDue = engine::Time::timeAsDouble() + 7.0 / double(intoEndlessUpSpeed);
    Invoke(
        [this, pass, restartDue] {
            if (pass == 1)
                for (int i = 0; i < 3; ++i) judge.SetStarIcon(i, true, false);
            isMusicReset = true;
            if (music) {
                // The song starts at the end of this frame, which the music clock counts from
                // the frame's beginning; the ball, which flew the whole frame, goes on by what
                // lies between the due time and that beginning.
                const double frameStart =
                    engine::Time::timeAsDouble() - engine::Time::deltaTimeAsDouble();
                // For example, with the time now 100.006 and a frame of 0.008 s, the frame began
                // at 99.998; a restart due at 100.000 adds 0.002 s to the jump. The lower bound of
                // 0 keeps the ball from being set back.
                if (ball && ball->isJump) ball->passTime += std::max(0.0, restartDue - frameStart);
                music->Play();
                engine::AudioSource* src = music;
                engine::DOVolume([src] { return src->volume(); },
                                 [src](float v) { src->SetVolume(v); }, 1.0f, 0.5f, src, src);
            }
            SetPauseButtonVisible(true);
        },
        7.0f / intoEndlessUpSpeed);
    // The banner appears one second before the song returns and lasts 3 s, so it is still up for
    // the first 2 s of the new pass.
    Invoke([this, pass] { ShowEndlessBanner(pass); }, 7.0f / intoEndlessUpSpeed - 1.0f);

    // Fifteen coins fill the gap, 0.3 s of travel apart. At 9 units per second they lie 2.7 units
    // apart, the last 37.8 beyond the first, which is 4.2 s of the 7 s gap.
    for (int i = 0; i < 15; ++i) {
        static const float xs[] = {0.0f, -0.3f, 0.3f};
        // The upper bound must stay excluded, as xs has only the indices 0 to 2.
        const float x = xs[engine::Random::Range(0, 3)];
        track.CreateExtraCoin(engine::Vec3(
            x, 0.2f, rigZ + 15.0f + track.tempGameSpeed * songSpeed * float(i) * 0.3f));
    }

    // The track's step has to run before JumpNext, which does nothing while there is no tile at
    // jumpIndex.
    PerFrameWork();
    JumpNext();
}

void GameManager::ShowEndlessBanner(int pass) {
    if (!gameCanvas || !gameAssets || gameAssets->endlessSpeed.empty()) return;
    engine::GameObject* banner = engine::ui::LoadLayout(gameAssets->endlessSpeed, gameCanvas);
    if (engine::GameObject* t = banner->Find("Endless/Text"))
        if (auto* text = t->GetComponent<engine::ui::Text>()) text->SetText(std::to_string(pass));
    // The banner is left to remove itself, so nothing has to keep a pointer to it.
    engine::Destroy(banner, 3.0f);
}

// ---- Restart and menu --------------------------------------------------------------------------

void GameManager::OnRestart() {
    // Clears the old track first; the rest of the restart is an ordinary set-up.
    track.ClearNote(endlessLoopCount);
    // Played again as it was: a practice run stays one, unless the practice panel has just
    // asked for other settings.
    if (!PracticeRequest::Pending().on) PracticeRequest::Set(practice);
    // Posting the event leads back to GamePlaySetup through this controller's own listener, with
    // the same song, clip and scene. The old recording, if still open, ends there.
    GamePlayEventBus::Instance().PostNotification(
        MainSceneEvent::GamePlay, this,
        GamePlayEventPayload(currentSong_, music ? music->clip() : currentClip,
                             currentSceneIndex_));
}

void GameManager::OnOverGame() {
    // The recording ends first, while the track and the music clip are still in place.
    EndReplay("quit");
    judge.CloseFeverParticle();
    track.ClearNote(endlessLoopCount);
    RecycleAudio();
}

void GameManager::RecycleAudio() {
    // Both the source and this controller let go of the clip, so neither keeps the audio in memory
    // after the run.
    if (music) music->SetClip(nullptr);
    currentClip.reset();
}

void GameManager::OnReScene() {
    // Puts the camera back at its starting point before the menu scenery is loaded; otherwise it
    // would stay as far along the track as the run had taken it.
    if (bgCamera) bgCamera->transform().SetPosition(engine::Vec3(0.0f, 1.0f, 0.0f));
    SetRunInterfaceVisible(false);
    // Picks one of the scenes 4 to 7, both ends included.
    LoadSceneObj(engine::Random::RangeInclusive(4, 7));
    Invoke([this] { isCanRoll = true; }, 0.1f);
}

// ---- Scenery
// -------------------------------------------------------------------------------------

void GameManager::BackgroundRoll() {
    // The run's canvas tells a run from the menus. In a run the scenery moves at the ball's pace,
    // 6.5 x 1.125 = 7.3125 units a second for instance; in the menus at a fixed 6.
    const bool running = gameCanvas && gameCanvas->activeSelf();
    const float v = running ? gameSpeed_ * songSpeed : 6.0f;
    const float step = v * engine::Time::deltaTime();
    if (bgCamera) {
        engine::Vec3 p = bgCamera->transform().position();
        // The camera follows a fifth of the ball's sideways movement: a ball at x = 1.5 puts it at
        // 0.3.
        if (ball) p.x = 0.2f * ball->transform().position().x;
        p.z += step;
        bgCamera->transform().SetPosition(p);
        // The ground and the line effects (which stream towards the camera) travel with it.
        for (engine::GameObject* go : {ground, sceneParticle})
            if (go) {
                // The same step is added as for the camera, so the distance between them stays
                // constant.
                engine::Vec3 g = go->transform().position();
                g.z += step;
                go->transform().SetPosition(g);
            }
        // Two pieces leapfrog to make endless scenery. With a spacing of 100, reaching z = 100
        // moves partOne to 100 beyond partTwo, and the next move comes at z = 200. The swap keeps
        // partOne the rear piece. A spacing of 0 is ruled out because the condition would then
        // hold in every frame from z = 0 on.
        if (partOne && partTwo && partSpacing > 0.0f && p.z >= partSpacing * float(partIndex)) {
            engine::Vec3 q = partTwo->transform().position();
            q.z += partSpacing;
            partOne->transform().SetPosition(q);
            partIndex += 1;
            std::swap(partOne, partTwo);
        }
    }
}

// ---- Interface helpers
// -----------------------------------------------------------------------------

void GameManager::ShowStartTips(bool show) {
    if (startTips) startTips->SetActive(show);
}

void GameManager::SetRunInterfaceVisible(bool visible) {
    if (gameCanvas) gameCanvas->SetActive(visible);
}

void GameManager::SetNormalModeVisible(bool visible) {
    for (engine::GameObject* go : NormlModeUI)
        if (go) go->SetActive(visible);
}

void GameManager::SetPauseButtonEnabled(bool enabled) {
    // The button stays on screen but takes no presses, whereas SetPauseButtonVisible removes it
    // altogether.
    if (pauseButton) pauseButton->SetInteractable(enabled);
}

void GameManager::SetPauseButtonVisible(bool visible) {
    if (pauseButton) pauseButton->gameObject()->SetActive(visible);
}

void GameManager::ShowPanel(int uiType) {
    // Noted before the panel opens, so it already names the new panel while that panel is being
    // shown.
    lastPanel = uiType;
    UIManager::Instance()->ShowPanel(UIType(uiType), true);
    if (UIType(uiType) == UIType::PRACTICE) ShowPracticeOver();
}

}  // namespace tavorix
