/*
 * Turns the JSON sprite catalogue into lists of shape layers and paints those layers into RGBA8
 * pixels on the CPU. The first lookup parses and checks the whole catalogue into one shared table
 * guarded by a mutex; later lookups reuse it until the resource root changes or a reload is asked
 * for. Drawing takes a copy of one definition and works without the lock: each pixel is mapped to
 * native coordinates, a signed distance to the shape becomes an edge coverage, and the layers are
 * blended in order. Sprites made from pixels bypass the table and are resampled instead, but draw
 * their ids from the same counter.
 */
#include "engine/ui/sprite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/json_number.h"
#include "engine/paths.h"
#include "engine/resources.h"

namespace engine::ui {
namespace {

using nlohmann::json;
constexpr float kPi = 3.14159265358979f;

// Catalogue and run-time sprites share this counter, so their ids cannot collide. It starts at 1,
// which leaves 0 as the value of a Sprite that was given no id. Reading the catalogue again hands
// out new ids even for unchanged names.
std::atomic<uint64_t> g_spriteIds{1};

enum class Shape { Rect, Circle, Ellipse, Ring, Arc, Segment, Star, Polygon };
enum class FillKind { Solid, Linear, Radial };

// Stops are spaced evenly from the first to the last. FillColor reads stops[0] without a check, so
// the list must not be empty; the default holds one white stop.
struct Fill {
    FillKind kind = FillKind::Solid;
    std::vector<Vec4> stops{Vec4(1.0f)};
    float angle = 0.0f;   // linear
    float radius = 0.0f;  // radial
    Vec2 center{0.0f};    // radial
};

// One painted or erased shape, in native pixels. Which fields count depends on the shape: a and b
// are the ends of a segment, from and to the degrees of an arc, and points holds the outline of
// both stars and polygons.
struct Layer {
    Shape shape = Shape::Rect;
    Vec2 center{0.0f};
    float rotate = 0.0f;  // degrees
    Vec2 half{0.0f};
    float radius = 0.0f;
    float thickness = 0.0f;
    float from = 0.0f, to = 360.0f;
    Vec2 a{0.0f}, b{0.0f};
    std::vector<Vec2> points;
    bool hasFill = false;
    Fill fill;
    bool hasStroke = false;
    Vec4 strokeColor{0.0f, 0.0f, 0.0f, 1.0f};
    float strokeWidth = 0.0f;
    float softness = 0.0f;
    float grow = 0.0f;
    float opacity = 1.0f;
    bool cut = false;
};

struct Definition {
    SpritePtr sprite;
    std::vector<Layer> layers;
};

struct Catalog {
    std::string root;  // resource root it was read from
    bool loaded = false;
    std::map<std::string, Definition> defs;
};

// Guards g_catalog. It is not recursive, so a function that holds it must not call Get, Names or
// the by-name RasterizeSprite; Has and Require therefore call Get without locking first.
std::mutex g_mutex;
Catalog g_catalog;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw SpriteError(std::string(SpriteCatalog::kResourcePath) + ": " + where + ": " + what);
}

// The default applies only when the key is absent. A value that is present but unusable throws, so
// a mistake in the data shows up instead of turning silently into the default.
float Num(const json& j, const char* key, float def, const std::string& where) {
    if (!j.contains(key)) return def;
    float v = 0.0f;
    if (!JsonFloat(j[key], v))
        Fail(where,
             std::string("'") + key + "' must be a number within range, not " + j[key].dump());
    return v;
}

Vec2 Vec(const json& j, const char* key, Vec2 def, const std::string& where) {
    if (!j.contains(key)) return def;
    const json& v = j[key];
    Vec2 out;
    if (!v.is_array() || v.size() != 2 || !JsonFloat(v[0], out.x) || !JsonFloat(v[1], out.y))
        Fail(where, std::string("'") + key + "' must be [x, y] of numbers within range");
    return out;
}

// A leading '$' selects a palette entry by the rest of the text, so "$gold" looks up "gold". Other
// text must parse as a hex colour.
Vec4 Color(const json& v, const std::map<std::string, Vec4>& palette, const std::string& where) {
    if (!v.is_string()) Fail(where, "a colour must be \"#RRGGBB\", \"#RRGGBBAA\" or \"$name\"");
    std::string s = v.get<std::string>();
    if (!s.empty() && s[0] == '$') {
        auto it = palette.find(s.substr(1));
        if (it == palette.end()) Fail(where, "unknown colour '" + s + "'");
        return it->second;
    }
    Vec4 c;
    if (!ParseHexColor(s, c)) Fail(where, "bad colour '" + s + "'");
    return c;
}

// A plain colour becomes a single stop. The sprite size serves only as the source of the default
// radial radius, half the longer side: a 128 x 64 sprite gets 64.
Fill ParseFill(const json& v, const std::map<std::string, Vec4>& palette, Vec2 size,
               const std::string& where) {
    Fill f;
    if (v.is_string()) {
        f.stops = {Color(v, palette, where)};
        return f;
    }
    if (!v.is_object()) Fail(where, "'fill' must be a colour or a gradient object");
    // When an object holds both keys, 'linear' wins and 'radial' is ignored.
    const char* key = v.contains("linear") ? "linear" : v.contains("radial") ? "radial" : nullptr;
    if (!key) Fail(where, "a gradient fill needs 'linear' or 'radial'");
    const json& stops = v[key];
    if (!stops.is_array() || stops.size() < 2) Fail(where, "a gradient needs two colours or more");
    f.stops.clear();
    for (const json& s : stops) f.stops.push_back(Color(s, palette, where));
    if (std::string(key) == "linear") {
        f.kind = FillKind::Linear;
        f.angle = Num(v, "angle", 90.0f, where);
    } else {
        f.kind = FillKind::Radial;
        f.radius = Num(v, "radius", std::max(size.x, size.y) * 0.5f, where);
        f.center = Vec(v, "center", Vec2(0.0f), where);
        // FillColor divides by this radius, so zero must be stopped here.
        if (f.radius <= 0) Fail(where, "a radial gradient needs a positive radius");
    }
    return f;
}

// Validates one layer and fills in its defaults, so that the drawing code can rely on positive
// radii and thicknesses where it needs them. Errors carry the sprite name and layer index passed
// in as where.
Layer ParseLayer(const json& j, const std::map<std::string, Vec4>& palette, Vec2 size,
                 const std::string& where) {
    if (!j.is_object()) Fail(where, "a layer must be an object");
    static const std::map<std::string, Shape> shapes = {
        {"rect", Shape::Rect}, {"circle", Shape::Circle},  {"ellipse", Shape::Ellipse},
        {"ring", Shape::Ring}, {"arc", Shape::Arc},        {"segment", Shape::Segment},
        {"star", Shape::Star}, {"polygon", Shape::Polygon}};
    // Keys are checked against one list for all shapes: a misspelt key throws, while a key that
    // belongs to another shape is accepted and has no effect. "comment" is listed so that data
    // files can carry notes.
    static const char* known[] = {"shape",    "center", "rotate",  "half",  "radius", "thickness",
                                  "from",     "to",     "points",  "inner", "fill",   "stroke",
                                  "softness", "grow",   "opacity", "op",    "comment"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char* k) { return it.key() == k; }) == std::end(known))
            Fail(where, "unknown key '" + it.key() + "'");
    if (!j.contains("shape") || !j["shape"].is_string()) Fail(where, "a layer needs a 'shape'");
    auto sh = shapes.find(j["shape"].get<std::string>());
    if (sh == shapes.end()) Fail(where, "unknown shape '" + j["shape"].get<std::string>() + "'");
    Layer L;
    L.shape = sh->second;
    L.center = Vec(j, "center", Vec2(0.0f), where);
    L.rotate = Num(j, "rotate", 0.0f, where);
    L.half = Vec(j, "half", size * 0.5f, where);
    L.radius = Num(j, "radius", 0.0f, where);
    L.thickness = Num(j, "thickness", 0.0f, where);
    // Softness is added to the edge width that Coverage divides by, so a negative value must not
    // be able to shrink that width to zero or below.
    L.softness = std::max(0.0f, Num(j, "softness", 0.0f, where));
    L.grow = Num(j, "grow", 0.0f, where);
    L.opacity = std::clamp(Num(j, "opacity", 1.0f, where), 0.0f, 1.0f);
    if (j.contains("op")) {
        if (j["op"] == "cut")
            L.cut = true;
        else if (j["op"] != "over")
            Fail(where, "'op' must be \"over\" or \"cut\"");
    }
    switch (L.shape) {
        case Shape::Circle:
        case Shape::Ring:
        case Shape::Arc:
        case Shape::Star:
            if (L.radius <= 0) Fail(where, "the shape needs a positive 'radius'");
            break;
        default:
            break;
    }
    if ((L.shape == Shape::Ring || L.shape == Shape::Arc || L.shape == Shape::Segment) &&
        L.thickness <= 0)
        Fail(where, "the shape needs a positive 'thickness'");
    // "from" and "to" are degrees for an arc but [x, y] points for a segment, so they can be read
    // only once the shape is known.
    if (L.shape == Shape::Arc) {
        L.from = Num(j, "from", 0.0f, where);
        L.to = Num(j, "to", 360.0f, where);
    }
    if (L.shape == Shape::Segment) {
        L.a = Vec(j, "from", Vec2(0.0f), where);
        L.b = Vec(j, "to", Vec2(0.0f), where);
    }
    // Here "points" is a count, not a list, and a fraction is dropped. The outline has twice as
    // many vertices, alternating outer and inner radius and starting straight up. With 5 points,
    // radius 60 and inner 0.45, vertices lie 36 degrees apart: the first at 90 degrees and
    // distance 60, the next at 126 degrees and distance 27.
    if (L.shape == Shape::Star) {
        float n = Num(j, "points", 5.0f, where);
        float inner = Num(j, "inner", 0.45f, where);
        if (n < 3 || n > 64) Fail(where, "a star needs 3 to 64 points");
        if (inner <= 0 || inner >= 1) Fail(where, "a star's 'inner' must lie between 0 and 1");
        int count = int(n);
        for (int k = 0; k < 2 * count; ++k) {
            float ang = kPi * 0.5f + float(k) * kPi / float(count);
            float r = (k % 2 == 0) ? L.radius : L.radius * inner;
            L.points.emplace_back(std::cos(ang) * r, std::sin(ang) * r);
        }
    }
    if (L.shape == Shape::Polygon) {
        if (!j.contains("points") || !j["points"].is_array() || j["points"].size() < 3)
            Fail(where, "a polygon needs three 'points' or more");
        for (const json& p : j["points"]) {
            Vec2 point;
            if (!p.is_array() || p.size() != 2 || !JsonFloat(p[0], point.x) ||
                !JsonFloat(p[1], point.y))
                Fail(where, "polygon points must be [x, y] of numbers within range");
            L.points.push_back(point);
        }
    }
    if (j.contains("fill")) {
        L.hasFill = true;
        L.fill = ParseFill(j["fill"], palette, size, where);
    }
    if (j.contains("stroke")) {
        const json& s = j["stroke"];
        if (!s.is_object() || !s.contains("color"))
            Fail(where, "'stroke' must be {\"color\": ..., \"width\": ...}");
        L.hasStroke = true;
        L.strokeColor = Color(s["color"], palette, where);
        L.strokeWidth = Num(s, "width", 2.0f, where);
        if (L.strokeWidth <= 0) Fail(where, "a stroke needs a positive width");
    }
    if (!L.hasFill && !L.hasStroke) {
        if (!L.cut) Fail(where, "a layer needs a 'fill' or a 'stroke'");
        L.hasFill = true;  // a cut erases with its whole shape
    }
    return L;
}

