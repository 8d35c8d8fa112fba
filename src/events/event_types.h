#pragma once
// The event enumerations of the bus, with their fixed integer values, and the payload shapes of
// the events that carry one.
#include <string>
#include <tuple>

namespace tavorix {

enum class GameSceneEvent {
    GameStart = 0,
    GamePause = 1,
    GameResume = 2,
    NoteCreate = 3,
    NoteTrigger = 4,
    NoteMiss = 5,
    NotePerfect = 6,
    NoteCool = 7,
    Immune = 8,
    Resurrect = 9,
    Death = 10,
    AddStar = 11,
    Restart = 12,
    ResumeTouch = 13,
    OverGame = 14,
    GetCoin = 15,
    GetFeverEnergy = 16,
    StepOnBroken = 17,
};

enum class MainSceneEvent {
    GamePlay = 0,
    GameRevive = 1,
    RefreshCoinLife = 2,
    ReScene = 3,
    Preview = 4,
    DailyRedRefresh = 5,
    TaskRedRefresh = 6,
    PayBgm = 7,
    BgmVolume = 8,
    MainShow = 9,
    OverShowBottom = 10,
};

enum class DataEvent {
    Favorite = 0,
};

// "GameSceneEvent.Death"; a value outside the enumeration reads "GameSceneEvent(42)". Used in
// error texts, so it never throws.
std::string EventName(GameSceneEvent e);
std::string EventName(MainSceneEvent e);
std::string EventName(DataEvent e);

// Payloads whose record types live in higher layers: the bus is instantiated with them there.
//   GamePlay: (song record, song audio clip, scene index)
template <class Song, class Clip>
using GamePlayPayload = std::tuple<Song, Clip, int>;
//   Favorite: (song record, favourite)
template <class Song>
using FavoritePayload = std::tuple<Song, bool>;

}  // namespace tavorix
