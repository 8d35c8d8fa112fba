/*
 * A test deriving from the fixture gets a fresh canvas before its body runs, builds layout JSON
 * under it and steps frames by hand. World, input, event system, screen size and resource root are
 * process-wide, so set-up puts them in a known state before the canvas is made.
 */
#pragma once
// Shared set-up of the widget tests: a clean world, the shipped resources, a portrait screen and a
// canvas like the game's (reference 720 x 1280 matched on width: scale 0.75 at 540 x 960).
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"

namespace uitest {

inline engine::GameObject* MakeCanvas(const char* name = "Canvas", int sortingOrder = 0) {
    using namespace engine::ui;
    auto* go = engine::GameObject::Create(name);
    go->AddComponent<RectTransform>();
    auto* s = go->AddComponent<CanvasScaler>();
    s->referenceResolution = engine::Vec2(720, 1280);
    s->matchWidthOrHeight = 0;
    go->AddComponent<Canvas>()->sortingOrder = sortingOrder;
    return go;
}

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        // Saved before the override below, so that TearDown can put back whatever root was set
        // before the test.
        oldRoot_ = engine::ResourceRoot();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        canvas = MakeCanvas();
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Screen::SetSize(540, 960);
        engine::SetResourceRoot(oldRoot_);
    }
    static void Frame(int n = 1) {
        // Fixed steps of 1/60 s: Frame(30) passes half a second however fast the machine runs.
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }
    engine::GameObject* Build(const std::string& json) {
        return engine::ui::BuildLayoutFromText(json, "Test.json", canvas);
    }

    // Belongs to the world SetUp has just reset, so don't use it after another World::Reset.
    engine::GameObject* canvas = nullptr;

private:
    std::string oldRoot_;
};

}  // namespace uitest
