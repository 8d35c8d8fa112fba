#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <set>

#include "engine/paths.h"
#include "engine/render/texture.h"
#include "engine/render/ui_overlay.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/sprite.h"
#include "test_support.h"

using namespace engine;

namespace {

// An item drawn 1:1 (local units are screen pixels; the screen's y is flipped away for
// simplicity, so local and screen coordinates agree).
ui::DrawItem Item(ui::Rect r) {
    ui::DrawItem d;
    d.rect = r;
    d.toScreen = Mat4(1.0f);
    d.color = Vec4(1);
    return d;
}

float Area(const std::vector<OverlayVertex>& v) {
    float a = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        Vec2 p = v[i].position, q = v[i + 1].position, r = v[i + 2].position;
        a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
    }
    return a;
}

}  // namespace

TEST(UiOverlayGeometry, RadialFillCoversItsShareFromTheOriginInTheRightDirection) {
    struct Case {
        float fill;
        int origin;
        bool clockwise;
        Vec2 quadrantSign;  // where every point lies (0: anywhere along that axis)
    } cases[] = {
        {0.25f, 2, true, {1, 1}},    // from the top, clockwise: the upper right quarter
        {0.25f, 2, false, {-1, 1}},  // counter-clockwise: the upper left
        {0.25f, 0, true, {-1, -1}},  // from the bottom, clockwise: the lower left
        {0.5f, 1, false, {0, 1}},    // from the right, half, counter-clockwise: the top half
        {0.6f, 3, true, {0, 0}},    {1.0f, 0, true, {0, 0}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.fill << " from " << c.origin);
        auto d = Item({0, 0, 100, 60});
        d.imageType = ui::Image::Type::Filled;
        d.fillMethod = ui::Image::FillMethod::Radial360;
        d.fillAmount = c.fill;
        d.fillOrigin = c.origin;
        d.fillClockwise = c.clockwise;
        auto batches = UiOverlay::Build({d});
        ASSERT_EQ(batches.size(), 1u);
        const auto& v = batches[0].vertices;
        // A pie's share of the area equals its share of the turn only for quarters, halves and
        // the whole (by symmetry); those are checked.
        if (c.fill == 0.25f || c.fill == 0.5f || c.fill == 1.0f) {
            EXPECT_NEAR(Area(v), 6000 * c.fill, 1.0f);
        }
        for (auto& p : v) {
            Vec2 rel = p.position - Vec2(50, 30);
            if (c.quadrantSign.x != 0) {
                EXPECT_GE(rel.x * c.quadrantSign.x, -1e-3f);
            }
            if (c.quadrantSign.y != 0) {
                EXPECT_GE(rel.y * c.quadrantSign.y, -1e-3f);
            }
            EXPECT_NEAR(p.uv.x, p.position.x / 100, 1e-5);
            EXPECT_NEAR(p.uv.y, 1 - p.position.y / 60, 1e-5) << "uv from the picture's top";
        }
    }
    auto none = Item({0, 0, 100, 60});
    none.imageType = ui::Image::Type::Filled;
    none.fillAmount = 0.0f;
    EXPECT_TRUE(UiOverlay::Build({none}).empty());
}

TEST(UiOverlayGeometry, NineSliceKeepsBordersAndShrinksThemWhenTooLarge) {
    ui::Sprite s = *ui::CreateSprite("frame", 30, 30, std::vector<uint8_t>(30 * 30 * 4, 255));
    s.border = Vec4(10, 5, 10, 5);  // left, bottom, right, top
    auto sprite = std::make_shared<const ui::Sprite>(s);

    auto d = Item({0, 0, 200, 100});
    d.sprite = sprite;
    d.imageType = ui::Image::Type::Sliced;
    auto b = UiOverlay::Build({d});
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].vertices.size(), 9u * 6);
    EXPECT_EQ(b[0].texture->width(), 30) << "sliced pictures are drawn at their native size";
    std::set<float> xs, ys, us, vs;
    for (auto& v : b[0].vertices) {
        xs.insert(v.position.x);
        ys.insert(v.position.y);
        us.insert(v.uv.x);
        vs.insert(v.uv.y);
    }
    EXPECT_EQ(xs, (std::set<float>{0, 10, 190, 200}));
    EXPECT_EQ(ys, (std::set<float>{0, 5, 95, 100}));
    EXPECT_EQ(us, (std::set<float>{0, 10.0f / 30, 1 - 10.0f / 30, 1}));
    EXPECT_EQ(vs, (std::set<float>{0, 5.0f / 30, 1 - 5.0f / 30, 1}));
    EXPECT_NEAR(Area(b[0].vertices), 200 * 100, 1e-2);

    auto small = Item({0, 0, 16, 8});  // narrower than both side borders together
    small.sprite = sprite;
    small.imageType = ui::Image::Type::Sliced;
    auto sb = UiOverlay::Build({small});
    ASSERT_EQ(sb.size(), 1u);
    EXPECT_EQ(sb[0].vertices.size(), 4u * 6) << "only the four corners are left";
    EXPECT_NEAR(Area(sb[0].vertices), 16 * 8, 1e-3);
}

