// The run interface as a player meets it on other screens and devices: a landscape window keeps
// the whole portrait frame on screen, and the first-play hint speaks of the device at hand.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_script.h"
#include "engine/ui/widgets.h"
#include "gameplay/game_manager.h"
#include "player/player_local_data.h"
#include "run_support.h"

namespace tavorix::testing {
namespace {

using engine::GameObject;
using engine::ui::RectTransform;
using engine::ui::ScreenRect;

// Each test sets the window size or the touch-screen flag, builds a run with SetUpRun, then reads
// back screen rectangles, label texts or the ball's position. The setting comes before SetUpRun,
// so the scene is built under the conditions being tested. Size and flag outlive a single test,
// which is why TearDown puts both back. Tests that loop over several settings build a new run for
// each, and the GameManager pointer is fetched anew every time.
class RunTextTest : public RunTest {
protected:
    // RunTest::SetUp sets neither the touch flag nor the window size, so a value left here would
    // carry into the next test in the process. The base call must stay: it resets the world, the
    // preferences and the data folder.
    void TearDown() override {
        engine::Input::SetHasTouchScreen(false);
        engine::Screen::SetSize(540, 960);
        RunTest::TearDown();
    }
    // Throws rather than returning an empty rectangle, because one at 0,0 would pass every
    // inside-the-window check.
    static ScreenRect Bounds(GameObject* go) {
        auto* rt = go ? go->GetComponent<RectTransform>() : nullptr;
        if (!rt) throw std::runtime_error("no rectangle");
        return rt->ScreenBounds();
    }
    // The fallback contains neither "finger" nor "mouse", so a missing label fails the checks that
    // expect one of those words.
    static std::string TextOf(GameObject* at) {
        GameObject* t = at ? at->Find("Text") : nullptr;
        auto* label = t ? t->GetComponent<engine::ui::Text>() : nullptr;
        return label ? label->text() : "(no text)";
    }
};

TEST_F(RunTextTest, TheRunInterfaceStaysInsideTheWindowInPortraitAndLandscape) {
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{540, 960}, Size{1280, 720}, Size{1920, 1080}, Size{1000, 1000}}) {
        engine::Screen::SetSize(sz.w, sz.h);
        GameManager* gm = SetUpRun(kNormalLevel);
        ASSERT_NE(gm, nullptr);
        // If the button is not found this is null, and Bounds throws when the loop reaches it.
        GameObject* close = gm->gameTipsPanel->Find("btnClose");
        struct Part {
            const char* name;
            GameObject* go;
        };
        const Part parts[] = {{"score", gm->scoreText->gameObject()},
                              {"first star", gm->starImages[0]->gameObject()},
                              {"last star", gm->starImages[2]->gameObject()},
                              {"pause button", gm->pauseButton->gameObject()},
                              {"hint card's close button", close},
                              {"start hint", gm->startTips}};
        const std::string at = std::to_string(sz.w) + "x" + std::to_string(sz.h);
        for (const Part& p : parts) {
            const ScreenRect r = Bounds(p.go);
            // Half a pixel of slack on each edge allows for fractional layout positions.
            EXPECT_GE(r.x, -0.5f) << p.name << " at " << at;
            EXPECT_GE(r.y, -0.5f) << p.name << " at " << at;
            EXPECT_LE(r.x + r.width, float(sz.w) + 0.5f) << p.name << " at " << at;
            EXPECT_LE(r.y + r.height, float(sz.h) + 0.5f) << p.name << " at " << at;
        }
        // The frame is centred: the score sits in the middle of the window.
        const ScreenRect score = Bounds(gm->scoreText->gameObject());
        EXPECT_NEAR(score.x + score.width * 0.5f, float(sz.w) * 0.5f, 1.0f) << at;
        // In landscape the frame is the portrait one scaled by height: the pause button keeps
        // to the frame's left edge rather than the window's.
        if (sz.w * 1280 > sz.h * 720) {
            // 540x960 skips this branch, as both products are 691200; the square window enters it.
            // For 1280x720 the scale is 0.5625, the frame is 405 wide and left is 437.5, so the
            // pause button must start between 437.5 and 482.5.
            const float scale = float(sz.h) / 1280.0f;
            const float left = (float(sz.w) - 720.0f * scale) * 0.5f;
            const ScreenRect pause = Bounds(gm->pauseButton->gameObject());
            EXPECT_GT(pause.x, left) << at;
            EXPECT_LT(pause.x, left + 80.0f * scale) << at;
        }
    }
}

TEST_F(RunTextTest, InALandscapeWindowADragOverTheSceneAtTheSidesStartsAndSteersTheRun) {
    // A first play would put up the hint card, so the flag is cleared before the run is built.
    PlayerLocalData::SetIsFirstPlay(false);
    engine::Screen::SetSize(1280, 720);
    GameManager* gm = SetUpRun(kNormalLevel);
    ASSERT_NE(gm, nullptr);
    ASSERT_FALSE(gm->IsPlay());
    // The portrait frame spans x 437..843; these drags begin well outside it, on either side.
    engine::ui::UIScript::DragAt(engine::Vec2(60, 500), engine::Vec2(20, 0), 4);
    ASSERT_TRUE(RunUntil([&] { return gm->IsPlay(); }, 10)) << "a drag at the left side starts";
    // Read once the run is playing, so movement before the start is not counted as steering.
    const float before = gm->ball->transform().localPosition().x;
    engine::ui::UIScript::DragAt(engine::Vec2(1220, 500), engine::Vec2(-120, 0), 6);
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_LT(gm->ball->transform().localPosition().x, before - 0.05f)
        << "a drag at the right side steers";
}

TEST_F(RunTextTest, TheFirstPlayHintSpeaksOfTheFingerOnlyOnATouchScreen) {
    // Nothing in the loop clears the first-play state, so the card is expected on both passes.
    for (const bool touch : {false, true}) {
        engine::Input::SetHasTouchScreen(touch);
        GameManager* gm = SetUpRun(kNormalLevel);
        ASSERT_NE(gm, nullptr);
        ASSERT_TRUE(gm->gameTipsPanel->activeInHierarchy()) << "a first play shows the card";
        const std::string card = TextOf(gm->gameTipsPanel);
        const std::string start = TextOf(gm->startTips);
        if (touch) {
            EXPECT_NE(card.find("finger"), std::string::npos) << card;
            EXPECT_EQ(card.find("mouse"), std::string::npos) << card;
        } else {
            EXPECT_EQ(card.find("finger"), std::string::npos) << card;
            EXPECT_NE(card.find("drag with the mouse"), std::string::npos) << card;
            EXPECT_NE(start.find("mouse"), std::string::npos) << start;
        }
    }
}

}  // namespace
}  // namespace tavorix::testing
