#pragma once
// What the window tests share: the child's start (the shipped settings with a content server
// that is not there, the built resources, a data folder of its own), saving the frame the window
// shows with the screen rectangles of the widgets that matter, and reading pixels back.
//
//   child:  PrepareWindowChild(dir, 5); ... SaveFrame(dir + "/main.png");
//           facts["cover"] = ScreenRect(widget);
//   parent: auto t = LoadFrame(child, "main.png");
//           EXPECT_LT(Distance(Mean(*t, cx, cy, 3), want), 60);
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/closed_port.h"
#include "common/xvfb_child.h"
#include "engine/render/texture.h"

namespace engine {
class Camera;
class GameObject;
}  // namespace engine

namespace tavorix {

class Block;

// Marks the child started and sets up the game as the window tests play it: the shipped
// settings (their content server moved to a closed port unless contentServer names one), the
// built resources, dir/data as the data folder, the random numbers seeded.
void PrepareWindowChild(const std::string& dir, unsigned seed,
                        const std::string& contentServer = tavorix_test::ClosedUrl());

// {"x","y","w","h"} of a widget on the screen, null when there is none.
nlohmann::json ScreenRect(engine::GameObject* g);
// Where a tile's top face shows on the screen and the colour its texture gives it there:
// {"x","y","depth","width","color":[r,g,b],"real","change"}, null for a tile with nothing drawn.
nlohmann::json TileFacts(Block* tile, const engine::Camera& cam, bool real);
// The window's current frame as a PNG.
bool SaveFrame(const std::string& path);
// A frame the child saved (kept with TAVORIX_KEEP_FRAMES).
std::shared_ptr<engine::Texture> LoadFrame(const XvfbChild& child, const std::string& name,
                                           const std::string& keptAs = "");

struct Px {
    int r, g, b;
};
Px At(const engine::Texture& t, float x, float y);
// The mean over a square of (2 half + 1) pixels a side.
Px Mean(const engine::Texture& t, float cx, float cy, int half);
int Distance(Px a, Px b);
// Gold: strong red and green, little blue (full stars, coins).
bool Gold(Px p);

}  // namespace tavorix