// The caller must hold g_mutex. The new catalogue is built in a local and moved into place only at
// the end, so an exception halfway leaves g_catalog as it was and the next call tries again.
// Sprites already handed out survive the swap because they are shared pointers.
void LoadLocked() {
    if (g_catalog.loaded && ResourceRootIs(g_catalog.root)) return;
    std::string root = ResourceRoot();
    Catalog cat;
    cat.root = root;
    auto text = Resources::LoadText(SpriteCatalog::kResourcePath);
    if (!text) Fail("catalogue", "not found under the resource root '" + root + "'");
    json doc;
    try {
        doc = json::parse(*text);
    } catch (const json::exception& e) {  // a syntax error or a number out of range
        Fail("catalogue", std::string("malformed JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_object())
        Fail("catalogue", "expected an object with a 'sprites' object");
    std::map<std::string, Vec4> palette;
    if (doc.contains("colors")) {
        if (!doc["colors"].is_object()) Fail("colors", "must be an object");
        // The palette is passed in while it is still being filled, so a colour may refer to one
        // read earlier. The JSON library iterates object keys in sorted order, not file order:
        // "b": "$a" resolves, but "a": "$b" throws as unknown.
        for (auto it = doc["colors"].begin(); it != doc["colors"].end(); ++it)
            palette[it.key()] = Color(it.value(), palette, "colour '" + it.key() + "'");
    }
    for (auto it = doc["sprites"].begin(); it != doc["sprites"].end(); ++it) {
        const std::string& name = it.key();
        std::string where = "sprite '" + name + "'";
        const json& d = it.value();
        if (name.empty()) Fail(where, "empty sprite name");
        if (!d.is_object()) Fail(where, "must be an object");
        // The zero default fails the range check below, which makes 'size' mandatory.
        Vec2 size = Vec(d, "size", Vec2(0.0f), where);
        if (size.x < 1 || size.y < 1 || size.x > 4096 || size.y > 4096)
            Fail(where, "'size' must be [w, h] between 1 and 4096");
        auto sp = std::make_shared<Sprite>();
        sp->name = name;
        sp->width = int(size.x);
        sp->height = int(size.y);
        sp->id = g_spriteIds++;
        if (d.contains("border")) {
            const json& b = d["border"];
            if (!b.is_array() || b.size() != 4) Fail(where, "'border' must be [l, b, r, t]");
            for (int k = 0; k < 4; ++k) {
                float v = 0.0f;
                if (!JsonFloat(b[k], v) || v < 0)
                    Fail(where, "'border' values must be numbers >= 0");
                sp->border[k] = v;
            }
            // Indices 0 to 3 of the border are x, y, z, w, so x + z is left plus right and y + w
            // is bottom plus top. Borders that exactly fill the sprite are allowed.
            if (sp->border.x + sp->border.z > size.x || sp->border.y + sp->border.w > size.y)
                Fail(where, "'border' is larger than the sprite");
        }
        if (!d.contains("layers") || !d["layers"].is_array() || d["layers"].empty())
            Fail(where, "needs a non-empty 'layers' array");
        Definition def;
        int k = 0;
        for (const json& l : d["layers"])
            def.layers.push_back(
                ParseLayer(l, palette, size, where + " layer " + std::to_string(k++)));
        def.sprite = sp;
        cat.defs.emplace(name, std::move(def));
    }
    cat.loaded = true;
    g_catalog = std::move(cat);
}

// ----- drawing -------------------------------------------------------------------------------

float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    // Projects p onto the line and clamps to the ends. For a = (0, 0), b = (10, 0), p = (13, 4), t
    // is 1.3, clamped to 1, and the distance to b is 5. A segment of zero length keeps t at 0 and
    // acts as a point, avoiding a division by zero.
    Vec2 ab = b - a;
    float len2 = glm::dot(ab, ab);
    float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t));
}

