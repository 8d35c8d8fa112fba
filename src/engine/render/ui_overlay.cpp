/*
 * Turns the interface's draw list into batches of screen-space triangles and hands them to the
 * renderer. Build walks the items in order: images get a texture from the sprite cache, text gets
 * glyphs from one shared atlas, and neighbours with the same texture and clip share a batch. The
 * caches live in one static object with a frame counter that Build advances; lookups stamp entries
 * with it, and old ones are dropped by their stamps. None of this is locked, so it must all stay
 * on one thread.
 */
#include "engine/render/ui_overlay.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/font.h"
#include "engine/ui/sprite.h"

namespace engine {

namespace {

using ui::DrawItem;

// Procedural sprites are drawn at the size they take on screen, rounded up to one of these so a
// pop-in scale tween does not draw a new picture every frame.
int Bucket(float px) {
    // 100 pixels gives 128, and anything above 1024 is drawn at 1024 and stretched.
    static const int sizes[] = {8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};
    int want = int(std::ceil(std::max(px, 1.0f)));
    for (int s : sizes)
        if (s >= want) return s;
    return 1024;
}

struct SpriteEntry {
    std::shared_ptr<Texture> texture;
    uint64_t lastUsed = 0;
};

// Place and size in the atlas, then the offset from the pen to the glyph's top-left corner, all in
// glyph pixels with y down. A width of 0 marks a glyph with nothing to draw.
struct Glyph {
    int x = 0, y = 0, w = 0, h = 0, xoff = 0, yoff = 0;
};

constexpr int kAtlasSize = 1024;

struct Cache {
    // Keyed by sprite id and pixel size, so one procedural sprite can hold several pictures at
    // once.
    std::map<std::tuple<uint64_t, int, int>, SpriteEntry> sprites;
    std::set<std::string> failed;  // sprites already reported as not drawable
    uint64_t frame = 0;
    // Glyph atlas: coverage only (white, the byte its alpha), filled shelf by shelf. Glyphs are
    // drawn straight into the texture's pixels, each edit naming its rectangle, so the renderer
    // sends the new glyphs alone and no second copy of the atlas is held.
    std::shared_ptr<Texture> atlas;
    std::map<std::tuple<std::string, int, uint32_t>, Glyph> glyphs;
    // The next free spot on the current shelf and the tallest glyph on it so far. Starting at 1
    // and stepping one further than each glyph leaves an empty pixel between neighbours, so linear
    // filtering does not pick up the next glyph's edge.
    int shelfX = 1, shelfY = 1, shelfH = 0;
    // The pixel size each text was last drawn at, to tell text at rest from text being scaled.
    struct TextSize {
        int px = 0;
        uint64_t seen = 0, changed = 0;  // frames
    };
    std::map<const void*, TextSize> textSizes;

