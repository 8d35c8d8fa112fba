// Rect transforms, the canvas scaler, text measurement, layouts, sprites and the draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/tween/tween.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widgets.h"
#include "test_support.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;
using uitest::UiFixture;

// Builds small widget trees from JSON text and reads the results back as scales, screen
// rectangles, text lines, pixels and draw items. The two scaler tests need no scene. The others
// run on a fixture whose Build puts a tree under a shared canvas; its screen starts at 540 x 960
// against a 720 x 1280 reference, so one canvas unit is 0.75 pixels in the expected numbers.
// Screen size, resource root and sprite catalogue are global state, so a test that swaps the
// catalogue file under an unchanged root has to write the file first, then reload, then query.
TEST(CanvasScalerTest, ReferenceResolutionScaling) {
    struct Case {
        int w, h;
        CanvasScaler::ScreenMatchMode mode;
        float match, want;
    };
    using M = CanvasScaler::ScreenMatchMode;
    // The wanted factors follow from a 720 x 1280 reference: a 720 x 1600 screen gives 1.0 by
    // width and 1600 / 1280 = 1.25 by height. Match 0 takes the width, 1 the height, and 0.5 their
    // geometric mean, about 1.118 rather than the plain average 1.125. Expand picks the smaller
    // factor, Shrink the larger.
    const Case cases[] = {
        {540, 960, M::MatchWidthOrHeight, 0.0f, 0.75f},
        {1080, 1920, M::MatchWidthOrHeight, 0.0f, 1.5f},
        {720, 1600, M::MatchWidthOrHeight, 0.0f, 1.0f},
        {720, 1600, M::MatchWidthOrHeight, 1.0f, 1.25f},
        {720, 1600, M::MatchWidthOrHeight, 0.5f, std::sqrt(1.25f)},  // weighted in log space
        {720, 1600, M::Expand, 0.0f, 1.0f},
        {720, 1600, M::Shrink, 0.0f, 1.25f},
    };
    for (const Case& c : cases) {
        CanvasScaler s;
        s.screenMatchMode = c.mode;
        s.matchWidthOrHeight = c.match;
        EXPECT_NEAR(s.ComputeScale(float(c.w), float(c.h)), c.want, 1e-5)
            << c.w << "x" << c.h << " mode " << int(c.mode) << " match " << c.match;
    }
}

