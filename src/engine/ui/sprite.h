#pragma once
// Sprites: named pictures that widgets show. Most come from the sprite catalogue, a data file of
// procedural definitions (shapes, gradients, frames, icons) at resource path "UI/sprites"; the
// rest are made at run time from pixels (downloaded covers, avatars).
//
// Catalogue format (JSON):
//   { "colors":  { "gold": "#FFC83D", ... },            named colours, used as "$gold"
//     "sprites": { "icon_star": {
//         "size": [128, 128],                            native size in pixels
//         "border": [l, b, r, t],                        optional nine-slice border (pixels)
//         "layers": [ { "shape": "star", "points": 5, "radius": 60, "inner": 0.45,
//                       "fill": "$gold", "stroke": { "color": "#B0700A", "width": 5 } } ] } } }
// Layer coordinates are native pixels with the origin at the centre and y up. Shapes: "rect"
// ("half": [hx, hy], default the whole sprite; "radius": corner radius), "circle" ("radius"),
// "ellipse" ("half"), "ring" ("radius", "thickness"), "arc" (a ring from "from" to "to" degrees,
// counter-clockwise from +x, with round caps), "segment" ("from", "to", "thickness"), "star"
// ("points", "radius", "inner" ratio), "polygon" ("points": [[x, y], ...]). Every shape takes
// "center" and "rotate" (degrees). "fill" is a colour, {"linear": [colours...], "angle": deg}
// (0: first colour on the left; 90: at the bottom) or {"radial": [colours...], "radius": r,
// "center": [x, y]}. "stroke": {"color", "width"} draws a band inside the edge. "softness"
// widens the edge (glows), "grow" moves it outwards, "opacity" scales the layer, "op": "cut"
// erases what lies below instead of painting.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/transform.h"

namespace engine::ui {

class SpriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Sprite {
    std::string name;
    int width = 0, height = 0;  // native size in pixels
    Vec4 border{0.0f};          // nine-slice border: left, bottom, right, top (pixels)
    uint64_t id = 0;            // unique per sprite: the renderer's texture key
    // Run-time sprites only: RGBA8, straight alpha, rows from the top.
    std::shared_ptr<const std::vector<uint8_t>> pixels;

    bool procedural() const { return !pixels; }
    bool sliced() const { return border != Vec4(0.0f); }
};
using SpritePtr = std::shared_ptr<const Sprite>;

// A sprite from pixels (width * height * 4 bytes, RGBA8, rows from the top). Throws SpriteError
// when the sizes do not match.
SpritePtr CreateSprite(std::string name, int width, int height, std::vector<uint8_t> rgba);

class SpriteCatalog {
public:
    static constexpr const char* kResourcePath = "UI/sprites";

    // The catalogue is read on first use (and again when the resource root changes). A missing
    // or malformed catalogue throws SpriteError naming the file, the sprite and the layer.
    static bool Has(const std::string& name);
    static SpritePtr Get(const std::string& name);      // null when unknown
    static SpritePtr Require(const std::string& name);  // throws SpriteError when unknown
    static std::vector<std::string> Names();
    // Forgets the catalogue; the next use reads it again.
    static void Reload();
};

// Draws a sprite at any size: RGBA8, straight alpha, rows from the top, width * height * 4
// bytes. Catalogue sprites are drawn from their definitions (sliced frames are best drawn at
// native size and nine-sliced); run-time sprites are resampled. Throws SpriteError for a name
// that is not in the catalogue, or a size that is not positive.
std::vector<uint8_t> RasterizeSprite(const std::string& name, int width, int height);
std::vector<uint8_t> RasterizeSprite(const Sprite& sprite, int width, int height);

// "#RRGGBB" or "#RRGGBBAA" to 0..1 RGBA; false when the text is not such a colour.
bool ParseHexColor(const std::string& text, Vec4& out);

}  // namespace engine::ui
