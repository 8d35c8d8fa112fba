#pragma once
// The run on the shipped content: the build's resource tree, the shipped settings, a fresh data
// folder and preference store per test, and frames stepped one by one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/paths.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "gameplay/ball.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_scene.h"
#include "gameplay/run_simulation.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"

namespace tavorix::testing {

namespace fs = std::filesystem;

inline constexpr double kDt = 1.0 / 60.0;
// Paper Lanterns: the first built-in song, 100 bpm; its levels normal, hard and endless.
inline constexpr int kNormalLevel = 1001;
inline constexpr int kEndlessLevel = 4001;

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/tavorix-run-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content (songs, levels)";
        const std::string res = std::string(TAVORIX_TEST_BUILD_DIR) + "/resources";
        ASSERT_TRUE(fs::exists(res + "/GameAssets/GameResources.json"))
            << "the content build has not produced " << res << " yet (build the default target)";
        engine::World::Reset();
        engine::Settings::Load(std::string(TAVORIX_SOURCE_DIR) + "/config/tavorix.json");
        engine::SetResourceRoot(res);
        engine::SetDataDir(data.path());
        GameConfig::ResetPersistentPaths();
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        GameQuality::Reset();
        engine::Random::Seed(11);
        engine::Input::Clear();
        engine::Input::EnsureHooked();
        RegisterGameScene();
    }
    void TearDown() override {
        engine::World::Reset();
        engine::Input::Clear();
        engine::Prefs::DeleteAll();
        PlayerLocalData::UnloadData();
        engine::SetDataDir("");
        engine::SetResourceRoot("");
        GameConfig::ResetPersistentPaths();
    }

    SongDataPtr Song(int levelId) {
        return DataManager::Instance()->GetLevelDataByLevelID(levelId);
    }

    // The game scene with a run of the level set up and waiting for its first drag.
    GameManager* SetUpRun(int levelId, int scene = 2) {
        engine::SceneManager::LoadScene(kGameSceneName);
        SongDataPtr song = Song(levelId);
        if (!song) throw std::runtime_error("no level " + std::to_string(levelId));
        GamePlayEventBus::Instance().PostNotification(MainSceneEvent::GamePlay, nullptr,
                                                      GamePlayEventPayload(song, nullptr, scene));
        return GameManager::Instance();
    }
    // What a drag on a waiting run posts.
    static void PostStart(bool revived = false) {
        GameSceneBoolBus::Instance().PostNotification(GameSceneEvent::GameStart, nullptr, revived);
    }
    static void Frame() { engine::World::Get().Frame(kDt); }
    // Steps frames, each one after steer() (when given) has placed the ball, until done() holds.
    bool RunUntil(const std::function<bool()>& done, int maxFrames,
                  const std::function<void()>& steer = nullptr) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            if (steer) steer();
            Frame();
        }
        return done();
    }
    // Puts the ball over its target tile, off by offset (a test's stand-in for a finger).
    static void Aim(GameManager* gm, float offset) {
        if (!gm->ball || gm->jumpIndex >= int(gm->track.normalBlocks.size())) return;
        Block* t = gm->track.normalBlocks[size_t(gm->jumpIndex)];
        engine::Vec3 p = gm->ball->transform().localPosition();
        p.x = t->transform().localPosition().x + offset;
        gm->ball->transform().SetLocalPosition(p);
    }

    ScratchDir data;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;
};

// Runs a command line; stdout is captured, stderr goes to a scratch file.
inline CommandResult RunCommand(const std::string& command, const std::string& scratch) {
    CommandResult r;
    FILE* pipe = ::popen((command + " 2>'" + scratch + "/stderr.txt'").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace tavorix::testing
