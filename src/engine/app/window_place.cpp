/*
 * Moves a window's position, size and fullscreen state between AppOptions and the preference
 * store: read when RememberWindowPlace is called, written by the closing callback it installs.
 */
#include "engine/app/window_place.h"

#include "engine/log.h"
#include "engine/prefs.h"

namespace engine {

void RememberWindowPlace(AppOptions& o) {
    if (!Prefs::IsOpen()) return;
    const int w = Prefs::GetInt(kWindowWidthKey, 0), h = Prefs::GetInt(kWindowHeightKey, 0);
    // An absent key reads as 0 and so fails the lower limit, which lets a first launch keep o's
    // own size.
    const bool sane = w >= kWindowSideMin && h >= kWindowSideMin && w <= kWindowSideMax &&
                      h <= kWindowSideMax;
    if (sane) {
        o.width = w;
        o.height = h;
        o.x = Prefs::GetInt(kWindowXKey, -1);
        o.y = Prefs::GetInt(kWindowYKey, -1);
        o.fullscreen = Prefs::GetInt(kWindowFullscreenKey, 0) == 1;
    } else if (Prefs::HasKey(kWindowWidthKey) || Prefs::HasKey(kWindowHeightKey)) {
        LogErrorF("the stored window size is no window's (", w, " x ", h,
                  "): the window opens centred at ", o.width, " x ", o.height);
    }
    o.onWindowClosing = [](const WindowPlace& p) {
        // Checked again, since the store may have been closed while the window was open.
        if (!Prefs::IsOpen()) return;
        Prefs::Batch batch;
        Prefs::SetInt(kWindowXKey, p.x);
        Prefs::SetInt(kWindowYKey, p.y);
        Prefs::SetInt(kWindowWidthKey, p.width);
        Prefs::SetInt(kWindowHeightKey, p.height);
        Prefs::SetInt(kWindowFullscreenKey, p.fullscreen ? 1 : 0);
        batch.Commit();
    };
}

}  // namespace engine
