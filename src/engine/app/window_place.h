#pragma once
// The window's place between launches: where the player left it (position, size, fullscreen),
// kept in the preference store as the window closes and given back at the next launch.
//
//   engine::AppOptions o;                 // o.width, o.height: the size of a first launch
//   engine::RememberWindowPlace(o);       // before App::Run; needs the store open
//   engine::App::Run(o);
//
// A stored place the store cannot vouch for falls back to a sane one: a size out of reason (a
// damaged store, a value of another type) keeps o's own size and the window centred; a position
// on no display opens centred, and a size larger than its display is cut to it (both in
// App::Run, which knows the displays).
#include "engine/app/app.h"

namespace engine {

inline constexpr const char* kWindowXKey = "WindowX";
inline constexpr const char* kWindowYKey = "WindowY";
inline constexpr const char* kWindowWidthKey = "WindowWidth";
inline constexpr const char* kWindowHeightKey = "WindowHeight";
inline constexpr const char* kWindowFullscreenKey = "WindowFullscreen";
// A stored size outside this is no window's (screen points, each side).
inline constexpr int kWindowSideMin = 120;
inline constexpr int kWindowSideMax = 16384;

// Fills o's place from the store and sets o.onWindowClosing to store it again as it closes.
// Without an open store it changes nothing.
void RememberWindowPlace(AppOptions& o);

}  // namespace engine