// The size is the distance to the nearest edge; the sign comes from counting the edges crossed by
// a ray towards +x, where an odd count means inside. Starting j at the last point closes the
// outline.
float PolygonDistance(Vec2 p, const std::vector<Vec2>& pts) {
    float d = 1e30f;
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        d = std::min(d, SegmentDistance(p, pts[j], pts[i]));
        const Vec2& a = pts[i];
        const Vec2& b = pts[j];
        // The first test passes only when the two ends lie on different sides of p.y, so a
        // horizontal edge never reaches the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside ? -d : d;
}

// Signed distance in native pixels: negative inside.
float Distance(const Layer& L, Vec2 p) {
    // The sample point is moved into the shape's own frame instead of moving the shape, hence the
    // subtraction and the negated angle. The order matters: the shape turns about its own centre,
    // not the sprite's.
    p -= L.center;
    if (L.rotate != 0) {
        float r = -L.rotate * kPi / 180.0f;
        float c = std::cos(r), s = std::sin(r);
        p = Vec2(c * p.x - s * p.y, s * p.x + c * p.y);
    }
    switch (L.shape) {
        case Shape::Rect: {
            // The radius is capped at the shorter half so the rounded corners cannot overlap. With
            // half (10, 5) and radius 0, the point (13, 9) gives q = (3, 4) and distance 5; the
            // centre gives q = (-10, -5) and distance -5.
            float r = std::min(L.radius, std::min(L.half.x, L.half.y));
            Vec2 q = glm::abs(p) - L.half + Vec2(r);
            return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
        }
        case Shape::Circle:
            return glm::length(p) - L.radius;
        case Shape::Ellipse: {
            // The result is an approximation: zero on the outline and exact along the shorter
            // axis, but too small along the longer one. With half (20, 10), the point (30, 0)
            // gives 5, though it lies 10 away. The lower limit on the halves prevents division by
            // zero.
            Vec2 h = glm::max(L.half, Vec2(1e-3f));
            return (glm::length(p / h) - 1.0f) * std::min(h.x, h.y);
        }
        case Shape::Ring:
            return std::fabs(glm::length(p) - L.radius) - L.thickness * 0.5f;
        case Shape::Arc: {
            float ang = std::atan2(p.y, p.x) * 180.0f / kPi;
            // The double fmod wraps the sweep into 0 to 360: from 350 to 10 gives 20. A full turn
            // such as 0 to 360 wraps to 0 and is put back to 360 by the next line, while equal
            // ends keep a span of 0. The point's angle is wrapped the same way relative to the
            // start, so 5 degrees becomes 15 and lies within that span of 20.
            float span = std::fmod(std::fmod(L.to - L.from, 360.0f) + 360.0f, 360.0f);
            if (span == 0 && L.to != L.from) span = 360.0f;
            float rel = std::fmod(std::fmod(ang - L.from, 360.0f) + 360.0f, 360.0f);
            if (rel <= span) return std::fabs(glm::length(p) - L.radius) - L.thickness * 0.5f;
            auto end = [&](float deg) {
                float r = deg * kPi / 180.0f;
                return Vec2(std::cos(r), std::sin(r)) * L.radius;
            };
            // Outside the sweep, the distance to the nearer end point of the centre line, less
            // half the thickness, forms the round caps.
            return std::min(glm::length(p - end(L.from)), glm::length(p - end(L.from + span))) -
                   L.thickness * 0.5f;
        }
        case Shape::Segment:
            return SegmentDistance(p, L.a, L.b) - L.thickness * 0.5f;
        case Shape::Star:
        case Shape::Polygon:
            return PolygonDistance(p, L.points);
    }
    return 1e30f;
}

