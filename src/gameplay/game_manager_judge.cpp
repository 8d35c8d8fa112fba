// Landings: judging, score, stars and crowns, the progress bar, and fever.
#include <cstdio>

#include "data/music_name.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "gameplay/ball.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "player/audio_manager.h"
#include "player/player_local_data.h"
#include "services/platform_tool.h"

namespace tavorix {
namespace {

constexpr float kEffectLife = 2.0f;  // seconds a pooled landing effect plays before it returns

// Hands out a pooled effect, oldest first, already active; with none left it builds one from the
// template. The parent matters just for a new copy, since a reused one keeps the parent it has.
// The result is null when the pool gives nothing and there is no template, so callers check it.
engine::GameObject* TakeEffect(std::deque<engine::GameObject*>& pool, const TemplatePtr& tpl,
                               engine::GameObject* parent) {
    // Pooled objects can be destroyed while they wait, so dead entries are popped and dropped
    // until a live one turns up.
    while (!pool.empty()) {
        engine::GameObject* go = pool.front();
        pool.pop_front();
        if (go->IsAlive()) {
            go->SetActive(true);
            return go;
        }
    }
    return tpl ? tpl->Instantiate(parent) : nullptr;
}

// An effect with a particle system on its root is started there; otherwise each system found below
// the root is started by itself.
void PlayAll(engine::GameObject* go) {
    if (auto* ps = go->GetComponent<engine::ParticleSystem>()) {
        ps->Play(true);
        return;
    }
    go->ForEachComponentInChildren<engine::ParticleSystem>(
        [](engine::ParticleSystem* ps) { ps->Play(false); }, true);
}

// "1,234,567": the score as the run shows it.
std::string ThousandsSeparated(int value) {
    // Widening to 64 bits before negating keeps the lowest int from overflowing. The digits are
    // built without a sign, which is put back at the end, so it never counts as a digit.
    std::string digits = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three. For
        // 1234567 that is at i = 1 (six left) and i = 4 (three left); the i > 0 test stops 123
        // from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

}  // namespace

const std::array<engine::Vec4, 9> GameManager::noteColorArr = {{
    {0.05f, 0.74f, 0.95f, 1.0f},
    {0.99f, 0.66f, 0.0f, 1.0f},
    {0.94f, 0.24f, 0.66f, 1.0f},
    {0.24f, 0.47f, 0.96f, 1.0f},
    {1.0f, 0.47f, 0.15f, 1.0f},
    {0.07f, 0.87f, 0.54f, 1.0f},
    {0.35f, 0.49f, 1.0f, 1.0f},
    {1.0f, 0.36f, 0.64f, 1.0f},
    {1.0f, 0.84f, 0.24f, 1.0f},
}};

const std::array<engine::Vec4, 9> GameManager::colourBlindColorArr = {{
    {0.0f, 0.35f, 0.75f, 1.0f},
    {0.95f, 0.55f, 0.05f, 1.0f},
    {1.0f, 0.95f, 0.55f, 1.0f},
    {0.05f, 0.25f, 0.75f, 1.0f},
    {0.95f, 0.55f, 0.0f, 1.0f},
    {0.98f, 0.95f, 0.50f, 1.0f},
    {0.05f, 0.38f, 0.72f, 1.0f},
    {0.98f, 0.55f, 0.12f, 1.0f},
    {1.0f, 0.98f, 0.72f, 1.0f},
}};

// Aims the ball at the tile jumpIndex names. It does nothing without a ball or past the last
// spawned tile, so JumpEnd must advance jumpIndex before calling it.
void GameManager::JumpNext() {
    if (ball && jumpIndex < int(normalBlocks.size())) ball->JumpTo(normalBlocks[size_t(jumpIndex)]);
}

// Settles one landing on obj: effects first, then counters, fever energy and score, then the step
// to the next tile. A result of 1 is the lesser hit, scored from the Cool table; any other value
// counts as perfect. A null tile is ignored and leaves jumpIndex where it is.
void GameManager::JumpEnd(Block* obj, int result) {
    if (!obj) return;
    if (obj->IsChangeColorBlock) {
        // The colour tables are read as groups of three: a tile with BallColor 1 in group 2 gives
        // entry 1 + 3 * 2 = 7.
        const int i = int(obj->BallColor) + 3 * currentGroupIndex;
        SetBallColor(i, currentBallTextureGroup[size_t(currentColor)]);
    }

    engine::Transform& tileTr = obj->transform();
    // The position is copied before the tile starts to sink, so the effects below are placed from
    // its resting height and not from wherever the tween has got to.
    const engine::Vec3 at = tileTr.localPosition();
    engine::DOLocalMoveY(tileTr, at.y - 0.2f, 0.1f);
    const engine::Vec3 fxPos(at.x, at.y - 0.1f, at.z);

    if (obj->IsChangeColorBlock) {
        if (result == 1)
            obj->PlayLongTapEffectGood();
        else
            obj->PlayLongTapEffect();
    } else if (obj->Type == NoteType::Star) {
        AudioManager::Instance()->PlaySound(MusicName::getStar);
        AddStar();
        obj->SetStarActive(false);
        if (EffectManager* fx = EffectManager::Instance())
            fx->PlayStarEffect(obj->transform().position());
    } else {
        auto& pool = isFever_ ? tapFeverPool : tapPool;
        engine::GameObject* tap = TakeEffect(
            pool, isFever_ ? gameAssets->tapFeverSystem : gameAssets->tapSystem, noteVector);
        if (tap) {
            tap->transform().SetLocalPosition(fxPos);
            engine::GameObject* good = tap->Find("good");
            if (result == 1 && !isFever_ && good) {
                if (auto* ps = good->GetComponent<engine::ParticleSystem>()) ps->Play(true);
            } else {
                PlayAll(tap);
            }
            // The fever flag is captured by value because fever may start or end within the
            // effect's life; the copy must go back to the pool of its own kind. The object may
            // also be gone by then, hence the IsAlive test.
            Invoke(
                [this, tap, fever = isFever_] {
                    if (!tap->IsAlive()) return;
                    tap->SetActive(false);
                    (fever ? tapFeverPool : tapPool).push_back(tap);
                },
                kEffectLife);
        }
    }

    // In fever, ordinary and star tiles break into a coin and are hidden, while colour-change
    // tiles stay. The GetCoin notice goes out even when no coin effect could be made, so the
    // reward doesn't depend on the visuals.
    if (isFever_ && !obj->IsChangeColorBlock) {
        if (engine::GameObject* coin = TakeEffect(coinPool, gameAssets->coinTemplate, noteVector)) {
            coin->transform().SetLocalPosition(engine::Vec3(at.x, at.y + 0.4f, at.z));
            if (auto* anim = coin->GetComponentInChildren<engine::Animator>(true))
                anim->Play("get_coins");
            Invoke(
                [this, coin] {
                    if (!coin->IsAlive()) return;
                    coin->SetActive(false);
                    coinPool.push_back(coin);
                },
                kEffectLife);
        }
        GameSceneBus::Instance().PostNotification(GameSceneEvent::GetCoin, this);
        if (engine::GameObject* stone = TakeEffect(brokenPool, brokenTemplate, noteVector)) {
            PlayAll(stone);
            stone->transform().SetLocalScale(engine::Vec3(0.7f));
            stone->transform().SetLocalPosition(fxPos);
            if (auto* anim = stone->GetComponentInChildren<engine::Animator>(true)) {
                anim->speed = 0.7f;
                anim->Play("break_Stone");
            }
            Invoke(
                [this, stone] {
                    if (!stone->IsAlive()) return;
                    stone->SetActive(false);
                    brokenPool.push_back(stone);
                },
                kEffectLife);
        }
        obj->gameObject()->SetActive(false);
    }

    const ScoreConfig* table = &ScoreConfig::Perfect;
    // This comes after the effects on purpose of order: the perfect landing that fills the gauge
    // turns fever on here, so its own tap effect is still the normal one and it breaks no tile.
    if (result == 1) {
        ++plainCount;
        isFullCombo_ = false;
        table = &ScoreConfig::Cool;
    } else {
        ++perfectCount;
        AddFeverEnergy(1);
    }
    AddScore((*table)[obj->Type]);

    if (EffectManager* fx = EffectManager::Instance()) fx->PlayComboEffect(result);
    // Fever makes the buzz half as long again, so a setting of 40 gives 60. The landing that
    // starts fever already gets the longer one, as AddFeverEnergy has run by now.
    Vibrate(int(float(PlayerLocalData::Vibration()) * (isFever_ ? 1.5f : 1.0f)));

    // Listeners are told before the old tile is recycled and before jumpIndex moves, so during
    // this call jumpIndex still names the landed tile.
    BlockTriggerBus::Instance().PostNotification(GameSceneEvent::NoteTrigger, this, obj);

    // Tiles are recycled three landings late: landing on tile 5 recycles tile 2 and leaves 3, 4
    // and 5 in place.
    if (jumpIndex > 2) RecycleTile(normalBlocks[size_t(jumpIndex - 3)]);
    // The division is applied on one landing and the flag is then cleared, so the speed can't be
    // scaled down twice. The ball must get the new speed before JumpNext starts its next jump.
    if (isIntoEnd) {
        gameSpeed_ /= intoEndlessUpSpeed;
        if (ball) ball->InitSpeedOnly(gameSpeed_);
        isIntoEnd = false;
    }
    ++jumpIndex;
    ++landings;
    // When the tiles run out, an endless run goes on to its next pass and any other run finishes.
    if (jumpIndex < TileCount()) {
        JumpNext();
    } else if (isEndlessMode_) {
        IntoEndless();
    } else {
        GameFinish();
    }
}

void GameManager::Vibrate(int milliseconds) {
    lastVibrationMs = milliseconds;
    VintrelTools::PlatformTool::Vibrate(milliseconds);
}

void GameManager::AddScore(int num) {
    score_ += num;
    if (isOnlineMode_ && battleUI) battleUI->UserListSort();
    if (scoreText) {
        scoreText->SetText(ThousandsSeparated(score_));
        engine::Transform& tr = scoreText->transform();
        // Landings can come faster than the 0.1 second pop lasts. Killing the running tween first
        // keeps two of them from pulling at the same scale.
        engine::Tweens::Kill(&tr);
        engine::Transform* trp = &tr;
        engine::DOScale(tr, 1.2f, 0.05f)->OnComplete([trp] { engine::DOScale(*trp, 1.0f, 0.05f); });
    }
}

// star_ is read before it is raised, so it serves as the zero-based number of the star being
// taken. In the first pass it picks the icon to light. In endless passes 1 to 3 the third star of
// a set earns a crown: with star_ at 5 in pass 1, the sixth star lights crown icon 0.
void GameManager::AddStar() {
    if (endlessLoopCount == 0) {
        if (star_ <= 2) SetStarIcon(star_, false, true);
    } else if (endlessLoopCount <= 3) {
        if (star_ % 3 == 2) {
            crown_ += 1;
            SetStarIcon(endlessLoopCount - 1, true, true);
        }
    }
    star_ += 1;
    // The battle cards count stars with it: an opponent's drop-out risk starts after its stars.
    GameSceneBus::Instance().PostNotification(GameSceneEvent::AddStar, this);
    // Every third star leaves the scene colour alone; the others choose it by parity, so stars 1,
    // 2, 4 and 5 ask for 1, 0, 0 and 1.
    if (star_ % 3 != 0)
        if (EffectManager* fx = EffectManager::Instance())
            fx->SwitchSceneColor(star_ % 2 == 1 ? 1 : 0);
}

// The index must lie within starImages, as it is used before any check. A missing image or asset
// bundle makes the call do nothing.
void GameManager::SetStarIcon(int index, bool crown, bool bright) {
    engine::ui::Image* img = starImages[size_t(index)];
    if (!img || !gameAssets) return;
    const std::string& sprite =
        crown ? (bright ? gameAssets->crownBrightSprite : gameAssets->crownDarkSprite)
              : (bright ? gameAssets->starBrightSprite : gameAssets->starDarkSprite);
    img->SetSprite(sprite);
    if (bright) img->SetNativeSize();
}

void GameManager::AddExtraBonusCoin() {
    AudioManager::Instance()->PlaySound(MusicName::brokeCoin);
    extraCoinNum_ += 1;
}

void GameManager::RefreshProgress() {
    if (!progressBar || !currentSong_) return;
    const double ms = SongTimeMs();
    if (endlessLoopCount == 0) {
        // The first pass fills the bar over the song's played section, and a section of zero or
        // negative length leaves the bar as it is.
        const int length = currentSong_->EndTime - currentSong_->StartTime;
        if (length > 0) progressBar->SetFillAmount(float(ms / double(length)));
    } else if (endlessLoopCount <= 3 && isMusicReset && songTime > 0) {
        // Endless passes 1 to 3 share one bar, a third each. With songTime 60000, pass 2 at 30000
        // ms gives (30000 + 60000) / 180000 = 0.5. Later passes don't touch it.
        progressBar->SetFillAmount(
            float((ms + double(songTime) * (endlessLoopCount - 1)) / (3.0 * double(songTime))));
    }
}

// ---- Fever ------------------------------------------------------------------------------------

void GameManager::AddFeverEnergy(int num) {
    // In fever the gauge shows the time left, written by FeverTimerStep, so energy isn't collected
    // until fever ends.
    if (isFever_) return;
    feverEnergy += num;
    if (feverParticle)
        if (auto* ps = feverParticle->GetComponent<engine::ParticleSystem>())
            if (!ps->isPlaying()) ps->Play();
    if (feverProgressBar)
        feverProgressBar->SetFillAmount(float(feverEnergy) / float(feverEnergyLimit));
    if (feverEnergy < feverEnergyLimit) return;

    // Energy restarts from zero, and any amount above the limit is dropped rather than carried
    // over.
    feverEnergy = 0;
    feverTime = feverDurationTime;
    isFever_ = true;
    ++feverCount;
    AudioManager::Instance()->PlaySound(MusicName::fever);
    if (EffectManager* fx = EffectManager::Instance()) fx->FeverSwitch(true);
    if (ball) ball->BallPlayFever(true);
    SetLineParticles(false, true);
    if (mainCamera) {
        engine::Camera* cam = mainCamera;
        engine::DOFieldOfView([cam] { return cam->fieldOfView; },
                              [cam](float v) { cam->fieldOfView = v; }, feverFOV, 1.5f, cam, cam);
    }
    if (bgCamera)
        engine::DOLocalRotate(bgCamera->transform(), engine::Vec3(13.0f, 0.0f, 0.0f), 1.5f);
    SetFeverImages(1);
    for (auto* ps : collectParticle)
        if (ps) {
            ps->looping = true;
            ps->Play();
        }
}

// Drains the same bar that energy filled: with 2 of 8 seconds left it stands at 0.25. Reaching
// zero ends fever through the animated exit.
void GameManager::FeverTimerStep(float dt) {
    feverTime -= dt;
    if (feverProgressBar) feverProgressBar->SetFillAmount(feverTime / feverDurationTime);
    if (feverTime <= 0.0f) ExitFever();
}

void GameManager::ExitFever() {
    if (!isFever_) return;
    isFever_ = false;
    if (ball) ball->BallPlayFever(false);
    SetLineParticles(true, false);
    if (mainCamera) {
        engine::Camera* cam = mainCamera;
        // The widening started on entry may still be running if fever ends early; it has to stop
        // before the way back begins, or both would write the field of view.
        engine::Tweens::Kill(cam);
        engine::DOFieldOfView([cam] { return cam->fieldOfView; },
                              [cam](float v) { cam->fieldOfView = v; }, normalFOV, 1.5f, cam, cam);
    }
    if (bgCamera) {
        engine::Tweens::Kill(&bgCamera->transform());
        engine::DOLocalRotate(bgCamera->transform(), engine::Vec3(10.0f, 0.0f, 0.0f), 1.5f);
    }
    CloseFeverParticle();
    if (EffectManager* fx = EffectManager::Instance()) fx->FeverSwitch(false);
}

// Ends fever at once: running camera tweens are killed, then the normal view angle and 10 degree
// tilt are set directly. Killing comes first, since a live tween would overwrite them.
void GameManager::ExitFeverNoAnimation() {
    if (!isFever_) return;
    isFever_ = false;
    if (mainCamera) {
        engine::Tweens::Kill(mainCamera);
        mainCamera->fieldOfView = normalFOV;
    }
    if (bgCamera) {
        engine::Tweens::Kill(&bgCamera->transform());
        bgCamera->transform().SetLocalEulerAngles(engine::Vec3(10.0f, 0.0f, 0.0f));
    }
    CloseFeverParticle();
}

void GameManager::CloseFeverParticle() {
    if (feverLineParticle) feverLineParticle->Stop();
    SetFeverImages(0);
    // Clearing the loop flag lets the sparkles finish their current cycle instead of cutting them
    // off.
    for (auto* ps : collectParticle)
        if (ps) ps->looping = false;
}

// Entry 0 is the normal look and entry 1 the fever look; no other value is valid.
void GameManager::SetFeverImages(int entry) {
    if (!gameAssets) return;
    const FeverImageSet& set = gameAssets->feverImages[size_t(entry)];
    if (feverParticle)
        if (auto* bg = feverParticle->GetComponent<engine::ui::Image>()) bg->SetSprite(set.bg);
    if (feverProgressBar) feverProgressBar->SetSprite(set.progressBar);
    for (auto* img : feverCollect)
        if (img) img->SetSprite(set.collect);
}

// The two line effects are switched separately, and either may be null when the theme has none.
void GameManager::SetLineParticles(bool normal, bool fever) {
    if (lineParticle) {
        if (normal)
            lineParticle->Play();
        else
            lineParticle->Stop();
    }
    if (feverLineParticle) {
        if (fever)
            feverLineParticle->Play();
        else
            feverLineParticle->Stop();
    }
}

}  // namespace tavorix
