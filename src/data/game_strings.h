#pragma once
// Short texts shown to the player in toasts and on buttons, exactly as they appear.

namespace tavorix {

struct GameStrings {
    static constexpr const char* adLoading = "Ad is loading...";
    static constexpr const char* getStarUnlock = "Collect more stars to unlock!";
    static constexpr const char* unlockSuccess = "Unlock success!";
    static constexpr const char* chooseAtLeast = "Choose at least 1 scene!";
    static constexpr const char* checkNetworke = "Please check your network!";
    static constexpr const char* dontBuyIt = "You don't have to buy it!";
    // Reads "Max" on screen, so the name and the shown word differ here.
    static constexpr const char* unlimited = "Max";
    static constexpr const char* payFail = "Payment failed!";
    static constexpr const char* payRestore = "Payment restore!";
    static constexpr const char* loginFail = "Login failed!";
    static constexpr const char* paySuccess = "Payment success!";
    static constexpr const char* updateVersion = "Please update your app version!";
    // The three lack texts and the two after them end in a full stop, the star and pay texts below
    // do not; code that joins them to other text has to allow for that.
    static constexpr const char* lackofCoin = "Lack of coin.";
    static constexpr const char* lackofNote = "Lack of note.";
    static constexpr const char* lackofEnergy = "Lack of energy.";
    static constexpr const char* energyFull = "Energy is full.";
    static constexpr const char* waitOther = "Wait other.";
    // Speaks of playing, while getStarUnlock speaks of unlocking; the two are not interchangeable.
    static constexpr const char* getStarPay = "Collect more stars to Play";
    static constexpr const char* payCoinPlay = "Pay coins to play";
    static constexpr const char* videoPlay = "Watch video to play";
};

}  // namespace tavorix