// With three stops, t = 0.75 scales to 1.5, which is halfway between stops 1 and 2. At t = 1 the
// index is held at the last pair, so i + 1 stays in range and f becomes 1.
Vec4 Gradient(const std::vector<Vec4>& stops, float t) {
    if (stops.size() == 1) return stops[0];
    t = std::clamp(t, 0.0f, 1.0f) * float(stops.size() - 1);
    size_t i = std::min(size_t(t), stops.size() - 2);
    float f = t - float(i);
    return stops[i] + (stops[i + 1] - stops[i]) * f;
}

// p is the point in sprite space, before the layer's centre and rotation are applied, so gradients
// stay fixed to the sprite when a layer is moved or turned.
Vec4 FillColor(const Fill& f, Vec2 p, Vec2 size) {
    switch (f.kind) {
        case FillKind::Solid:
            return f.stops[0];
        case FillKind::Linear: {
            float r = f.angle * kPi / 180.0f;
            Vec2 d(std::cos(r), std::sin(r));
            // Half the length of the sprite's rectangle projected on the gradient direction, so
            // its outermost corners land on t = 0 and t = 1. At 90 degrees on a 128 x 128 sprite
            // the extent is 64: y = -64 gives 0 and y = 64 gives 1.
            float extent = std::fabs(d.x) * size.x * 0.5f + std::fabs(d.y) * size.y * 0.5f;
            float t = extent > 0 ? (glm::dot(p, d) / extent + 1.0f) * 0.5f : 0.0f;
            return Gradient(f.stops, t);
        }
        case FillKind::Radial:
            return Gradient(f.stops, glm::length(p - f.center) / f.radius);
    }
    return f.stops[0];
}