// The frame must fit whole, so the scale is the smaller of the width and height ratios. Only extra
// height enlarges the canvas; extra width leaves it at 720 units.
TEST(CanvasScalerTest, KeepingTheReferenceFrameFollowsTheHeightOnlyOnWideScreens) {
    struct Case {
        int w, h;
        float scale, canvasW, canvasH;
    };
    // For 1280 x 720 the width ratio is 1.78 and the height ratio 720 / 1280 = 0.5625, so the
    // height wins. Dividing the screen width by that scale would give a canvas about 2276 units
    // wide; the wanted 720 shows that the spare width stays outside the canvas. For 540 x 1200 the
    // width wins and the canvas height becomes 1200 / 0.75 = 1600.
    const Case cases[] = {
        {540, 960, 0.75f, 720, 1280},     // the reference shape: as before
        {540, 1200, 0.75f, 720, 1600},    // taller: still by width, the canvas grows
        {1280, 720, 0.5625f, 720, 1280},  // landscape: by height, the portrait frame whole
        {1920, 1080, 0.84375f, 720, 1280}, {800, 800, 800.0f / 1280, 720, 1280},
    };
    for (const Case& c : cases) {
        CanvasScaler s;
        s.keepReferenceFrame = true;
        const Vec2 size = s.CanvasSize(float(c.w), float(c.h));
        EXPECT_NEAR(s.ComputeScale(float(c.w), float(c.h)), c.scale, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(size.x, c.canvasW, 1e-2) << c.w << "x" << c.h;
        EXPECT_NEAR(size.y, c.canvasH, 1e-2) << c.w << "x" << c.h;
    }
}

// Bounds are read again straight after the screen changes, with no layout call in between, so a
// rectangle must follow the current canvas size by itself.
TEST_F(UiFixture, AnchorsKeepWidgetsInPlaceWhenTheScreenChanges) {
    GameObject* root = Build(R"J({"name": "root", "anchor": "stretch", "children": [
        {"name": "bar", "anchor": "topStretch", "pivot": [0.5, 1], "size": [0, 100]},
        {"name": "card", "size": [200, 100], "pos": [100, -200], "scale": 2, "rotation": 30}]})J");
    RectTransform* bar = RectOf(root->Find("bar"));
    // Screen bounds count y downwards from the top edge, while local positions count it upwards.
    ScreenRect b = bar->ScreenBounds();
    EXPECT_NEAR(b.x, 0, 1e-3);
    EXPECT_NEAR(b.y, 0, 1e-3);
    // The bar's width of 0 is added to the stretched anchor span, so it covers the full 720 units,
    // which is 540 pixels.
    EXPECT_NEAR(b.width, 540, 1e-3);
    EXPECT_NEAR(b.height, 75, 1e-3);  // 100 units at 0.75

    Screen::SetSize(540, 1200);  // a taller phone: the canvas grows to 720 x 1600
    b = bar->ScreenBounds();
    EXPECT_NEAR(b.y, 0, 1e-3) << "still at the top";
    // The parent's local origin is at its centre, so its top edge lies half the canvas height
    // above it: 1600 / 2 = 800. The local position moves with the screen while the anchored offset
    // below stays zero.
    EXPECT_NEAR(bar->localPosition().y, 800, 1e-3);
    EXPECT_EQ(bar->anchoredPosition(), Vec2(0, 0));

    // Moving the Transform (as a tween does) moves the anchored position with it.
    RectTransform* card = RectOf(root->Find("card"));
    card->gameObject()->transform().SetLocalPosition(Vec3(-40, 10, 0));
    EXPECT_EQ(card->anchoredPosition(), Vec2(-40, 10));

    // Screen points and local points convert both ways, through scale and rotation.
    Vec2 local;
    // The card's pivot is its centre, so the centre must map to local (0, 0) whatever the scale
    // and rotation.
    ASSERT_TRUE(card->ScreenPointToLocal(card->ScreenCenter(), local));
    EXPECT_NEAR(local.x, 0, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    auto corners = card->ScreenCorners();
    // Corner 2 is the upper right, half of the 200 x 100 size away from the pivot. Local units
    // come before the card's own scale, so the answer is (100, 50) and not (200, 100).
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(card, corners[2], local));
    EXPECT_NEAR(local.x, 100, 1e-2);
    EXPECT_NEAR(local.y, 50, 1e-2);
    // Corners 1 and 2 bound the top edge. The card is turned by 30 degrees, so the edge is
    // measured as a length, 300 pixels, and not as a difference in x.
    EXPECT_NEAR(glm::length(corners[2] - corners[1]), 200 * 2 * 0.75f, 1e-2) << "scaled width";
}

// Widths are compared with each other rather than with exact values, so the checks hold for small
// differences in font metrics. Only the first one is bounded in absolute units.
TEST_F(UiFixture, TextIsMeasuredFromTheFont) {
    GameObject* root = Build(R"J({"name": "root", "children": [
        {"name": "a", "size": [300, 50], "text": {"text": "Hello", "size": 28}},
        {"name": "b", "size": [300, 50], "text": {"text": "Hello", "size": 56}},
        {"name": "c", "size": [300, 50], "text": {"text": "Hello", "size": 28, "font": "DejaVuSans-Bold"}},
        {"name": "d", "size": [300, 50], "text": {"text": "HelloHello", "size": 28}},
        {"name": "e", "size": [300, 50], "text": {"text": "", "size": 28}}]})J");
    auto* a = root->Find("a")->GetComponent<Text>();
    float w = a->preferredWidth();
    EXPECT_GT(w, 50.0f);
    EXPECT_LT(w, 120.0f);
    EXPECT_NEAR(root->Find("b")->GetComponent<Text>()->preferredWidth(), 2 * w, 0.02f * w);
    EXPECT_GT(root->Find("c")->GetComponent<Text>()->preferredWidth(), w * 1.05f);
    // Doubling the string should double the width, as advances add up; one unit is allowed for the
    // join between the two words.
    EXPECT_NEAR(root->Find("d")->GetComponent<Text>()->preferredWidth(), 2 * w, 1.0f);
    EXPECT_FLOAT_EQ(root->Find("e")->GetComponent<Text>()->preferredWidth(), 0.0f);
    // An empty text takes no height at all, not the height of one blank line.
    EXPECT_FLOAT_EQ(root->Find("e")->GetComponent<Text>()->preferredHeight(), 0.0f);

    // Wrapping: every line fits, and the height is the lines' height.
    a->SetText("The quick brown fox jumps over the lazy dog and keeps on running far away");
    TextLayout one = a->Layout();
    EXPECT_GT(one.lines.size(), 2u);
    for (const TextLine& l : one.lines) EXPECT_LE(l.width, 300.0f) << l.text;
    // The preferred height is taken at the widget's own width of 300, so it must agree with the
    // layout just made. At a width of 1000 fewer lines are needed and the height drops.
    EXPECT_FLOAT_EQ(a->preferredHeight(), float(one.lines.size()) * one.lineHeight);
    EXPECT_LT(a->PreferredHeightAt(1000), a->preferredHeight());
    // The flag is a plain field with no setter, so the next Layout call has to notice the change
    // without being told.
    a->wrap = false;
    EXPECT_EQ(a->Layout().lines.size(), 1u);
    // A word longer than the line is cut; line breaks are kept; bad UTF-8 is drawn, not fatal.
    a->wrap = true;
    a->SetText("Supercalifragilisticexpialidocious-and-then-some");
    for (const TextLine& l : a->Layout().lines) EXPECT_LE(l.width, 300.0f);
    EXPECT_GT(a->Layout().lines.size(), 1u);
    a->SetText("one\ntwo\n\xff");
    // Two line breaks give three lines, and the last holds only the invalid byte. Its width must
    // be above zero, which shows that something visible stands in for the byte.
    ASSERT_EQ(a->Layout().lines.size(), 3u);
    EXPECT_EQ(a->Layout().lines[1].text, "two");
    EXPECT_GT(a->Layout().lines[2].width, 0.0f);
}

