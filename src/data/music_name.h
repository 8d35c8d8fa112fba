/*
 * Maps the names code uses for sounds to the clip names themselves, as compile-time string
 * literals that need no set-up. The two sides often differ, so changing a value selects another
 * clip, while renaming a field leaves the sound as it was.
 */
#pragma once
// Names of the sound-effect clips; the sound player plays the clip of the name it is given.

namespace tavorix {

struct MusicName {
    static constexpr const char* bgm = "mainBGM";
    static constexpr const char* btn = "tap";
    static constexpr const char* start = "start";
    static constexpr const char* unlock = "unlock_song";
    static constexpr const char* popIn = "popIn";
    static constexpr const char* popOut = "popOut";
    static constexpr const char* getStar = "getStar";
    static constexpr const char* fullCombo = "fullCombo";
    static constexpr const char* complete = "complete";
    static constexpr const char* error = "error";
    static constexpr const char* getgold = "getgold";
    static constexpr const char* getEnergy = "getEnergy";
    static constexpr const char* star_01 = "star_01";
    static constexpr const char* star_02 = "star_02";
    static constexpr const char* star_03 = "star_03";
    static constexpr const char* typeOne = "passGold";
    static constexpr const char* typeOneCool = "passCool";
    // Breaks the passGold run: types one, three and four use that stem, so there is no passGold2
    // here.
    static constexpr const char* typeTwo = "star";
    static constexpr const char* typeThree = "passGold3";
    static constexpr const char* typeFour = "passGold4";
    static constexpr const char* bomb = "bomb";
    static constexpr const char* typeFour_2 = "passGold4_2";
    static constexpr const char* miss = "miss";
    // The gun fields hold the btn clip names, while the field btn holds "tap"; pick by field, not
    // by clip text.
    static constexpr const char* gun1 = "btn1";
    static constexpr const char* gun2 = "btn2";
    static constexpr const char* gun3 = "btn3";
    static constexpr const char* pay = "pay";
    static constexpr const char* brokeCoin = "brokeCoin";
    static constexpr const char* fever = "fever";
};

}  // namespace tavorix
