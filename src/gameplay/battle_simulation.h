#pragma once
// A whole battle played headless by the autoplay bot: the opponents dealt as the match screen
// deals them, the battle run with its score cards, then the result screen's rules until the
// match is decided (opponents still playing score on every 1.5 s tick), ranked, with the coins
// the player's place pays. The same seed and data give the same match.
//
//   SimulationOptions o;  o.levelId = 3002;  o.seed = 7;
//   BattleSimulationResult r = SimulateBattle(o);   std::puts(r.ToJson().c_str());
#include <string>
#include <vector>

#include "gameplay/run_simulation.h"

namespace tavorix {

struct BattleParticipantResult {
    std::string id;
    std::string name;
    int score = 0;
    int rank = 0;
    bool droppedOut = false;  // out of the match before its end (the player: failed)
    bool player = false;
};

struct BattleSimulationResult {
    RunResult run;
    std::vector<BattleParticipantResult> participants;  // by rank
    int reward = 0;                                     // coins for the player's place
    int scoreTicks = 0;  // result-screen ticks the opponents played after the run
    std::string ToJson() const;
};

// Throws std::runtime_error when the level is not a battle ("online") level.
BattleSimulationResult SimulateBattle(SimulationOptions options);

}  // namespace tavorix