// A linear ramp of width aa centred on the edge: 1 at d = -aa/2, 0.5 on the edge, 0 at d = aa/2.
// aa must be positive.
float Coverage(float d, float aa) {
    return std::clamp(0.5f - d / aa, 0.0f, 1.0f);
}

// Blends in straight alpha: colours are weighted by their alpha, then divided by the resulting
// alpha. Half-covered opaque white over opaque black gives 0.5 grey with alpha 1. The early return
// also keeps a fully transparent pair from reaching the division.
void Over(float* dst, const Vec4& src, float cov) {
    float sa = src.a * cov;
    if (sa <= 0) return;
    float da = dst[3];
    float oa = sa + da * (1.0f - sa);
    for (int c = 0; c < 3; ++c)
        dst[c] = oa > 0 ? (src[c] * sa + dst[c] * da * (1.0f - sa)) / oa : 0.0f;
    dst[3] = oa;
}

std::vector<uint8_t> Draw(const Definition& def, int w, int h) {
    const Sprite& sp = *def.sprite;
    Vec2 size(float(sp.width), float(sp.height));
    // The coarser of the two axes is used, so an uneven scale still gets a full pixel of
    // smoothing. A 128 x 128 sprite drawn at 64 x 64 has px = 2.
    float px = std::max(size.x / float(w), size.y / float(h));  // one output pixel, native units
    std::vector<float> acc(size_t(w) * size_t(h) * 4, 0.0f);
    for (const Layer& L : def.layers) {
        float aa = px + L.softness;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Samples at the pixel centre and flips y, since output rows run from the top and
                // layer space has y up. At 128 x 128 native size, the first pixel maps to (-63.5,
                // 63.5).
                Vec2 p(((float(x) + 0.5f) / float(w) - 0.5f) * size.x,
                       (0.5f - (float(y) + 0.5f) / float(h)) * size.y);
                // Subtracting moves the zero line outwards, so a positive grow enlarges the shape
                // and shifts its stroke along with it.
                float d = Distance(L, p) - L.grow;
                if (d > aa) continue;
                float* dst = &acc[(size_t(y) * size_t(w) + size_t(x)) * 4];
                float cov = Coverage(d, aa) * L.opacity;
                if (L.cut) {
                    // Only alpha is reduced. The colour left behind does no harm, because Over
                    // weights it by the remaining alpha. Later layers can paint over the hole.
                    dst[3] *= 1.0f - cov;
                    continue;
                }
                if (L.hasFill) Over(dst, FillColor(L.fill, p, size), cov);
                if (L.hasStroke) {
                    // The stroke is the shape's coverage minus that of the same shape shrunk by
                    // the stroke width. With aa = 1 and width 5, d = -2 gives 1 - 0 = 1, inside
                    // the band, and d = -8 gives 1 - 1 = 0, past it. It is painted after the fill
                    // and so covers it.
                    float band = cov - Coverage(d + L.strokeWidth, aa) * L.opacity;
                    if (band > 0) Over(dst, L.strokeColor, band);
                }
            }
        }
    }
    std::vector<uint8_t> out(acc.size());
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = uint8_t(std::lround(std::clamp(acc[i], 0.0f, 1.0f) * 255.0f));
    return out;
}

}  // namespace