// One tree exercises the main widget keys together, so the checks also cover defaults that depend
// on another key or on the sprite.
TEST_F(UiFixture, LayoutsBuildNamedTreesWithTheirWidgets) {
    GameObject* root =
        Build(R"J({"name": "Panel", "anchor": "stretch", "canvasGroup": {"alpha": 0.5},
        "panel": {"bgform": "frame"},
        "children": [
          {"name": "frame", "size": [600, 800], "image": {"sprite": "panel_frame"}, "children": [
            {"name": "title", "anchor": "top", "pos": [0, -40], "size": [400, 60],
             "text": {"text": "Hi", "align": "upperLeft", "color": "#FF000080"}},
            {"name": "hidden", "active": false, "image": {"sprite": "icon_star", "nativeSize": true}},
            {"name": "ok", "image": {"sprite": "btn_green"},
             "button": {"onClick": "BuyClick(3)", "disabledSprite": "btn_gray"}},
            {"name": "bar", "image": {"sprite": "progress_fill", "type": "filled",
                                      "fillMethod": "radial360", "fillAmount": 0.25}}]}]})J");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Path(), "Canvas/Panel");
    EXPECT_TRUE(root->activeSelf());
    EXPECT_FLOAT_EQ(root->GetComponent<CanvasGroup>()->alpha, 0.5f);
    auto* lr = root->GetComponent<LayoutRoot>();
    ASSERT_NE(lr, nullptr);
    EXPECT_EQ(lr->source, "Test.json");
    ASSERT_TRUE(lr->panel);
    auto* title = root->Find("frame/title")->GetComponent<Text>();
    EXPECT_EQ(title->text(), "Hi");
    EXPECT_EQ(title->alignment, TextAnchor::UpperLeft);
    // The last two hex digits of the colour are its alpha: 80 is 128 of 255.
    EXPECT_NEAR(title->color().a, 128 / 255.0f, 1e-6);
    // Find reaches inactive objects too, and the native size is applied although the widget is
    // never shown.
    GameObject* hidden = root->Find("frame/hidden");
    EXPECT_FALSE(hidden->activeSelf());
    EXPECT_EQ(RectOf(hidden)->size(), Vec2(128, 128)) << "native size of the sprite";
    auto* ok = root->Find("frame/ok")->GetComponent<Button>();
    EXPECT_EQ(ok->actionName, "BuyClick(3)");
    EXPECT_EQ(root->Find("frame")->GetComponent<Image>()->type, Image::Type::Sliced)
        << "a sprite with a border is drawn sliced unless the layout says otherwise";
    auto* bar = root->Find("frame/bar")->GetComponent<Image>();
    EXPECT_EQ(bar->fillMethod, Image::FillMethod::Radial360);
    EXPECT_FLOAT_EQ(bar->fillAmount(), 0.25f);
    // This sprite is named only as the button's disabled picture and is not on show, yet the
    // layout root must list it among the sprites the layout uses.
    EXPECT_NE(std::find(lr->sprites.begin(), lr->sprites.end(), "btn_gray"), lr->sprites.end());
}