    Texture& Atlas() {
        if (!atlas)
            atlas = std::make_shared<Texture>(
                "ui:glyphs", kAtlasSize, kAtlasSize,
                std::vector<uint8_t>(size_t(kAtlasSize) * kAtlasSize, 0), TextureFormat::Coverage);
        return *atlas;
    }
    void ResetAtlas() {
        if (atlas) {
            std::vector<uint8_t>& px = atlas->EditPixels();
            std::fill(px.begin(), px.end(), 0);
        }
        // The glyph table must go together with the pixels, since its entries point at places that
        // are about to be reused.
        glyphs.clear();
        shelfX = shelfY = 1;
        shelfH = 0;
    }
};
Cache& C() {
    static Cache c;
    return c;
}

std::shared_ptr<Texture> SpriteTexture(const ui::Sprite& sprite, int w, int h) {
    Cache& c = C();
    if (!sprite.procedural()) {
        w = sprite.width;  // run-time pictures are used as they are
        h = sprite.height;
    }
    auto key = std::make_tuple(sprite.id, w, h);
    auto it = c.sprites.find(key);
    if (it != c.sprites.end()) {
        // The stamp keeps the picture from being dropped by the clean-up in Build.
        it->second.lastUsed = c.frame;
        return it->second.texture;
    }
    std::vector<uint8_t> px;
    try {
        if (sprite.procedural())
            px = ui::RasterizeSprite(sprite, w, h);
        else
            px = *sprite.pixels;
    } catch (const std::exception& e) {
        // insert reports true only the first time, so a sprite drawn every frame logs one line.
        // The failure itself is not cached, and drawing is tried again at each use.
        if (c.failed.insert(sprite.name).second)
            LogErrorF("interface sprite '", sprite.name, "' cannot be drawn: ", e.what());
        return nullptr;
    }
    auto tex = std::make_shared<Texture>("ui:" + sprite.name, w, h, std::move(px));
    c.sprites[key] = {tex, c.frame};
    return tex;
}

// Finds the glyph or draws it into the atlas at first use. The pointer stays good while other
// glyphs are added, as map entries do not move, but not past ResetAtlas, so use it before asking
// for the next glyph. Null means the glyph is too large for the atlas.
const Glyph* GlyphFor(const ui::Font& font, int px, uint32_t cp) {
    Cache& c = C();
    auto key = std::make_tuple(font.name(), px, cp);
    auto it = c.glyphs.find(key);
    if (it != c.glyphs.end()) return &it->second;
    auto bm = font.Rasterize(cp, float(px));
    // Glyphs without pixels, such as a space, are cached too, so they are rasterized once, but
    // take no atlas room.
    Glyph g{0, 0, bm.width, bm.height, bm.xoff, bm.yoff};
    if (bm.width > 0 && bm.height > 0) {
        if (bm.width + 2 > kAtlasSize || bm.height + 2 > kAtlasSize) return nullptr;
        // The row is full: the next shelf starts below the tallest glyph of this one, plus the
        // gap.
        if (c.shelfX + bm.width + 1 > kAtlasSize) {
            c.shelfX = 1;
            c.shelfY += c.shelfH + 1;
            c.shelfH = 0;
        }
        if (c.shelfY + bm.height + 1 > kAtlasSize) {
            // Full: start over; glyphs still needed come back at once.
            c.ResetAtlas();
        }
        // Read only after the wrap and the reset above, either of which moves the shelf position.
        g.x = c.shelfX;
        g.y = c.shelfY;
        std::vector<uint8_t>& atlasPixels =
            c.Atlas().EditPixels(TextureRect{g.x, g.y, bm.width, bm.height});
        for (int y = 0; y < bm.height; ++y)
            std::copy_n(&bm.alpha[size_t(y) * size_t(bm.width)], bm.width,
                        &atlasPixels[size_t(g.y + y) * kAtlasSize + size_t(g.x)]);
        c.shelfX += bm.width + 1;
        c.shelfH = std::max(c.shelfH, bm.height);
    }
    return &(c.glyphs[key] = g);
}

// Text being scaled (a pop-in tween, a pulse) would need its glyphs at a new pixel size nearly
// every frame; while its size keeps changing it is drawn from glyphs at the next of these sizes
// up (a step of a fourth of an octave, shrunk on screen, so no glyph is blown up), and at its own
// size once it has been still for a few frames.
int MovingGlyphSize(int px) {
    // 30 pixels gives 32, and a size above 512 is returned as it is.
    static const int sizes[] = {8,  10, 12,  14,  16,  19,  23,  27,  32,  38,  45,  54, 64,
                                76, 91, 108, 128, 152, 181, 215, 256, 304, 362, 431, 512};
    for (int s : sizes)
        if (s >= px) return s;
    return px;
}
constexpr uint64_t kStillFrames = 8;

// Picks the pixel size for a text's glyphs from how its size behaved lately. The pointer serves
// only as an identity and is not followed; null means no history, so the exact size is used.
int GlyphSizeFor(const void* text, int px) {
    Cache& c = C();
    if (!text) return px;
    auto [it, fresh] = c.textSizes.try_emplace(text);
    Cache::TextSize& e = it->second;
    // A text not drawn last frame starts again as still: it may be another one at that address.
    if (fresh || e.seen + 1 < c.frame) {
        e = {px, c.frame, 0};
        return px;
    }
    // The same text drawn twice in one frame at two sizes does not count as a change, because seen
    // already equals the frame.
    if (e.seen != c.frame && e.px != px) e.changed = c.frame;
    e.px = px;
    e.seen = c.frame;
    // A changed of 0 means no change seen yet. A text that last changed at frame 100 to 30 pixels
    // uses size 32 through frame 107 and size 30 from frame 108.
    return e.changed && c.frame - e.changed < kStillFrames ? MovingGlyphSize(px) : px;
}

struct Builder {
    std::vector<OverlayBatch> out;

    // Compares with the last batch only: joining an earlier one would draw this item beneath
    // things that came before it. The reference is lost when another batch is added, so finish
    // with it first.
    OverlayBatch& Batch(const std::shared_ptr<Texture>& tex, const DrawItem& d) {
        bool same =
            !out.empty() && out.back().texture == tex && out.back().clipped == d.clipped &&
            (!d.clipped ||
             (out.back().clip.x == d.clip.x && out.back().clip.y == d.clip.y &&
              out.back().clip.width == d.clip.width && out.back().clip.height == d.clip.height));
        if (!same) {
            OverlayBatch b;
            b.texture = tex;
            b.clipped = d.clipped;
            if (d.clipped) b.clip = {d.clip.x, d.clip.y, d.clip.width, d.clip.height};
            out.push_back(std::move(b));
        }
        return out.back();
    }