// Reads two digits at a time after the '#'; with only six digits, alpha keeps its preset 255.
// "#FFC83D" gives the bytes 255, 200, 61, 255 before scaling. out is written only on success.
bool ParseHexColor(const std::string& s, Vec4& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t k = 0; k + 1 < s.size(); k += 2) {
        unsigned byte = 0;
        for (size_t m = 1 + k; m < 3 + k; ++m) {
            char c = s[m];
            int n = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (n < 0) return false;
            byte = byte * 16 + unsigned(n);
        }
        v[k / 2] = byte;
    }
    out = Vec4(float(v[0]), float(v[1]), float(v[2]), float(v[3])) / 255.0f;
    return true;
}

// The signs are tested before the sizes are compared, because a negative int converted to size_t
// would become a huge number. Setting pixels is what makes procedural() false for this sprite.
SpritePtr CreateSprite(std::string name, int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        throw SpriteError("sprite '" + name + "': pixel buffer does not match " +
                          std::to_string(width) + " x " + std::to_string(height));
    auto sp = std::make_shared<Sprite>();
    sp->name = std::move(name);
    sp->width = width;
    sp->height = height;
    sp->id = g_spriteIds++;
    sp->pixels = std::make_shared<const std::vector<uint8_t>>(std::move(rgba));
    return sp;
}

