/*
 * Reads colours, vectors, numbers and text out of JSON asset definitions and builds textures from
 * them. The AssetReader methods check a value's shape and report a bad one through Fail, which
 * throws with the source and the field path. PaintTexture uses them to read the size, the kind and
 * that kind's parameters, then picks a shader that gives a colour for a point u, v. The shader is
 * wrapped in a painter that holds its own copies of those values, so later painting needs neither
 * the JSON nor the reader.
 */
#include "gameplay/asset_json.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/json_number.h"

namespace tavorix {
namespace {

// Clamping comes first because shaders and JSON colours may go outside 0..1: 1.2 gives 255, and
// 0.5 gives 127.5, rounded to 128.
uint8_t Byte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Accepts "#RRGGBB" and "#RRGGBBAA" in either letter case. On failure out is left untouched.
bool HexColor(const std::string& s, engine::Vec4& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Alpha starts at 1 and is overwritten only by the nine-character form. "#FF8000" gives 1,
    // 128/255 = 0.502, 0 and alpha 1.
    float v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = nib(s[i + 1]), lo = nib(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        v[i / 2] = float(hi * 16 + lo) / 255.0f;
    }
    out = engine::Vec4(v[0], v[1], v[2], v[3]);
    return true;
}

// Eased step from 0 at e0 to 1 at e1, flat outside them; halfway between gives 0.25 * (3 - 1) =
// 0.5.
float Smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

// Always throws. Callers rely on that and go on to use the checked value without returning first.
void AssetReader::Fail(const std::string& field, const std::string& why) const {
    throw AssetError(source + ": " + field + ": " + why);
}

// The result refers into obj, so obj must outlive it. A key that is present with a null value
// passes here and is left to the typed readers.
const nlohmann::json& AssetReader::Require(const nlohmann::json& obj, const char* key,
                                           const std::string& where) const {
    if (!obj.is_object()) Fail(where, "expected an object");
    auto it = obj.find(key);
    if (it == obj.end()) Fail(where.empty() ? key : where + "." + key, "missing");
    return *it;
}

// An array of three keeps the alpha of 1 set at the start. Array components are not limited to
// 0..1 here; Byte clamps them when a pixel is written.
engine::Vec4 AssetReader::Color(const nlohmann::json& v, const std::string& where) const {
    engine::Vec4 c(1.0f);
    if (v.is_string()) {
        if (!HexColor(v.get<std::string>(), c)) Fail(where, "not a colour: " + v.dump());
        return c;
    }
    if (!v.is_array() || v.size() < 3 || v.size() > 4) Fail(where, "not a colour: " + v.dump());
    for (size_t i = 0; i < v.size(); ++i) {
        if (!engine::JsonFloat(v[i], c[int(i)])) Fail(where, "not a colour: " + v.dump());
    }
    return c;
}

engine::Vec3 AssetReader::Vec3(const nlohmann::json& v, const std::string& where) const {
    // A single number fills all three components, so 2 reads as (2, 2, 2).
    if (v.is_number()) return engine::Vec3(Number(v, where));
    if (!v.is_array() || v.size() != 3) Fail(where, "expected [x, y, z], got " + v.dump());
    engine::Vec3 out;
    for (int i = 0; i < 3; ++i) {
        if (!engine::JsonFloat(v[size_t(i)], out[i]))
            Fail(where, "expected numbers within range, got " + v.dump());
    }
    return out;
}

float AssetReader::Number(const nlohmann::json& v, const std::string& where) const {
    float out = 0.0f;
    if (!engine::JsonFloat(v, out)) Fail(where, "expected a number within range, got " + v.dump());
    return out;
}

std::string AssetReader::Text(const nlohmann::json& v, const std::string& where) const {
    if (!v.is_string()) Fail(where, "expected text, got " + v.dump());
    return v.get<std::string>();
}

// Up to 1 the factor scales the colour towards black; above 1 it moves it towards white, which is
// reached at 2. With 1.35 a channel of 0.2 becomes 0.2 + 0.8 * 0.35 = 0.48. Alpha is kept.
engine::Vec4 Shade(const engine::Vec4& c, float factor) {
    if (factor <= 1.0f) return engine::Vec4(engine::Vec3(c) * factor, c.a);
    const float t = std::min(factor - 1.0f, 1.0f);
    return engine::Vec4(engine::Vec3(c) + (engine::Vec3(1.0f) - engine::Vec3(c)) * t, c.a);
}

// Blends all four channels, alpha included. t is not clamped, so callers keep it within 0..1.
engine::Vec4 Mix(const engine::Vec4& a, const engine::Vec4& b, float t) {
    return a + (b - a) * t;
}

std::shared_ptr<engine::Texture> PaintTexture(const std::string& name, const nlohmann::json& def,
                                              const AssetReader& r) {
    const std::string where = "textures." + name;
    if (!def.is_object()) r.Fail(where, "expected an object");
    int w = 64, h = 64;
    if (auto it = def.find("size"); it != def.end()) {
        // The integer test refuses 64.0 as well as 64.5. A definition without a size keeps 64 by
        // 64.
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
            !(*it)[1].is_number_integer() || !engine::JsonInt((*it)[0], w) ||
            !engine::JsonInt((*it)[1], h))
            r.Fail(where + ".size", "expected [width, height]");
        if (w < 1 || h < 1 || w > 1024 || h > 1024) r.Fail(where + ".size", "out of 1..1024");
    }
    const std::string kind = r.Text(r.Require(def, "kind", where), where + ".kind");
    auto col = [&](const char* key) {
        return r.Color(r.Require(def, key, where), where + "." + key);
    };
    // The fallback stands in only for a missing key; a present value that is not a number fails
    // the load.
    auto num = [&](const char* key, float fallback) {
        auto it = def.find(key);
        return it == def.end() ? fallback : r.Number(*it, where + "." + key);
    };

