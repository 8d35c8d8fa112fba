#pragma once
// The panel tests' world: the shipped layouts, a 540 x 960 screen, a manager with its canvas,
// and a sound player that records what the panels play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/ui/event_system.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace uitest {

class SoundLog : public tavorix::SoundPlayer {
public:
    void PlaySound(const std::string& name) override { played.push_back(name); }
    size_t Count(const std::string& name) const {
        size_t n = 0;
        for (auto& p : played) n += p == name;
        return n;
    }
    std::vector<std::string> played;
};

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        oldRoot_ = engine::ResourceRoot();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        tavorix::UIManager::ResetPanelClasses();
        // The manager's own tests need no song list: the main view stands in as a plain panel
        // (the menu tests show the real one).
        tavorix::UIManager::RegisterPanelClass<tavorix::GenericPanel>(tavorix::UIType::MAIN);
        tavorix::SoundPlayer::Install(&sounds);
        mgr = tavorix::UIManager::CreateWithCanvas();
    }
    void TearDown() override {
        engine::World::Reset();
        tavorix::SoundPlayer::Install(nullptr);
        tavorix::UIManager::ResetPanelClasses();
        engine::SetResourceRoot(oldRoot_);
    }
    // Runs frames of 1/60 s for about that many seconds.
    static void Run(double seconds) {
        int n = int(seconds * 60.0 + 0.5);
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }

    SoundLog sounds;
    tavorix::UIManager* mgr = nullptr;

private:
    std::string oldRoot_;
};

}  // namespace uitest