bool SpriteCatalog::Has(const std::string& name) {
    return Get(name) != nullptr;
}

SpritePtr SpriteCatalog::Get(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    LoadLocked();
    auto it = g_catalog.defs.find(name);
    return it == g_catalog.defs.end() ? nullptr : it->second.sprite;
}

SpritePtr SpriteCatalog::Require(const std::string& name) {
    SpritePtr sp = Get(name);
    if (!sp) throw SpriteError("unknown sprite '" + name + "'");
    return sp;
}

// The names come out in sorted order because the table is a std::map.
std::vector<std::string> SpriteCatalog::Names() {
    std::lock_guard<std::mutex> lock(g_mutex);
    LoadLocked();
    std::vector<std::string> out;
    for (auto& [name, def] : g_catalog.defs) out.push_back(name);
    return out;
}

// The old table stays in memory until the next load succeeds, but is not served meanwhile: with
// loaded false, a failing read throws on each use.
void SpriteCatalog::Reload() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_catalog.loaded = false;  // read again on next use
}

std::vector<uint8_t> RasterizeSprite(const std::string& name, int width, int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        throw SpriteError("sprite '" + name + "': bad raster size");
    Definition def;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        LoadLocked();
        auto it = g_catalog.defs.find(name);
        if (it == g_catalog.defs.end()) throw SpriteError("unknown sprite '" + name + "'");
        // The definition is copied so that drawing, the slow part, runs without the lock and a
        // reload on another thread cannot change the layers under it.
        def = it->second;
    }
    return Draw(def, width, height);
}

std::vector<uint8_t> RasterizeSprite(const Sprite& sprite, int width, int height) {
    // Catalogue sprites are looked up again by name, so a Sprite kept across a reload is drawn
    // from the current definition, and throws if its name is gone.
    if (sprite.procedural()) return RasterizeSprite(sprite.name, width, height);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        throw SpriteError("sprite '" + sprite.name + "': bad raster size");
    // Nearest-sample resampling: run-time pictures are drawn at their own size in practice.
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    const auto& src = *sprite.pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division picks the source column: stretching 4 columns to 8 reads 0, 0, 1,
            // 1, 2, 2, 3, 3. Both buffers start at the top row, so no flip is needed.
            int sx = std::min(sprite.width - 1, x * sprite.width / width);
            int sy = std::min(sprite.height - 1, y * sprite.height / height);
            std::copy_n(&src[(size_t(sy) * size_t(sprite.width) + size_t(sx)) * 4], 4,
                        &out[(size_t(y) * size_t(width) + size_t(x)) * 4]);
        }
    return out;
}

}  // namespace engine::ui
