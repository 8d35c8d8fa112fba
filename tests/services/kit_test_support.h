/*
 * Gives a test a fresh engine world, emptied preferences and a private temp data folder, and puts
 * the process-wide state back afterwards. SetUp first resets the static services and then installs
 * hooks that point into the fixture, so a derived fixture calls it before adding its own
 * overrides. Game time stands still until a test steps it with Run, which plays frames
 * synchronously on the calling thread. Events and CountEvent read the analytics file under dataDir
 * from disk again on each call.
 */
#pragma once
// The service kit's test world: a clean world and preference store, the shipped layouts, a temp
// data folder, the sandbox networks set to answer at once, the analytics file read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "engine/ui/event_system.h"
#include "engine/ui/sprite.h"
#include "engine/video/video_player.h"
#include "events/loom.h"
#include "services/iap_store.h"
#include "services/kit_host.h"
#include "services/our_game_analysis.h"
#include "services/platform_tool.h"
#include "services/sandbox_ads.h"

namespace kittest {

// A house clip of `seconds` at 10 fps from tiny frames made in memory.
inline std::shared_ptr<engine::VideoClip> TestClip(double seconds = 8.0) {
    std::vector<engine::ui::SpritePtr> frames;
    // The product is truncated, so 8.0 seconds gives 80 frames. A frame is 2 x 2 pixels of four
    // bytes, hence the 16, and its fill byte wraps round after 256 frames.
    for (int i = 0; i < int(seconds * 10); ++i)
        frames.push_back(engine::ui::CreateSprite("f" + std::to_string(i), 2, 2,
                                                  std::vector<uint8_t>(16, uint8_t(i))));
    return engine::VideoClip::FromFrames(std::move(frames), 10.0);
}

class KitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        engine::Prefs::Close();
        engine::Prefs::DeleteAll();
        oldRoot_ = engine::ResourceRoot();
        engine::SetResourceRoot(std::string(TAVORIX_SOURCE_DIR) + "/resources");
        dataDir = std::filesystem::temp_directory_path() /
                  ("tavorix-kit-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process id keeps test processes that run at once apart; clearing the folder covers
        // leftovers under the same id and test name.
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        engine::SetDataDir(dataDir.string());
        if (!engine::Settings::IsLoaded()) engine::Settings::Load(engine::Settings::DefaultPath());
        engine::Random::Seed(7);
        VintrelTools::SandboxAds::Reset();
        VintrelTools::SandboxAds::config.loadDelaySeconds = 0.05;
        VintrelTools::SandboxAds::config.showSeconds = 3.0;
        VintrelTools::SandboxAds::config.interCloseAfterSeconds = 1.0;
        VintrelTools::KitHost::Reset();
        // Both hooks capture this fixture, and removeAd is read at call time, so a test can flip
        // it halfway through.
        VintrelTools::KitHost::isRemoveAd = [this] { return removeAd; };
        VintrelTools::KitHost::showTip = [this](const std::string& t, float) { tips.push_back(t); };
        VintrelTools::OurGameAnalysis::Reset();
        VintrelTools::OurGameAnalysis::Init("TavorixColor", false);
        VintrelTools::PlatformTool::Reset();
        VintrelTools::IAPStore::Reset();
        tavorix::Loom::Initialize();
    }
    void TearDown() override {
        // Run off what the queue still holds for this world, then drop it.
        for (int i = 0; i < 3; ++i) engine::World::Get().Frame(0.5);
        engine::World::Reset();
        VintrelTools::SandboxAds::Reset();
        VintrelTools::KitHost::Reset();
        VintrelTools::OurGameAnalysis::Reset();
        VintrelTools::PlatformTool::Reset();
        VintrelTools::IAPStore::Reset();
        engine::Settings::ClearOverrides();
        engine::Prefs::DeleteAll();
        engine::SetResourceRoot(oldRoot_);
        // With an error code, a folder that cannot be deleted does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }
    static void Run(double seconds) {
        // Rounds to the nearest whole frame at 60 per second: 0.05 s is 3 frames and 0.25 s is 15.
        int n = int(seconds * 60.0 + 0.5);
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }
    // The analytics lines written so far, as (event, label, value) texts ("-" when absent).
    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        std::ifstream in(dataDir / VintrelTools::OurGameAnalysis::fileName);
        std::string line;
        while (std::getline(in, line)) {
            // A line that is not valid JSON throws and so fails the test instead of being skipped.
            // The same goes for a label or value that is not a string.
            auto j = nlohmann::json::parse(line);
            std::string e = j.at("event").get<std::string>();
            if (j.contains("label")) e += "|" + j["label"].get<std::string>();
            if (j.contains("value")) e += "|" + j["value"].get<std::string>();
            out.push_back(e);
        }
        return out;
    }
    size_t CountEvent(const std::string& prefix) const {
        size_t n = 0;
        // The bar after the prefix stops partial names from matching: "ad" counts "ad" and "ad|x"
        // but not "ads|x". A prefix may also carry a label, such as "ad|x".
        for (auto& e : Events()) n += e.rfind(prefix + "|", 0) == 0 || e == prefix;
        return n;
    }

    std::filesystem::path dataDir;
    bool removeAd = false;
    std::vector<std::string> tips;

private:
    std::string oldRoot_;
};

}  // namespace kittest
