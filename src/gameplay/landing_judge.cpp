// The landing judge (see landing_judge.h).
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
#include "gameplay/landing_judge.h"
#include "player/audio_manager.h"
#include "player/player_local_data.h"
#include "services/platform_tool.h"

namespace tavorix {
namespace {

constexpr float kEffectLife = 2.0f;  // seconds a pooled landing effect plays before it returns

// The pool may hold objects destroyed since they were returned, so dead entries are dropped until
// a live one turns up. The parent matters only for a new instance; a pooled one is not moved to
// it. The result is null when the pool runs dry and there is no template, so callers test it.
engine::GameObject* TakeEffect(engine::FifoQueue<engine::GameObject*>& pool, const TemplatePtr& tpl,
                               engine::GameObject* parent) {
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

// A particle system on the object itself is started with one call; without one, each system found
// below it is started separately.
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
    // Widened to 64 bits before the sign is flipped, because negating the smallest int would
    // overflow.
    std::string digits = std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, this one included, are a multiple of
        // three: for 1234567 that is at i = 1 (six left) and i = 4 (three left). The i > 0 test
        // keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

}  // namespace

// Only the numbers change here: the score text, the icons and the progress bars keep what they
// show until something redraws them. The effect pools are kept as well, so their objects serve the
// next run.
void LandingJudge::Reset() {
    feverEnergy = 0;
    extraCoinNum_ = 0;
    star_ = 0;
    crown_ = 0;
    score_ = 0;
    combo_ = 0;
    isFullCombo_ = true;
    landings = perfectCount = plainCount = feverCount = 0;
}

// A result of 1 is plain and any other value counts as perfect. The effects come before the fever
// energy, so the perfect landing that fills the meter still shows the ordinary tap and breaks no
// tile, while its vibration, computed last, already has the fever strength.
void LandingJudge::Land(Block* obj, int result) {
    if (obj->IsChangeColorBlock) {
        // Ball colours are numbered in groups of three: colour 2 in group 1 gives 2 + 3 * 1 = 5.
        const int i = int(obj->BallColor) + 3 * run_.track.currentGroupIndex;
        run_.SetBallColor(i, run_.track.currentBallTextureGroup[size_t(run_.track.currentColor)]);
    }

    engine::Transform& tileTr = obj->transform();
    // The position is copied before the tile starts to sink, so the effects below are placed from
    // its resting height and not from wherever the tween has got to.
    const engine::Vec3 at = tileTr.localPosition();
    engine::DOLocalMoveY(tileTr, at.y - 0.2f, 0.1f);
    const engine::Vec3 fxPos(at.x, at.y - 0.1f, at.z);

    // The colour change is tested first, so such a tile gets the long-tap effect whatever its
    // Type.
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
            pool, isFever_ ? run_.gameAssets->tapFeverSystem : run_.gameAssets->tapSystem,
            run_.track.noteVector);
        if (tap) {
            tap->transform().SetLocalPosition(fxPos);
            engine::GameObject* good = tap->Find("good");
            // A plain landing outside fever plays only the "good" child; if the template has no
            // such child, the whole effect plays instead.
            if (result == 1 && !isFever_ && good) {
                if (auto* ps = good->GetComponent<engine::ParticleSystem>()) ps->Play(true);
            } else {
                PlayAll(tap);
            }
            // The fever flag is captured by value: fever may begin or end during the two seconds
            // the effect plays, and the object must go back to the pool of its own kind.
            run_.Invoke(
                [this, tap, fever = isFever_] {
                    // The object may have been destroyed while the call was waiting, in which case
                    // it must not enter the pool again.
                    if (!tap->IsAlive()) return;
                    tap->SetActive(false);
                    (fever ? tapFeverPool : tapPool).push_back(tap);
                },
                kEffectLife);
        }
    }

