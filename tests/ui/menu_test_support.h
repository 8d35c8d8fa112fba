#pragma once
// The menu tests' world: the built content (song list, covers, previews), a fresh player in a
// temporary data folder, a 540 x 960 screen, the panel manager with its canvas, a sound player
// that records, the preparation screen replaced by a recorder of the songs handed to it, and the
// network's reachability decided by the test.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/closed_port.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "download/download_mgr.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_script.h"
#include "player/player_local_data.h"
#include "ui/main_view.h"
#include "ui/menu_links.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"
#include "ui_test_support.h"

namespace uitest {

namespace fs = std::filesystem;

// A PNG file of RGBA pixels.
inline bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

// Stands in for the song preparation screen: it keeps the songs it is opened on.
class PreparationRecorder : public tavorix::UIBase, public tavorix::SongPanel {
public:
    std::vector<tavorix::SongDataPtr>* songs = nullptr;
    void InitSong(const tavorix::SongDataPtr& song) override { songs->push_back(song); }
};

class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (song lists)";
        const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
        ASSERT_TRUE(fs::exists(res + "/GameData")) << "the content build has not produced " << res;
        char pattern[] = "/tmp/tavorix-menus-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        data_ = pattern;
        engine::World::Reset();
        engine::Input::Clear();
        engine::ui::EventSystem::Reset();
        engine::Screen::SetSize(540, 960);
        // The shipped settings, with a content server that is not there (a test that wants one
        // starts its own and calls UseContentServer).
        UseContentServer(tavorix_test::ClosedUrl());
        engine::SetResourceRoot(res);
        engine::SetDataDir(data_);
        tavorix::GameConfig::ResetPersistentPaths();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
        tavorix::PlayerLocalData::InitData();
        // Not the first day: no daily reward box over the main view.
        tavorix::PlayerLocalData::SetDailyTime(tavorix::Clock::Now());
        engine::Random::Seed(5);
        engine::Input::EnsureHooked();
        tavorix::UIManager::ResetPanelClasses();
        tavorix::SoundPlayer::Install(&sounds);
        tavorix::UIManager::RegisterPanelClass(tavorix::UIType::DOWNLOAD,
                                               [this](engine::GameObject* root) {
                                                   auto* p = root->AddComponent<PreparationRecorder>();
                                                   p->songs = &prepared;
                                                   return p;
                                               });
        tavorix::MenuLinks::Reset();
        tavorix::MenuLinks::online = [this] { return online; };
        mgr = tavorix::UIManager::CreateWithCanvas();
    }
    void TearDown() override {
        // The rows' cover requests end here, while what they use is still there (a worker
        // still running at exit would meet it gone).
        tavorix::DownloadMgr::Instance().Shutdown();
        engine::World::Reset();
        tavorix::SoundPlayer::Install(nullptr);
        tavorix::UIManager::ResetPanelClasses();
        tavorix::MenuLinks::Reset();
        engine::Prefs::DeleteAll();
        tavorix::PlayerLocalData::UnloadData();
        engine::SetDataDir("");
        engine::SetResourceRoot("");
        tavorix::GameConfig::ResetPersistentPaths();
        std::error_code ec;
        fs::remove_all(data_, ec);
    }
    // Loads the shipped settings with another content server address.
    void UseContentServer(const std::string& url) {
        std::ifstream in(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        nlohmann::json j = nlohmann::json::parse(in);
        j[tavorix::GameConfig::kContentServerSetting] = url;
        const std::string path = data_ + "/settings.json";
        std::ofstream(path) << j.dump();
        engine::Settings::Load(path);
    }
    static void Run(double seconds) {
        int n = int(seconds * 60.0 + 0.5);
        for (int i = 0; i < n; ++i) engine::World::Get().Frame(1.0 / 60);
    }
    // A press and release on the widget, and the frames it takes to land.
    static void Tap(const std::string& path) {
        engine::ui::UIScript::Click(path);
        Run(0.05);
    }
    tavorix::MainView* ShowMain() {
        auto* v = dynamic_cast<tavorix::MainView*>(mgr->ShowPanel(tavorix::UIType::MAIN, false));
        Run(0.8);  // the list's slide-in
        return v;
    }
    // The first song row of the "normal" list whose first level matches.
    template <class Pred>
    tavorix::SongDataPtr FindSong(Pred pred) {
        for (const auto& s : tavorix::DataManager::Instance()->GetAllSongList("normal"))
            if (s && !s->isAd && pred(*s)) return s;
        return nullptr;
    }
    const std::string& dataDir() const { return data_; }

    SoundLog sounds;
    tavorix::UIManager* mgr = nullptr;
    std::vector<tavorix::SongDataPtr> prepared;  // songs handed to the preparation screen
    bool online = true;

private:
    std::string data_;
};

}  // namespace uitest
