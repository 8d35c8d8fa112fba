/*
 * Passes a toast to the game's handler, or logs its text when none is set.
 */
#include "services/kit_host.h"

#include "engine/log.h"

namespace VintrelTools {

void KitHost::ShowTip(const std::string& text, float seconds) {
    if (showTip) {
        showTip(text, seconds);
        return;
    }
    engine::LogInfoF("tip (no panel manager): ", text);
}

}  // namespace VintrelTools