    // In fever a tile breaks: a coin pops up, the stone effect takes the tile's place and the tile
    // is hidden. Colour-change tiles are left standing.
    if (isFever_ && !obj->IsChangeColorBlock) {
        if (engine::GameObject* coin =
                TakeEffect(coinPool, run_.gameAssets->coinTemplate, run_.track.noteVector)) {
            coin->transform().SetLocalPosition(engine::Vec3(at.x, at.y + 0.4f, at.z));
            if (auto* anim = coin->GetComponentInChildren<engine::Animator>(true))
                anim->Play("get_coins");
            run_.Invoke(
                [this, coin] {
                    if (!coin->IsAlive()) return;
                    coin->SetActive(false);
                    coinPool.push_back(coin);
                },
                kEffectLife);
        }
        // Posted even if no coin object could be made, so listeners do not depend on the visual.
        GameSceneBus::Instance().PostNotification(GameSceneEvent::GetCoin, &run_);
        if (engine::GameObject* stone =
                TakeEffect(brokenPool, run_.brokenTemplate, run_.track.noteVector)) {
            PlayAll(stone);
            stone->transform().SetLocalScale(engine::Vec3(0.7f));
            stone->transform().SetLocalPosition(fxPos);
            if (auto* anim = stone->GetComponentInChildren<engine::Animator>(true)) {
                anim->speed = 0.7f;
                anim->Play("break_Stone");
            }
            run_.Invoke(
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
    if (result == 1) {
        ++plainCount;
        isFullCombo_ = false;
        table = &ScoreConfig::Cool;
    } else {
        ++perfectCount;
        // During fever this call does nothing, so perfect landings then bring score but no energy.
        AddFeverEnergy(1);
    }
    AddScore((*table)[obj->Type]);

    if (EffectManager* fx = EffectManager::Instance()) fx->PlayComboEffect(result);
    // The product is cut to whole milliseconds: a setting of 25 gives 37 in fever, and 0 stays 0.
    Vibrate(int(float(PlayerLocalData::Vibration()) * (isFever_ ? 1.5f : 1.0f)));
}

void LandingJudge::Vibrate(int milliseconds) {
    lastVibrationMs = milliseconds;
    VintrelTools::PlatformTool::Vibrate(milliseconds);
}

void LandingJudge::AddScore(int num) {
    score_ += num;
    // Sorted after the score has been raised, so the list is ordered by the new value.
    if (run_.isOnlineMode_ && run_.battleUI) run_.battleUI->UserListSort();
    if (run_.scoreText) {
        run_.scoreText->SetText(ThousandsSeparated(score_));
        engine::Transform& tr = run_.scoreText->transform();
        // Landings can follow faster than the pulse lasts; the old one is stopped first so that
        // two tweens do not pull at the same scale.
        engine::Tweens::Kill(&tr);
        engine::Transform* trp = &tr;
        engine::DOScale(tr, 1.2f, 0.05f)->OnComplete([trp] { engine::DOScale(*trp, 1.0f, 0.05f); });
    }
}

// The first run lights one icon per star, for the first three. Endless passes 1 to 3 light crowns
// instead, and later passes change no icon, though the star is still counted and announced.
void LandingJudge::AddStar() {
    if (run_.endlessLoopCount == 0) {
        if (star_ <= 2) SetStarIcon(star_, false, true);
    } else if (run_.endlessLoopCount <= 3) {
        // star_ does not yet include this star, so totals of 2, 5 or 8 mean that it completes a
        // set of three.
        if (star_ % 3 == 2) {
            crown_ += 1;
            SetStarIcon(run_.endlessLoopCount - 1, true, true);
        }
    }
    star_ += 1;
    // The battle cards count stars with it: an opponent's drop-out risk starts after its stars.
    GameSceneBus::Instance().PostNotification(GameSceneEvent::AddStar, &run_);
    // Tested on the new total: star 1 switches to colour 1, star 2 to colour 0, star 3 leaves the
    // scene alone, star 4 gives 0 and star 5 gives 1.
    if (star_ % 3 != 0)
        if (EffectManager* fx = EffectManager::Instance())
            fx->SwitchSceneColor(star_ % 2 == 1 ? 1 : 0);
}

// The index is used without a range check, so callers must keep it within the icons; an empty icon
// slot or absent assets are simply skipped.
void LandingJudge::SetStarIcon(int index, bool crown, bool bright) {
    engine::ui::Image* img = run_.starImages[size_t(index)];
    if (!img || !run_.gameAssets) return;
    const std::string& sprite =
        crown ? (bright ? run_.gameAssets->crownBrightSprite : run_.gameAssets->crownDarkSprite)
              : (bright ? run_.gameAssets->starBrightSprite : run_.gameAssets->starDarkSprite);
    img->SetSprite(sprite);
    if (bright) img->SetNativeSize();
}

void LandingJudge::AddExtraBonusCoin() {
    AudioManager::Instance()->PlaySound(MusicName::brokeCoin);
    extraCoinNum_ += 1;
}

// The first run fills the bar by itself. Endless passes 1 to 3 share one bar, a third each, and
// after them it no longer moves.
void LandingJudge::RefreshProgress() {
    if (!run_.progressBar || !run_.currentSong_) return;
    const double ms = run_.SongTimeMs();
    if (run_.endlessLoopCount == 0) {
        const int length = run_.currentSong_->EndTime - run_.currentSong_->StartTime;
        if (length > 0) run_.progressBar->SetFillAmount(float(ms / double(length)));
    } else if (run_.endlessLoopCount <= 3 && run_.isMusicReset && run_.track.songTime > 0) {
        // With a songTime of 60000, 30000 ms into pass 2 gives (30000 + 60000) / 180000, half the
        // bar.
        run_.progressBar->SetFillAmount(
            float((ms + double(run_.track.songTime) * (run_.endlessLoopCount - 1)) /
                  (3.0 * double(run_.track.songTime))));
    }
}

// ---- Fever ------------------------------------------------------------------------------------

void LandingJudge::AddFeverEnergy(int num) {
    if (isFever_) return;
    feverEnergy += num;
    if (run_.feverParticle)
        if (auto* ps = run_.feverParticle->GetComponent<engine::ParticleSystem>())
            if (!ps->isPlaying()) ps->Play();
    // The same bar serves both phases: it fills with energy here and drains with the remaining
    // time in FeverTimerStep.
    if (run_.feverProgressBar)
        run_.feverProgressBar->SetFillAmount(float(feverEnergy) / float(feverEnergyLimit));
    if (feverEnergy < feverEnergyLimit) return;

    // Emptied at the start of fever, so that the next one has to be earned from zero.
    feverEnergy = 0;
    feverTime = feverDurationTime;
    isFever_ = true;
    ++feverCount;
    AudioManager::Instance()->PlaySound(MusicName::fever);
    if (EffectManager* fx = EffectManager::Instance()) fx->FeverSwitch(true);
    if (run_.ball) run_.ball->BallPlayFever(true);
    SetLineParticles(false, true);
    if (run_.mainCamera) {
        // The camera is also handed over as the tween's key, which lets ExitFever and
        // ExitFeverNoAnimation stop it with Kill(cam).
        engine::Camera* cam = run_.mainCamera;
        engine::DOFieldOfView([cam] { return cam->fieldOfView; },
                              [cam](float v) { cam->fieldOfView = v; }, run_.feverFOV, 1.5f, cam,
                              cam);
    }
    if (run_.bgCamera)
        engine::DOLocalRotate(run_.bgCamera->transform(), engine::Vec3(13.0f, 0.0f, 0.0f), 1.5f);
    SetFeverImages(1);
    for (auto* ps : run_.collectParticle)
        if (ps) {
            ps->looping = true;
            ps->Play();
        }
}

// Takes the frame's seconds off the time left; with 3.5 of 7 seconds remaining the bar stands at
// half.
void LandingJudge::FeverTimerStep(float dt) {
    feverTime -= dt;
    if (run_.feverProgressBar) run_.feverProgressBar->SetFillAmount(feverTime / feverDurationTime);
    if (feverTime <= 0.0f) ExitFever();
}

void LandingJudge::ExitFever() {
    // Makes a second call harmless: without it, the camera tweens and line particles would be
    // started again outside fever.
    if (!isFever_) return;
    isFever_ = false;
    if (run_.ball) run_.ball->BallPlayFever(false);
    SetLineParticles(true, false);
    if (run_.mainCamera) {
        engine::Camera* cam = run_.mainCamera;
        // The widening tween takes 1.5 seconds and could still be running; it has to go before the
        // one back to normal starts.
        engine::Tweens::Kill(cam);
        engine::DOFieldOfView([cam] { return cam->fieldOfView; },
                              [cam](float v) { cam->fieldOfView = v; }, run_.normalFOV, 1.5f, cam,
                              cam);
    }
    if (run_.bgCamera) {
        engine::Tweens::Kill(&run_.bgCamera->transform());
        engine::DOLocalRotate(run_.bgCamera->transform(), engine::Vec3(10.0f, 0.0f, 0.0f), 1.5f);
    }
    CloseFeverParticle();
    if (EffectManager* fx = EffectManager::Instance()) fx->FeverSwitch(false);
}

// Puts the cameras back at once instead of over 1.5 seconds. The ball, the normal line particles
// and the effect manager are not told, unlike in ExitFever.
void LandingJudge::ExitFeverNoAnimation() {
    if (!isFever_) return;
    isFever_ = false;
    if (run_.mainCamera) {
        // Stopped before the value is set, or a running tween would overwrite it on its next step.
        engine::Tweens::Kill(run_.mainCamera);
        run_.mainCamera->fieldOfView = run_.normalFOV;
    }
    if (run_.bgCamera) {
        engine::Tweens::Kill(&run_.bgCamera->transform());
        run_.bgCamera->transform().SetLocalEulerAngles(engine::Vec3(10.0f, 0.0f, 0.0f));
    }
    CloseFeverParticle();
}

void LandingJudge::CloseFeverParticle() {
    if (run_.feverLineParticle) run_.feverLineParticle->Stop();
    SetFeverImages(0);
    // Only the looping ends, so the particles finish their current cycle instead of vanishing.
    for (auto* ps : run_.collectParticle)
        if (ps) ps->looping = false;
}

// Entry 0 is the normal look and entry 1 the fever look.
void LandingJudge::SetFeverImages(int entry) {
    if (!run_.gameAssets) return;
    const FeverImageSet& set = run_.gameAssets->feverImages[size_t(entry)];
    if (run_.feverParticle)
        if (auto* bg = run_.feverParticle->GetComponent<engine::ui::Image>()) bg->SetSprite(set.bg);
    if (run_.feverProgressBar) run_.feverProgressBar->SetSprite(set.progressBar);
    for (auto* img : run_.feverCollect)
        if (img) img->SetSprite(set.collect);
}

// False stops a system rather than leaving it as it is, so each call sets the state of both.
void LandingJudge::SetLineParticles(bool normal, bool fever) {
    if (run_.lineParticle) {
        if (normal)
            run_.lineParticle->Play();
        else
            run_.lineParticle->Stop();
    }
    if (run_.feverLineParticle) {
        if (fever)
            run_.feverLineParticle->Play();
        else
            run_.feverLineParticle->Stop();
    }
}

}  // namespace tavorix