    // Everything is read from the definition here, so a faulty one is reported at load; the
    // pixels are painted when the texture is first drawn or read (a run draws the palettes of
    // one theme and one ball skin of the many loaded).
    engine::Texture::Painter painter;
    // u, v in 0..1 at pixel centres; v = 0 at the top row.
    auto paint = [&](auto shader) {
        // Captures by value, since this runs after PaintTexture has returned.
        painter = [w, h, shader] {
            std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const engine::Vec4 c =
                        shader((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
                    // Rows are stored top first, four bytes per pixel: at width 64, x = 2, y = 1
                    // starts at byte (64 + 2) * 4 = 264.
                    uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                    p[0] = Byte(c.r);
                    p[1] = Byte(c.g);
                    p[2] = Byte(c.b);
                    p[3] = Byte(c.a);
                }
            return px;
        };
    };

    if (kind == "solid") {
        const engine::Vec4 c = col("color");
        paint([=](float, float) { return c; });
    } else if (kind == "gradient") {
        const auto& stops = r.Require(def, "stops", where);
        if (!stops.is_array() || stops.size() < 2) r.Fail(where + ".stops", "need two colours");
        std::vector<engine::Vec4> cs;
        for (size_t i = 0; i < stops.size(); ++i)
            cs.push_back(r.Color(stops[i], where + ".stops[" + std::to_string(i) + "]"));
        const bool horizontal = def.value("horizontal", false);
        paint([=](float u, float v) {
            float t = std::clamp(horizontal ? u : v, 0.0f, 1.0f) * float(cs.size() - 1);
            // The cap keeps i + 1 a valid index when t reaches the last stop. With three stops,
            // 0.75 along gives t = 1.5, so i = 1 and an even mix of the second and third.
            size_t i = std::min(size_t(t), cs.size() - 2);
            return Mix(cs[i], cs[i + 1], t - float(i));
        });
    } else if (kind == "tile") {
        const engine::Vec4 fill = col("fill"), edge = col("edge");
        const engine::Vec4 shine = def.contains("shine") ? col("shine") : Shade(fill, 1.35f);
        const float ew = num("edgeWidth", 0.12f);
        paint([=](float u, float v) {
            // Distance to the nearest side. With the default width 0.12 the edge colour is solid
            // up to 0.096 and gone from 0.12 inwards.
            const float d = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
            const float inEdge = 1.0f - Smooth(ew * 0.8f, ew, d);
            // A soft diagonal glint over the upper half reads as a glossy top.
            const float glint =
                std::max(0.0f, 1.0f - std::abs(u - v + 0.25f) * 6.0f) * 0.5f * (1.0f - v);
            engine::Vec4 c = Mix(fill, shine, glint);
            return Mix(c, edge, inEdge);
        });
    } else if (kind == "stripes") {
        const engine::Vec4 a = col("a"), b = col("b");
        const float count = std::max(1.0f, num("count", 6.0f));
        const float ang = num("angle", 45.0f) * 0.0174532925f;
        paint([=](float u, float v) {
            // Position across the stripes, counted in periods. The middle half of each period
            // shows a and the outer parts b, with a soft change between 0.4 and 0.6.
            const float s = (u * std::cos(ang) + v * std::sin(ang)) * count;
            return Mix(a, b, Smooth(0.4f, 0.6f, std::abs(s - std::floor(s) - 0.5f) * 2.0f));
        });
    } else if (kind == "dots") {
        const engine::Vec4 bg = col("background"), dot = col("dot");
        const float count = std::max(1.0f, num("count", 4.0f));
        const float rad = num("radius", 0.3f);
        paint([=](float u, float v) {
            // Offset from the centre of the current cell, -0.5 to 0.5 on each axis. A radius of
            // 0.3 is solid dot up to 0.25 and background from 0.35.
            const float fu = u * count - std::floor(u * count) - 0.5f;
            const float fv = v * count - std::floor(v * count) - 0.5f;
            const float d = std::sqrt(fu * fu + fv * fv);
            return Mix(dot, bg, Smooth(rad - 0.05f, rad + 0.05f, d));
        });
    } else if (kind == "checker") {
        const engine::Vec4 a = col("a"), b = col("b");
        const int cells = std::max(1, int(num("cells", 8.0f)));
        paint([=](float u, float v) {
            // The parity of column plus row picks the colour, so the top-left cell is a.
            return ((int(u * float(cells)) + int(v * float(cells))) % 2) ? b : a;
        });
    } else if (kind == "radial") {
        const engine::Vec4 in = col("inner"), out = col("outer");
        paint([=](float u, float v) {
            // Doubling makes the distance 1 at the middle of each side; the corners, at about
            // 1.41, are clamped to the outer colour.
            const float d = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2.0f;
            return Mix(in, out, std::clamp(d, 0.0f, 1.0f));
        });
    } else {
        r.Fail(where + ".kind", "unknown texture kind \"" + kind + "\"");
    }
    // An unknown kind has thrown by now, so a painter is set.
    auto tex = std::make_shared<engine::Texture>(name, w, h, std::move(painter));
    if (def.value("repeat", false)) tex->wrap = engine::TextureWrap::Repeat;
    return tex;
}

}  // namespace tavorix