// The cases share one canvas, so anything left by a failed build would still be there for the next
// case.
TEST_F(UiFixture, BadLayoutsNameTheFileAndTheWidgetAndLeaveNothingBehind) {
    struct Case {
        const char* json;
        const char* message;
    };
    // The number cases sit on two limits. 1e400 is too large even for a double, so parsing itself
    // fails; 1e39 and 1e300 fit a double but exceed the float maximum of about 3.4e38, so the
    // range check on the key must catch them.
    const Case cases[] = {
        {"{ not json", "Test.json: malformed JSON"},
        {R"J({"name": "r", "children": [{"name": "b", "image": {"sprite": "nope"}}]})J",
         "Test.json: widget 'r/b' image: unknown sprite 'nope'"},
        {R"J({"name": "r", "colour": "#FFFFFF"})J", "Test.json: widget 'r': unknown key 'colour'"},
        {R"J({"name": "r", "children": [{"size": [1, 1]}]})J", "a node needs a 'name'"},
        {R"J({"name": "r", "anchor": "middle"})J", "widget 'r': unknown anchor 'middle'"},
        {R"J({"name": "r", "children": [{"name": "s", "scrollView": {"content": "nope"}}]})J",
         "widget 'r/s': no widget at path 'nope'"},
        {R"J({"name": "r", "components": [{"type": "Blob"}]})J", "unknown component type 'Blob'"},
        {R"J({"name": "r", "children": [{"name": "x"}, {"name": "x"}]})J",
         "widget 'r/x': a sibling has the same name"},
        {R"J({"name": "r", "children": [{"name": "t", "template": "UIPanel/NoSuchThing"}]})J",
         "template 'UIPanel/NoSuchThing': not found"},
        {R"J({"name": "r", "image": {"color": "#GG0000"}})J", "'color' must be a colour"},
        {R"J({"name": "r", "text": {"font": "NoSuchFont"}})J", "font 'NoSuchFont' not found"},
        {R"J({"name": "r", "button": {"class": "Nope"}})J", "unknown button class 'Nope'"},
        // Numbers no type can hold, or no float: the layout's own error, never the parser's.
        {R"J({"name": "r", "pos": [1e400, 0]})J", "Test.json: malformed JSON"},
        {R"J({"name": "r", "pos": [1e39, 0]})J", "widget 'r': 'pos' must be [x, y]"},
        {R"J({"name": "r", "scale": -1e39})J", "'scale' must be a number within range"},
        {R"J({"name": "r", "canvasGroup": {"alpha": 1e300}})J", "'alpha' must be a number"},
        {R"J({"name": "r", "text": {"size": 1e39}})J", "'size' must be a number"},
        {R"J({"name": "r", "text": {"outline": 40}})J", "'outline' must lie between 0 and 16"},
        {R"J({"name": "r", "text": {"outline": 2, "outlineColor": "black"}})J",
         "'outlineColor' must be a colour"},
    };
    for (const Case& c : cases) {
        try {
            Build(c.json);
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const LayoutError& e) {
            // The wanted text may be any part of the message, so most cases give only the telling
            // part. An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "got: " << e.what();
        }
        EXPECT_EQ(canvas->Find("r"), nullptr) << "a half-built tree stays behind: " << c.json;
    }
    EXPECT_THROW(LoadLayout("UIPanel/NoSuchPanel", canvas), LayoutError);
}

TEST_F(UiFixture, TemplatesMergeAndMayNotIncludeThemselves) {
    testutil::TempDir dir;
    // Switching the resource root replaces the catalogue along with the templates, so the sprite
    // that Row uses has to exist in the temporary directory as well.
    dir.Write("UI/sprites.json",
              R"J({"sprites": {"dot": {"size": [8, 8], "layers": [{"shape": "circle",
                  "radius": 4, "fill": "#FFFFFF"}]}}})J");
    dir.Write("Items/Row.json", R"J({"name": "Row", "size": [300, 80], "image": {"sprite": "dot"},
        "children": [{"name": "label", "text": {"text": "row"}}]})J");
    // The inclusion goes through a child, so expanding it without a check would never end.
    dir.Write("Items/Loop.json", R"J({"name": "Loop", "children": [
        {"name": "again", "template": "Items/Loop"}]})J");
    SetResourceRoot(dir.Path());
    GameObject* list = Build(R"J({"name": "list", "children": [
        {"name": "first", "template": "Items/Row", "pos": [0, 40]},
        {"name": "second", "template": "Items/Row", "children": [{"name": "extra"}]}]})J");
    // Keys on the including node win over the template's: the node is called first, not Row, and
    // takes its own position. What it leaves out, such as the size, comes from the template, and
    // its children are added.
    EXPECT_NE(list->Find("first/label"), nullptr);
    EXPECT_EQ(RectOf(list->Find("first"))->anchoredPosition(), Vec2(0, 40));
    EXPECT_EQ(RectOf(list->Find("second"))->size(), Vec2(300, 80));
    EXPECT_NE(list->Find("second/extra"), nullptr);
    try {
        LoadLayout("Items/Loop", canvas);
        ADD_FAILURE() << "a template that includes itself was accepted";
    } catch (const LayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("includes itself"), std::string::npos) << e.what();
    }
}

