/*
 * Runs App::Run to its end headless and checks what it leaves behind. Each test fills an
 * AppOptions, whose onStart builds the scene and whose onFrame counts or ends the frames, then
 * reads the exit code and the static App, Time and Screen state. That state is shared between
 * tests, so the fixture resets the world on both sides and drops the frame time source.
 */
#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "engine/audio/audio_device.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"

using namespace engine;

namespace {
class AppTest : public ::testing::Test {
protected:
    void SetUp() override { World::Reset(); }
    void TearDown() override {
        App::ClearFrameTimeSource();
        World::Reset();
    }
};
}  // namespace

TEST_F(AppTest, HeadlessRunsTheFramesAtTheFixedStepThenQuits) {
    struct Quitter : Component {
        bool quit = false;
        void OnApplicationQuit() override { quit = true; }
    };
    Quitter* q = nullptr;
    int frames = 0;
    size_t drawn = 0;
    AppOptions o;
    o.frames = 30;
    o.fixedDt = 0.02;
    o.width = 300;
    o.height = 600;
    o.onStart = [&] {
        // Kept for after the run: q->quit is read once Run has returned, so the scene must outlive
        // the loop.
        q = GameObject::Create("q")->AddComponent<Quitter>();
        GameObject::Create("cam")->AddComponent<Camera>();
        GameObject::Create("box")->AddComponent<MeshRenderer>();
    };
    o.onFrame = [&] {
        ++frames;
        if (auto* r = Renderer::Current()) drawn = r->lastStats().meshes;
    };
    EXPECT_EQ(App::Run(o), 0);
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(App::FrameIndex(), 30);
    // 30 frames of 0.02 s.
    EXPECT_NEAR(Time::timeAsDouble(), 0.6, 1e-9);
    EXPECT_EQ(Screen::width(), 300);
    EXPECT_EQ(drawn, 1u) << "the null renderer still works out every frame's draw list";
    EXPECT_TRUE(Audio::IsNull()) << "headless never opens a sound device";
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->quit);
    EXPECT_FALSE(App::IsRunning());
}

TEST_F(AppTest, QuitEndsTheLoopAndTheFrameTimeSourceLeads) {
    AppOptions o;  // no frame limit: runs until asked to stop
    std::vector<double> seen;
    App::SetFrameTimeSource([&](double real) { return real * 0.5; });
    o.onFrame = [&] {
        seen.push_back(Time::unscaledDeltaTime());
        // Asked for during the tenth frame, and no eleventh may follow.
        if (seen.size() == 10) App::Quit();
    };
    EXPECT_EQ(App::Run(o), 0);
    ASSERT_EQ(seen.size(), 10u);
    // The source halves a real step of 1/60 s to 1/120 s; the cast matches a delta that has been
    // through single precision.
    EXPECT_DOUBLE_EQ(seen[3], float(1.0 / 120));
}

TEST_F(AppTest, HeadlessScreenshotIsRefusedWithAnError) {
    AppOptions o;
    o.frames = 5;
    o.screenshotPath = "/tmp/never.png";
    int frames = 0;
    o.onFrame = [&] { ++frames; };
    // Refused before the first frame, so onFrame never runs.
    EXPECT_EQ(App::Run(o), 1);
    EXPECT_EQ(frames, 0);
}
