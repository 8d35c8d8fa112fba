#pragma once
// The landing judge: every landing the ball makes is judged here (perfect or plain), scored,
// shown (the tap, star and fever effects, the score, the stars or crowns, the progress bar,
// the buzz) and counted; it also runs fever, from the energy perfect landings fill to the
// seven seconds it lasts. It belongs to the run controller (GameManager::judge), which hands it
// each landing and moves the ball on afterwards; the run's results are read off its counters.
//
//   gm->judge.Land(tile, result);     // result 0: perfect, 1: plain
//   gm->judge.Score(); gm->judge.IsFever();
#include "engine/core/fifo_queue.h"

namespace engine {
class GameObject;
}

namespace tavorix {

class Block;
class GameManager;

class LandingJudge {
public:
    static constexpr int feverEnergyLimit = 30;
    static constexpr float feverDurationTime = 7.0f;

    explicit LandingJudge(GameManager& run) : run_(run) {
        // Room for the effects a run keeps playing out at once.
        for (auto* pool : {&tapPool, &tapFeverPool, &coinPool, &brokenPool}) pool->reserve(16);
    }
    LandingJudge(const LandingJudge&) = delete;
    LandingJudge& operator=(const LandingJudge&) = delete;

    // ---- Counters the results, the simulation and tests read ------------------------------
    int landings = 0;         // landings judged since set-up
    int perfectCount = 0;     // of them perfect
    int plainCount = 0;       // of them plain
    int feverCount = 0;       // fevers begun since set-up
    int lastVibrationMs = 0;  // strength of the last landing's vibration

    // ---- Fever -------------------------------------------------------------------------------
    int feverEnergy = 0;
    float feverTime = 0.0f;

    int Score() const { return score_; }
    int Star() const { return star_; }
    int Crown() const { return crown_; }
    bool IsFullCombo() const { return isFullCombo_; }
    int Combo() const { return combo_; }
    int ExtraCoinNum() const { return extraCoinNum_; }
    bool IsFever() const { return isFever_; }

    // A new run: nothing scored, nothing counted, a full combo so far (fever is left to
    // ExitFeverNoAnimation, which also puts the camera back).
    void Reset();
    // A miss: the run is no longer a full combo.
    void BreakFullCombo() { isFullCombo_ = false; }

    // Judges one landing on the tile: its effects, score, fever energy and buzz, and counts it.
    void Land(Block* obj, int result);
    void AddScore(int num);
    void AddStar();
    void AddExtraBonusCoin();
    void RefreshProgress();
    void Vibrate(int milliseconds);
    // The star icons of the run's interface: 0 to 2, a star or a crown, lit or dark.
    void SetStarIcon(int index, bool crown, bool bright);

    void AddFeverEnergy(int num);
    void FeverTimerStep(float dt);
    void ExitFever();
    void ExitFeverNoAnimation();
    void CloseFeverParticle();
    void SetLineParticles(bool normal, bool fever);

private:
    void SetFeverImages(int entry);

    GameManager& run_;
    int score_ = 0;
    int star_ = 0;
    int crown_ = 0;
    bool isFullCombo_ = true;
    int combo_ = 0;
    int extraCoinNum_ = 0;
    bool isFever_ = false;

    // Pooled one-shot effects of the landings.
    engine::FifoQueue<engine::GameObject*> tapPool, tapFeverPool, coinPool, brokenPool;
};

}  // namespace tavorix