TEST(UiOverlayGeometry, FillsPreserveAspectAndBatching) {
    auto h = Item({0, 0, 100, 40});
    h.imageType = ui::Image::Type::Filled;
    h.fillMethod = ui::Image::FillMethod::Horizontal;
    h.fillAmount = 0.3f;
    h.fillOrigin = 1;  // from the right
    auto v = h;
    v.fillMethod = ui::Image::FillMethod::Vertical;
    v.fillOrigin = 0;  // from the bottom
    auto clipped = Item({0, 0, 10, 10});
    clipped.clipped = true;
    clipped.clip = {0, 0, 5, 5};
    auto b = UiOverlay::Build({h, v, clipped});
    ASSERT_EQ(b.size(), 2u) << "neighbours without texture or clip share a batch";
    ASSERT_EQ(b[0].vertices.size(), 12u);
    float minX = 1e9f, maxY = -1e9f;
    for (size_t i = 0; i < 6; ++i) minX = std::min(minX, b[0].vertices[i].position.x);
    for (size_t i = 6; i < 12; ++i) maxY = std::max(maxY, b[0].vertices[i].position.y);
    EXPECT_FLOAT_EQ(minX, 70);
    EXPECT_FLOAT_EQ(maxY, 12);
    EXPECT_TRUE(b[1].clipped);
    EXPECT_FLOAT_EQ(b[1].clip.width, 5);

    // A square picture in a wide rectangle keeps its shape, placed by the (centre) pivot.
    auto pic = Item({0, 0, 200, 100});
    pic.sprite = ui::CreateSprite("cover", 4, 4, std::vector<uint8_t>(64, 200));
    pic.preserveAspect = true;
    auto pb = UiOverlay::Build({pic});
    ASSERT_EQ(pb.size(), 1u);
    float x0 = 1e9f, x1 = -1e9f;
    for (auto& p : pb[0].vertices) x0 = std::min(x0, p.position.x), x1 = std::max(x1, p.position.x);
    EXPECT_FLOAT_EQ(x0, 50);
    EXPECT_FLOAT_EQ(x1, 150);
}

TEST(UiOverlayGeometry, DrawnSpritesAreCachedAtBucketSizesAndBadOnesReportedOnce) {
    testutil::TempDir dir;
    dir.Write("UI/sprites.json", R"J({"sprites": {"dot": {"size": [8, 8], "layers": [
        {"shape": "circle", "radius": 4, "fill": "#FFFFFF"}]}}})J");
    const std::string oldRoot = ResourceRoot();
    SetResourceRoot(dir.Path());
    ui::SpriteCatalog::Reload();
    UiOverlay::ClearCache();

    auto d = Item({0, 0, 100, 40});
    d.sprite = ui::SpriteCatalog::Get("dot");
    ASSERT_TRUE(d.sprite);
    auto first = UiOverlay::Build({d});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].texture->width(), 128);
    EXPECT_EQ(first[0].texture->height(), 48);
    d.rect.width = 110;  // a little larger, same size class: the same picture
    EXPECT_EQ(UiOverlay::Build({d})[0].texture, first[0].texture);
    EXPECT_EQ(UiOverlay::cachedSprites(), 1u);

    ui::Sprite ghost = *d.sprite;
    ghost.name = "ghost";  // not in the catalogue: it cannot be drawn
    ghost.id = d.sprite->id + 1000;
    d.sprite = std::make_shared<const ui::Sprite>(ghost);
    testutil::LogCapture log;
    EXPECT_TRUE(UiOverlay::Build({d}).empty());
    EXPECT_TRUE(UiOverlay::Build({d}).empty());
    EXPECT_EQ(log.Errors().size(), 1u) << "reported once, not every frame";
    EXPECT_TRUE(log.AnyErrorContains("ghost"));

    SetResourceRoot(oldRoot);
    ui::SpriteCatalog::Reload();
    UiOverlay::ClearCache();
}

