/*
 * Turns an event value into text: each EventName overload passes its enum's integer to one shared
 * template, which uses it as an index into that enum's name table.
 */
#include "events/event_types.h"

#include <array>
#include <iterator>

namespace tavorix {
namespace {

template <size_t N>
std::string Name(const char* type, const std::array<const char*, N>& names, int value) {
    if (value >= 0 && size_t(value) < N) return std::string(type) + "." + names[size_t(value)];
    return std::string(type) + "(" + std::to_string(value) + ")";
}

// Position is the enumerator's value, so Death, value 10, has to stay at index 10. The array size
// must match the list too: a larger one leaves null entries, which must not be appended to a
// string.
constexpr std::array<const char*, 18> kGameScene = {
    "GameStart",   "GamePause",   "GameResume", "NoteCreate", "NoteTrigger",    "NoteMiss",
    "NotePerfect", "NoteCool",    "Immune",     "Resurrect",  "Death",          "AddStar",
    "Restart",     "ResumeTouch", "OverGame",   "GetCoin",    "GetFeverEnergy", "StepOnBroken",
};
constexpr std::array<const char*, 11> kMainScene = {
    "GamePlay",  "GameRevive",      "RefreshCoinLife", "ReScene",
    "Preview",   "DailyRedRefresh", "TaskRedRefresh",  "PayBgm",
    "BgmVolume", "MainShow",        "OverShowBottom",
};
constexpr std::array<const char*, 1> kData = {"Favorite"};

}  // namespace

std::string EventName(GameSceneEvent e) {
    return Name("GameSceneEvent", kGameScene, static_cast<int>(e));
}
std::string EventName(MainSceneEvent e) {
    return Name("MainSceneEvent", kMainScene, static_cast<int>(e));
}
std::string EventName(DataEvent e) {
    return Name("DataEvent", kData, static_cast<int>(e));
}

}  // namespace tavorix