    static Vec2 ToScreen(const DrawItem& d, Vec2 local) {
        Vec4 p = d.toScreen * Vec4(local, 0.0f, 1.0f);
        return Vec2(p.x, p.y);
    }

    // A local-space rectangle (y up) with uv from the texture's top-left corner.
    void Quad(OverlayBatch& b, const DrawItem& d, Vec2 mn, Vec2 mx, Vec2 uvTopLeft,
              Vec2 uvBottomRight) {
        // Flat or inverted rectangles add nothing, which lets callers pass empty slices without
        // checking.
        if (mx.x <= mn.x || mx.y <= mn.y) return;
        // Local y points up while v runs down from the top, so the lower corners take the bottom
        // v.
        OverlayVertex ll{ToScreen(d, mn), {uvTopLeft.x, uvBottomRight.y}, d.color};
        OverlayVertex ul{ToScreen(d, {mn.x, mx.y}), uvTopLeft, d.color};
        OverlayVertex ur{ToScreen(d, mx), {uvBottomRight.x, uvTopLeft.y}, d.color};
        OverlayVertex lr{ToScreen(d, {mx.x, mn.y}), uvBottomRight, d.color};
        // Two triangles written as six vertices, matching the null renderer's count of six per
        // quad.
        b.vertices.insert(b.vertices.end(), {ll, ul, ur, ll, ur, lr});
    }

    void Image(const DrawItem& d) {
        ui::Rect r = d.rect;
        const ui::Sprite* sp = d.sprite.get();
        // The lengths of the matrix's first two columns are screen pixels per local unit along x
        // and y, and hold for rotated items too.
        float sx = glm::length(Vec2(d.toScreen[0])), sy = glm::length(Vec2(d.toScreen[1]));
        if (sp && d.preserveAspect && d.imageType != ui::Image::Type::Sliced && sp->width > 0 &&
            sp->height > 0 && r.width > 0 && r.height > 0) {
            float want = float(sp->width) / float(sp->height);
            Vec2 pivot = d.graphic && d.graphic->rectTransform()
                             ? d.graphic->rectTransform()->pivot()
                             : Vec2(0.5f);
            // The rectangle is cut to the sprite's shape, and the pivot says where the spare room
            // goes. A square sprite in 200x100 with pivot x 0.5 becomes 100 wide and moves right
            // by 50.
            if (r.width / r.height > want) {
                float w = r.height * want;
                r.x += (r.width - w) * pivot.x;
                r.width = w;
            } else {
                float h = r.width / want;
                r.y += (r.height - h) * pivot.y;
                r.height = h;
            }
        }
        std::shared_ptr<Texture> tex;
        if (sp) {
            // A sliced sprite is drawn at its own size, because its borders are measured in those
            // pixels and must not stretch with the rectangle.
            if (d.imageType == ui::Image::Type::Sliced)
                tex = SpriteTexture(*sp, std::max(sp->width, 1), std::max(sp->height, 1));
            else
                tex = SpriteTexture(*sp, Bucket(r.width * sx), Bucket(r.height * sy));
            if (!tex) return;
        }
        OverlayBatch& b = Batch(tex, d);
        Vec2 mn = r.min(), mx = r.max();
        switch (d.imageType) {
            case ui::Image::Type::Simple:
                Quad(b, d, mn, mx, {0, 0}, {1, 1});
                break;
            case ui::Image::Type::Sliced:
                Sliced(b, d, *sp, r);
                break;
            case ui::Image::Type::Filled:
                Filled(b, d, r);
                break;
        }
    }

    void Sliced(OverlayBatch& b, const DrawItem& d, const ui::Sprite& sp, const ui::Rect& r) {
        // Cuts rectangle and picture into three columns and three rows, keeping the corners at
        // border size and stretching the rest. A sprite 64 wide with side borders of 16, drawn 200
        // wide from x 0, is cut at 0, 16, 184 and 200, with u at 0, 0.25, 0.75 and 1.
        float W = float(std::max(sp.width, 1)), H = float(std::max(sp.height, 1));
        float l = sp.border.x, bo = sp.border.y, ri = sp.border.z, t = sp.border.w;
        // Borders larger than the rectangle shrink together.
        float kx = l + ri > r.width && l + ri > 0 ? r.width / (l + ri) : 1.0f;
        // With borders of 16 and 16 in a length of 16 the factor is 0.5, so each takes 8 and the
        // middle slice vanishes.
        float ky = bo + t > r.height && bo + t > 0 ? r.height / (bo + t) : 1.0f;
        float xs[4] = {r.x, r.x + l * kx, r.x + r.width - ri * kx, r.x + r.width};
        float ys[4] = {r.y, r.y + bo * ky, r.y + r.height - t * ky, r.y + r.height};
        float us[4] = {0, l / W, 1 - ri / W, 1};
        float vs[4] = {1, 1 - bo / H, t / H, 0};  // from the top of the picture
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                Quad(b, d, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j + 1]},
                     {us[i + 1], vs[j]});
    }