namespace {

struct TextFrame {
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    bool pixelForPixel = true;  // every glyph quad as many screen pixels wide as atlas pixels
};

// One frame of a text drawn at a scale: where its glyph quads fall and whether each is the
// glyph's atlas pixels shown 1:1.
TextFrame DrawScaled(ui::DrawItem d, float scale) {
    d.toScreen = glm::scale(Mat4(1.0f), Vec3(scale, scale, 1.0f));
    TextFrame f;
    for (const OverlayBatch& b : UiOverlay::Build({d})) {
        EXPECT_EQ(b.texture, UiOverlay::glyphAtlas());
        for (size_t i = 0; i + 5 < b.vertices.size(); i += 6) {
            const OverlayVertex &ll = b.vertices[i], &ur = b.vertices[i + 2];
            f.minX = std::min(f.minX, ll.position.x);
            f.maxX = std::max(f.maxX, ur.position.x);
            f.minY = std::min(f.minY, ll.position.y);
            f.maxY = std::max(f.maxY, ur.position.y);
            const float atlasW = (ur.uv.x - ll.uv.x) * float(UiOverlay::glyphAtlas()->width());
            if (std::abs(atlasW - (ur.position.x - ll.position.x)) > 1e-3f) f.pixelForPixel = false;
        }
    }
    return f;
}

}  // namespace

TEST(UiOverlayText, ScaledTextReusesAFewGlyphSizesAndTextAtRestIsDrawnPixelForPixel) {
    UiOverlay::ClearCache();
    ui::Text widget;  // only its address: what tells one text from another across frames
    ui::DrawItem d = Item({0, 0, 400, 100});
    d.kind = ui::DrawItem::Kind::Text;
    d.graphic = &widget;
    d.text.font = ui::kDefaultFont;
    d.text.fontSize = 40;
    d.text.glyphs = {{'8', {0, 0}, 25}, {'0', {25, 0}, 25}, {'%', {50, 0}, 36}};

    EXPECT_TRUE(DrawScaled(d, 1.0f).pixelForPixel) << "a still text at its own size";
    ASSERT_TRUE(UiOverlay::glyphAtlas());
    EXPECT_EQ(UiOverlay::glyphAtlas()->format(), TextureFormat::Coverage);

    // A pop-in from 0.3 to 3 times over 90 frames: 12 to 120 pixels, a hundred sizes; the
    // atlas takes new glyphs only at the few sizes drawn while the text moves.
    int atlasChanges = 0;
    for (int i = 0; i <= 90; ++i) {
        const uint64_t before = UiOverlay::glyphAtlas()->version();
        DrawScaled(d, 0.3f + 2.7f * float(i) / 90.0f);
        atlasChanges += UiOverlay::glyphAtlas()->version() != before;
    }
    EXPECT_LE(atlasChanges, 16) << "about a size a fourth of an octave apart, not one a pixel";
    EXPECT_GE(atlasChanges, 5) << "the sizes along the way are drawn";

    // The frame after the tween ends is still drawn from the moving sizes; a few frames later
    // the text is at its own size again, pixel for pixel, in the same place within a pixel.
    const TextFrame moving = DrawScaled(d, 3.0f);
    EXPECT_FALSE(moving.pixelForPixel);
    TextFrame still;
    for (int i = 0; i < 10; ++i) still = DrawScaled(d, 3.0f);
    EXPECT_TRUE(still.pixelForPixel);
    EXPECT_NEAR(moving.minX, still.minX, 2.0f);
    EXPECT_NEAR(moving.maxX, still.maxX, 2.0f);
    EXPECT_NEAR(moving.minY, still.minY, 2.0f);
    EXPECT_NEAR(moving.maxY, still.maxY, 2.0f);
    UiOverlay::ClearCache();
}