TEST_F(UiFixture, EveryCatalogueSpriteDrawsSomething) {
    auto names = SpriteCatalog::Names();
    // Without this an empty catalogue would pass, as the loop below would check nothing.
    ASSERT_GT(names.size(), 50u);
    for (const std::string& n : names) {
        SpritePtr sp = SpriteCatalog::Get(n);
        ASSERT_TRUE(sp) << n;
        auto px = RasterizeSprite(n, sp->width, sp->height);
        ASSERT_EQ(px.size(), size_t(sp->width) * sp->height * 4);
        size_t opaque = 0;
        // Pixels are four bytes with alpha last, so the walk starts at 3 and counts those more
        // than half opaque. At least about one pixel in fifty must be: over 327 for a 128 x 128
        // sprite.
        for (size_t i = 3; i < px.size(); i += 4) opaque += px[i] > 128;
        EXPECT_GT(opaque, px.size() / 4 / 50) << n << " is (nearly) empty";
    }
    // The star's middle is filled and its corners are clear; any size can be drawn.
    auto star = RasterizeSprite("icon_star", 64, 64);
    // Row 32, column 32 of a 64-wide picture starts at byte 2080 * 4; adding 3 picks its alpha.
    // Index 3 is the alpha of the first corner pixel.
    EXPECT_EQ(star[(32 * 64 + 32) * 4 + 3], 255);
    EXPECT_EQ(star[3], 0);
    EXPECT_THROW(RasterizeSprite("no_such_sprite", 8, 8), SpriteError);
    EXPECT_THROW(RasterizeSprite("icon_star", 0, 8), SpriteError);
    // Run-time pictures become sprites too.
    SpritePtr pic = CreateSprite("cover", 2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    EXPECT_FALSE(pic->procedural());
    // The 2 x 1 source is one red and one blue pixel. Drawn at 4 x 2, pixel 3 of the first row
    // falls in the blue half, and offset 2 is its blue channel.
    EXPECT_EQ(RasterizeSprite(*pic, 4, 2)[4 * 3 + 2], 255) << "right half is blue";
    // A 2 x 2 picture needs 16 bytes, so three must be refused.
    EXPECT_THROW(CreateSprite("bad", 2, 2, {1, 2, 3}), SpriteError);
}

TEST_F(UiFixture, NumbersOutOfRangeInTheCatalogueAreTheCataloguesError) {
    testutil::TempDir dir;
    SetResourceRoot(dir.Path());
    const std::pair<const char*, const char*> cases[] = {
        {R"J({"sprites": {"s": {"size": [8, 1e400], "layers": []}}})J", "malformed JSON"},
        {R"J({"sprites": {"s": {"size": [8, 1e39], "layers": []}}})J", "sprite 's': 'size'"},
        {R"J({"sprites": {"s": {"size": [8, 8], "border": [1e39, 0, 0, 0], "layers": []}}})J",
         "'border' values"},
        {R"J({"sprites": {"s": {"size": [8, 8], "layers": [{"shape": "circle",
            "radius": 1e300, "fill": "#FFFFFF"}]}}})J",
         "'radius' must be a number within range"},
        {R"J({"sprites": {"s": {"size": [8, 8], "layers": [{"shape": "polygon",
            "points": [[0, 0], [1, 1e39], [1, 0]], "fill": "#FFFFFF"}]}}})J",
         "polygon points"},
    };
    for (const auto& [text, message] : cases) {
        dir.Write("UI/sprites.json", text);
        // Reload stands outside the try block, so it must not throw itself; the error is expected
        // from the query that follows, which reads the new file.
        SpriteCatalog::Reload();
        try {
            SpriteCatalog::Has("s");
            ADD_FAILURE() << "accepted " << text;
        } catch (const SpriteError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST_F(UiFixture, ABadCatalogueNamesTheSpriteAndTheLayer) {
    testutil::TempDir dir;
    SetResourceRoot(dir.Path());
    // There is no Reload here: changing the root alone must make the catalogue look again, and no
    // file has been written yet.
    EXPECT_THROW(SpriteCatalog::Has("x"), SpriteError) << "missing catalogue";
    dir.Write("UI/sprites.json", R"J({"sprites": {"ok": {"size": [8, 8], "layers": [
        {"shape": "rect", "fill": "#FFFFFF"}]}, "broken": {"size": [8, 8], "layers": [
        {"shape": "rect", "fill": "#FFFFFF"}, {"shape": "blob", "fill": "#FFFFFF"}]}}})J");
    SpriteCatalog::Reload();  // same root, new file
    try {
        // The sprite asked for is a good one, but a fault elsewhere in the file must fail the
        // whole catalogue. Layers count from 0, so layer 1 is the second.
        SpriteCatalog::Has("ok");
        ADD_FAILURE() << "accepted an unknown shape";
    } catch (const SpriteError& e) {
        EXPECT_NE(std::string(e.what()).find("sprite 'broken' layer 1: unknown shape 'blob'"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(UiFixture, DrawListFollowsTreeOrderGroupsAndMasks) {
    // A canvas with a lower order is drawn first, so its widget must lead the list.
    auto* second = uitest::MakeCanvas("Back", -1);
    BuildLayoutFromText(R"J({"name": "under", "image": {}})J", "Back.json", second);
    GameObject* root = Build(R"J({"name": "root", "children": [
        {"name": "a", "image": {"color": "#FF0000"}},
        {"name": "b", "canvasGroup": {"alpha": 0.5}, "image": {}, "children": [
            {"name": "c", "image": {"color": "#FFFFFF80"}}]},
        {"name": "off", "active": false, "image": {}},
        {"name": "clear", "image": {"color": "#FFFFFF00"}},
        {"name": "d", "size": [200, 200], "mask": {"showGraphic": false}, "image": {}, "children": [
            {"name": "e", "size": [400, 50], "image": {}},
            {"name": "t", "size": [150, 40], "text": {"text": "Score"}}]}]})J");
    // Draw order follows sibling order at the time of collection, so this moves the first child to
    // the end of the list.
    root->Find("a")->SetAsLastSibling();
    auto items = CollectDrawList();
    std::vector<std::string> order;
    for (auto& d : items) order.push_back(d.object->name());
    // Missing on purpose are the root, which has no graphic, the inactive widget, the one with
    // zero alpha, and the mask whose own picture is turned off. The mask's children are still
    // listed, and parents come before their children.
    EXPECT_EQ(order, (std::vector<std::string>{"under", "b", "c", "e", "t", "a"}));
    auto find = [&](const std::string& n) -> const DrawItem& {
        for (auto& d : items)
            if (d.object->name() == n) return d;
        // Throwing fails the test with the missing name, where a reference to nothing could not be
        // returned.
        throw std::runtime_error("no item " + n);
    };
    EXPECT_FLOAT_EQ(find("b").color.a, 0.5f);
    EXPECT_NEAR(find("c").color.a, 0.5f * 128 / 255.0f, 1e-6) << "group alpha times own alpha";
    const DrawItem& e = find("e");
    ASSERT_TRUE(e.clipped);
    ScreenRect mask = RectOf(root->Find("d"))->ScreenBounds();
    // The mask is 200 units wide, so the clip is 150 pixels. The child keeps its full 300 pixels
    // in its corners, as clipping is recorded beside the shape and does not cut it.
    EXPECT_NEAR(e.clip.width, mask.width, 1e-3);
    EXPECT_NEAR(e.clip.x, mask.x, 1e-3);
    EXPECT_GT(e.corners[2].x - e.corners[1].x, e.clip.width) << "the widget itself is wider";
    const DrawItem& t = find("t");
    EXPECT_EQ(t.kind, DrawItem::Kind::Text);
    ASSERT_EQ(t.text.lines.size(), 1u);
    EXPECT_EQ(t.text.glyphs.size(), 5u);
    EXPECT_GT(t.text.glyphs[0].pen.x, t.rect.x) << "centred in its box";
    // An image without a sprite is still listed, as a plain coloured rectangle, so code that reads
    // the list must accept a null sprite.
    EXPECT_EQ(find("a").sprite, nullptr);
}
