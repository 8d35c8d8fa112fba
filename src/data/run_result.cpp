/*
 * Writes a run's result as one compact JSON object, using an ordered type so that the keys come
 * out in the order they are assigned.
 */
#include "data/run_result.h"

#include <nlohmann/json.hpp>

namespace tavorix {

std::string RunResult::ToJson() const {
    nlohmann::ordered_json j;
    j["level"] = levelId;
    j["song"] = song;
    j["difficulty"] = difficulty;
    j["Score"] = Score;
    j["Star"] = Star;
    j["Crown"] = Crown;
    j["IsFullCombo"] = IsFullCombo;
    j["ExtraCoinNum"] = ExtraCoinNum;
    j["perfect"] = perfect;
    j["plain"] = plain;
    j["fevers"] = fevers;
    j["endlessPasses"] = endlessPasses;
    j["reviveOffers"] = reviveOffers;
    j["revives"] = revives;
    j["landings"] = landings;
    j["scene"] = sceneIndex;
    j["ended"] = ended;
    j["frames"] = frames;
    if (practice.on) {
        nlohmann::ordered_json p;
        p["rate"] = practice.rate;
        // The loop is the pair [start, end]; with no loop set the key is absent, not null.
        if (practice.HasLoop()) p["loop"] = {practice.loopStart, practice.loopEnd};
        p["booked"] = false;
        j["practice"] = p;
    }
    return j.dump();
}

}  // namespace tavorix