    void Filled(OverlayBatch& b, const DrawItem& d, const ui::Rect& r) {
        float f = std::clamp(d.fillAmount, 0.0f, 1.0f);
        if (f <= 0.0f) return;
        Vec2 mn = r.min(), mx = r.max();
        switch (d.fillMethod) {
            case ui::Image::FillMethod::Horizontal:
                // The picture is uncovered, not squeezed, so uv is cut along with the rectangle.
                // At a quarter filled, origin 1 shows the right quarter with u from 0.75 to 1.
                if (d.fillOrigin == 1)
                    Quad(b, d, {mx.x - r.width * f, mn.y}, mx, {1 - f, 0}, {1, 1});
                else
                    Quad(b, d, mn, {mn.x + r.width * f, mx.y}, {0, 0}, {f, 1});
                return;
            case ui::Image::FillMethod::Vertical:
                // Origin 1 fills from the top, where v is 0; otherwise the fill rises from the
                // bottom, where v is 1.
                if (d.fillOrigin == 1)
                    Quad(b, d, {mn.x, mx.y - r.height * f}, mx, {0, 0}, {1, f});
                else
                    Quad(b, d, mn, {mx.x, mn.y + r.height * f}, {0, 1 - f}, {1, 1});
                return;
            case ui::Image::FillMethod::Radial360:
                Radial(b, d, r, f);
                return;
        }
    }

    // A pie from the centre: starting at the origin's side, sweeping clockwise or not.
    void Radial(OverlayBatch& b, const DrawItem& d, const ui::Rect& r, float f) {
        const float kPi = 3.14159265f;
        // With y up, the origins 0 to 3 are bottom, right, top and left. A negative sweep turns
        // clockwise.
        float start =
            std::array<float, 4>{-kPi / 2, 0, kPi / 2, kPi}[size_t(std::clamp(d.fillOrigin, 0, 3))];
        float sweep = 2 * kPi * f * (d.fillClockwise ? -1.0f : 1.0f);
        Vec2 c = r.center(), half = r.size() * 0.5f;
        if (half.x <= 0 || half.y <= 0) return;
        std::vector<float> angles;
        // Steps of at most about 6 degrees, so a full circle takes around 60. Because f is above 0
        // here, sweep is not zero and can be divided by below.
        const int steps = std::max(1, int(std::ceil(std::abs(sweep) / (kPi / 30))));
        for (int i = 0; i <= steps; ++i) angles.push_back(start + sweep * float(i) / float(steps));
        // The rectangle's corners, where the edge of the pie turns.
        for (Vec2 s : {Vec2(1, 1), Vec2(-1, 1), Vec2(-1, -1), Vec2(1, -1)}) {
            float a = std::atan2(s.y * half.y, s.x * half.x);
            // atan2 gives one angle per corner, but the sweep may pass it a turn earlier or later,
            // so all three are tried and the one inside is kept. A clockwise quarter from the top
            // of a square meets the upper right corner at t 0.5.
            for (float k : {-2 * kPi, 0.0f, 2 * kPi}) {
                float t = (a + k - start) / sweep;
                if (t > 0 && t < 1) angles.push_back(a + k);
            }
        }
        // Ordered by fraction of the sweep and not by angle, so it works in both directions.
        std::sort(angles.begin(), angles.end(),
                  [&](float x, float y) { return (x - start) / sweep < (y - start) / sweep; });
        // Follows the angle from the centre to whichever side it meets first. A direction nearly
        // parallel to an axis gets a huge distance for the sides it cannot reach, which avoids
        // dividing by zero.
        auto edge = [&](float a) {
            Vec2 dir(std::cos(a), std::sin(a));
            float tx = std::abs(dir.x) > 1e-6f ? half.x / std::abs(dir.x) : 1e30f;
            float ty = std::abs(dir.y) > 1e-6f ? half.y / std::abs(dir.y) : 1e30f;
            return c + dir * std::min(tx, ty);
        };
        auto vert = [&](Vec2 p) {
            Vec2 uv((p.x - r.x) / r.width, 1.0f - (p.y - r.y) / r.height);
            return OverlayVertex{ToScreen(d, p), uv, d.color};
        };
        OverlayVertex centre = vert(c);
        // A fan of triangles that share the centre, one for each pair of neighbouring angles.
        for (size_t i = 0; i + 1 < angles.size(); ++i)
            b.vertices.insert(b.vertices.end(),
                              {centre, vert(edge(angles[i])), vert(edge(angles[i + 1]))});
    }

