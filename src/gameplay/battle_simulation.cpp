#include "gameplay/battle_simulation.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "data/battle_manager.h"
#include "ui/battle_end_panel.h"

namespace tavorix {

namespace {
// A match that never decides (it cannot: every tick above 8000 finishes 5 %) is cut off.
constexpr int kMaxTicks = 100000;
}  // namespace

std::string BattleSimulationResult::ToJson() const {
    nlohmann::ordered_json j;
    j["levelId"] = run.levelId;
    j["song"] = run.song;
    j["ended"] = run.ended;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BattleParticipantResult& p : participants) {
        nlohmann::ordered_json e;
        e["name"] = p.name;
        e["id"] = p.id;
        e["player"] = p.player;
        e["score"] = p.score;
        e["rank"] = p.rank;
        e["droppedOut"] = p.droppedOut;
        list.push_back(e);
    }
    j["participants"] = list;
    j["reward"] = reward;
    j["scoreTicks"] = scoreTicks;
    return j.dump();
}

BattleSimulationResult SimulateBattle(SimulationOptions o) {
    std::vector<BattleUserData> seen;
    o.beforeRun = [] {
        BattleManager* bm = BattleManager::Instance();
        // No frames run for a download to land in: pool pictures not on the device are skipped.
        bm->SetAvatarDownloads(false);
        bm->Match(false);
    };
    auto watch = o.observe;
    o.observe = [&seen, watch](GameManager& gm) {
        seen = BattleManager::Instance()->UserList();
        if (watch) watch(gm);
    };
    BattleSimulationResult r;
    r.run = RunSimulation(o);
    if (r.run.difficulty != SongDifficulty::Online)
        throw std::runtime_error("level " + std::to_string(r.run.levelId) +
                                 " is not a battle level (difficulty \"online\")");
    if (seen.size() != size_t(BattleManager::participants))
        throw std::runtime_error("the battle run dealt no participants");
    // Who was out when the run ended: the result screen plays the others on.
    std::vector<bool> outAtEnd;
    std::vector<BattleUserData*> list;
    for (BattleUserData& u : seen) {
        outAtEnd.push_back(u.isDeath);
        list.push_back(&u);
    }
    while (!BattleEndPanel::IsGameEnd(list) && r.scoreTicks < kMaxTicks) {
        BattleEndPanel::AutoAddScore(list);
        ++r.scoreTicks;
    }
    const bool playerFinished = !seen[0].isDeath;
    BattleEndPanel::SortUsers(list);
    r.reward = BattleEndPanel::Reward(list);
    for (BattleUserData* u : list) {
        BattleParticipantResult p;
        p.id = u->id;
        p.name = u->userName;
        p.score = u->score;
        p.rank = u->rank;
        p.player = BattleEndPanel::IsPlayer(*u);
        // Dropped out: the player failed; an opponent was out before the match was decided
        // while the player was still playing (finishing on the result screen is its end).
        const size_t idx = size_t(u - seen.data());
        p.droppedOut = p.player ? !playerFinished : bool(outAtEnd[idx]);
        r.participants.push_back(p);
    }
    return r;
}

}  // namespace tavorix
