/*
 * Puts small widget trees, written as inline layout text, under the fixture's manager object and
 * plays frames until a timed effect should have happened. The checks then read what a player would
 * see, such as active flags, positions and label text, along with a few public fields of the
 * widgets. The frames played decide which state is seen, so the lengths passed to Run belong to
 * the expected values.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_script.h"
#include "ui/panel_widgets.h"
#include "ui_test_support.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::BuildLayoutFromText;
using engine::ui::RectOf;
using uitest::PanelFixture;

TEST_F(PanelFixture, HintCardShowsItsCloseButtonAfterTwoSecondsAndClosesIntoTheStartHint) {
    GameObject* card = BuildLayoutFromText(R"J({"name": "tips", "anchor": "stretch",
        "components": [{"type": "GameTipPanel", "btnClose": "btnClose", "StartTips": "/startTips"}],
        "children": [
          {"name": "btnClose", "size": [96, 96], "image": {"sprite": "btn_close"},
           "button": {"class": "MyButton"}},
          {"name": "startTips", "active": false}]})J",
                                           "Tips.json", mgr->gameObject());
    EXPECT_NE(card->Find("btnClose")->GetComponent<MyButton>(), nullptr);
    GameObject* close = card->Find("btnClose");
    EXPECT_FALSE(close->activeSelf());
    Run(1.9);
    EXPECT_FALSE(close->activeSelf());
    Run(0.2);
    EXPECT_TRUE(close->activeSelf());
    engine::ui::UIScript::Click("UIManager/tips/btnClose");
    Run(1.0 / 60);
    EXPECT_TRUE(card->Find("startTips")->activeSelf());
    EXPECT_FALSE(card->activeSelf());
}

TEST_F(PanelFixture, ShineSweepsAcrossItsImageAndStartsOver) {
    GameObject* g = BuildLayoutFromText(R"J({"name": "shiny", "size": [300, 100], "image": {},
        "components": [{"type": "UIShiny", "rightImage": "light", "speed": 5}],
        "children": [{"name": "light", "size": [40, 100], "pos": [0, 7],
                      "image": {"sprite": "shine"}}]})J",
                                        "Shiny.json", mgr->gameObject());
    auto* shiny = g->GetComponent<UIShiny>();
    engine::Transform& light = g->Find("light")->transform();
    Run(1.0 / 60);  // Start, then one step of 500 units per second
    EXPECT_FLOAT_EQ(shiny->width, 300.0f);
    // One step of 500 / 60 is about 8.33, so x goes from -300, one image width to the left, to
    // about -291.67.
    EXPECT_NEAR(light.localPosition().x, -300.0f + 500.0f / 60, 1e-3);
    EXPECT_FLOAT_EQ(light.localPosition().y, 7.0f) << "the other coordinate is kept";
    float last = light.localPosition().x, before = last;
    bool wrapped = false;
    // The sweep from -300 to 300 takes about 72 steps of 8.33, so 80 frames are enough to see one
    // restart, and the loop still ends if none comes.
    for (int i = 0; i < 80 && !wrapped; ++i) {
        Run(1.0 / 60);
        float x = light.localPosition().x;
        if (x < last) {
            wrapped = true;
            before = last;
            EXPECT_FLOAT_EQ(x, -300.0f);
        }
        last = x;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_LT(before, 300.0f);
}

TEST_F(PanelFixture, FrameRateOverlayMeasuresOverItsIntervalAndDrawsTheLabel) {
    GameObject* g = BuildLayoutFromText(R"J({"name": "fps", "components": [{"type": "ShowFPS"}]})J",
                                        "Fps.json", mgr->gameObject());
    auto* fps = g->GetComponent<ShowFPS>();
    Run(1.0 / 60);
    EXPECT_EQ(engine::Time::targetFrameRate(), 30);
    Run(2.0);  // 121 frames: the interval ends after 2 s
    EXPECT_NEAR(fps->m_FPS, 60.0f, 1e-3);
    EXPECT_EQ(fps->m_FrameCount, 0);
    // Fatal, since substr(5) and stof on the next line could throw on a label without this prefix.
    ASSERT_EQ(fps->label().rfind("FPS: ", 0), 0u) << fps->label();
    EXPECT_NEAR(std::stof(fps->label().substr(5)), 60.0f, 1e-3);
    ASSERT_NE(fps->labelText(), nullptr);
    EXPECT_EQ(fps->labelText()->text(), fps->label());
    auto b = fps->labelText()->rectTransform()->ScreenBounds();
    EXPECT_NEAR(b.x, 50.0f, 1e-3);
    EXPECT_NEAR(b.y, 20.0f, 1e-3);
    EXPECT_NEAR(b.width, 300.0f, 1e-3);
    // The target rate is static state and the overlay set it to 30, so it is changed before
    // another test runs.
    engine::Time::SetTargetFrameRate(60);
}