    void Text(const DrawItem& d) {
        const ui::TextLayout& t = d.text;
        if (t.glyphs.empty() || t.fontSize <= 0) return;
        std::shared_ptr<const ui::Font> font;
        try {
            font = ui::Font::Get(t.font);
        } catch (const std::exception& e) {
            // The prefix keeps a font from sharing a failure entry with a sprite of the same name.
            if (C().failed.insert("font:" + t.font).second) LogError(e.what());
            return;
        }
        float s = glm::length(Vec2(d.toScreen[0]));
        // Glyphs are rasterized at their size on screen, so text stays sharp when the canvas is
        // scaled: font size 20 at scale 1.5 asks for 30 pixels.
        int px = GlyphSizeFor(d.graphic, std::max(1, int(std::lround(t.fontSize * s))));
        // Dividing by k brings glyph pixels back to local units, so the text keeps its size even
        // when 32-pixel glyphs stand in for 30.
        float k = float(px) / t.fontSize;  // glyph pixels per local unit for this size
        Cache& c = C();
        // The atlas must exist before Batch takes the pointer; a null texture would draw plain
        // coloured boxes.
        c.Atlas();
        OverlayBatch& b = Batch(c.atlas, d);
        const float inv = 1.0f / float(kAtlasSize);
        for (const ui::PlacedGlyph& pg : t.glyphs) {
            const Glyph* g = GlyphFor(*font, px, pg.codepoint);
            if (!g || g->w == 0) continue;
            // yoff counts down and local y counts up, hence the minus sign.
            Vec2 tl = pg.pen + Vec2(float(g->xoff), -float(g->yoff)) / k;
            Vec2 mn(tl.x, tl.y - float(g->h) / k), mx(tl.x + float(g->w) / k, tl.y);
            Quad(b, d, mn, mx, Vec2(float(g->x), float(g->y)) * inv,
                 Vec2(float(g->x + g->w), float(g->y + g->h)) * inv);
        }
    }
};

}  // namespace

std::vector<OverlayBatch> UiOverlay::Build(const std::vector<ui::DrawItem>& items) {
    Cache& c = C();
    // Advanced once per Build and before any lookup, so stamps made during this call belong to
    // this frame. Calling Build twice for one picture ages the caches twice as fast.
    ++c.frame;
    Builder b;
    for (const DrawItem& d : items) {
        if (d.kind == DrawItem::Kind::Text)
            b.Text(d);
        else
            b.Image(d);
    }
    // Pictures unused for a few seconds are let go.
    if (c.frame % 120 == 0) {
        // The sweep runs on every 120th call, so an unused picture can stay for a little over 400
        // calls. Batches still holding it keep it alive through their shared pointer.
        std::erase_if(c.sprites, [&](auto& kv) { return c.frame - kv.second.lastUsed > 300; });
        std::erase_if(c.textSizes, [&](auto& kv) { return c.frame - kv.second.seen > 300; });
    }
    // Batch adds an entry before it is known whether anything will be drawn, as with a fill of 0
    // or a text of spaces.
    std::erase_if(b.out, [](const OverlayBatch& x) { return x.vertices.empty(); });
    return std::move(b.out);
}

void UiOverlay::Draw(Renderer& renderer) {
    auto items = ui::CollectDrawList();
    // With nothing to draw Build is not called, so the frame counter stands still and the caches
    // do not age.
    if (items.empty()) return;
    for (auto& batch : Build(items))
        renderer.DrawOverlay(batch.texture, batch.vertices.data(), batch.vertices.size(),
                             batch.clipped ? &batch.clip : nullptr);
}

size_t UiOverlay::cachedSprites() {
    return C().sprites.size();
}

std::shared_ptr<Texture> UiOverlay::glyphAtlas() {
    return C().atlas;
}

void UiOverlay::ClearCache() {
    Cache& c = C();
    c.sprites.clear();
    c.failed.clear();
    c.textSizes.clear();
    // Resetting before letting go also clears the glyph table and shelf, which must start fresh
    // for the new atlas that the next text creates.
    c.ResetAtlas();
    c.atlas.reset();
}

}  // namespace engine
