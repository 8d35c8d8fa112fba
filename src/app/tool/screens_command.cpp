// screens: the screen gallery. Opens the game in its window with a seeded player record, shows
// each screen and panel in turn and saves one PNG of each into --out, so a reviewer sees every
// screen in a minute:
//
//   xvfb-run -a -s "-screen 0 1080x2340x24" tavorix-tool screens --out shots --window 1080x2340
//
// The record: a player some days in (coins, stars, played songs with stars and best scores, a
// row of each lock state in the list). The data folder is a fresh temporary one unless
// --data-dir names one. Each picture is taken when its screen has settled (its pop-in, count-ups
// and delayed buttons); the list of files written is printed as JSON.
//
// --music FILE|DIR adds the player's own music: the files are imported first (the first one is
// held back and dropped on the window at the "My music" shot, so its row shows its analysis), and
// the tab, the import screen, the removal question, the best runs and an own song's results are
// shot too.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tool/command.h"
#include "app/tool/tool_io.h"
#include "data/battle_manager.h"
#include "data/data_manager.h"
#include "data/date_time.h"
#include "data/row_reader.h"
#include "engine/app/app.h"
#include "engine/core/time.h"
#include "engine/paths.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/settings.h"
#include "events/event_manager.h"
#include "gameplay/game_flow.h"
#include "gameplay/game_manager.h"
#include "music/own_board.h"
#include "music/own_library.h"
#include "music/own_music_service.h"
#include "player/player_local_data.h"
#include "services/kit_host.h"
#include "services/kit_setup.h"
#include "ui/battle_end_panel.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/main_view.h"
#include "ui/my_music_panel.h"
#include "ui/practice_panel.h"
#include "ui/rank_panel.h"
#include "ui/rate_panel.h"
#include "ui/song_item.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::tool {
namespace {

namespace fs = std::filesystem;

// A player some days in: every lock state shows in the list's first rows.
void SeedRecord() {
    PlayerLocalData::SetDailyTime(Clock::Now());  // the box is opened on purpose below
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetCoin(1250);
    PlayerLocalData::SetPlayerStar(34);
    PlayerLocalData::SetPower(3);
    PlayerLocalData::SetShowRateTime(Clock::Now());  // no rate prompt over the results
    const auto& songs = DataManager::Instance()->GetAllSongList("normal");
    int played = 0;
    for (const auto& s : songs) {
        if (!s || s->isAd) continue;
        SongDataPtr first = SongItem::FirstLevel(s);
        if (!first || !PlayerLocalData::IsSongUnlock(*first)) continue;
        if (played == 0) {
            first->SetLevelStar(3);
            first->SetLevelScore(48210);
        } else if (played == 1) {
            first->SetLevelStar(2);
            first->SetLevelScore(12345);
        }
        if (++played == 2) break;
    }
}

SongDataPtr FirstSong() {
    for (const auto& s : DataManager::Instance()->GetAllSongList("normal"))
        if (s && !s->isAd) return SongItem::FirstLevel(s);
    return nullptr;
}

// The first own song of the list (its normal level).
SongDataPtr FirstOwnSong() {
    for (const auto& s : DataManager::Instance()->OwnSongList())
        if (s && s->Difficulty == SongDifficulty::Normal) return s;
    return nullptr;
}

// Imports every file of `path` but the first, which is returned to be dropped on the window
// later; a few best runs of the first song imported make its board.
std::string ImportOwnMusic(const std::string& path) {
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        for (const auto& e : fs::directory_iterator(path, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(path);
    }
    if (files.empty()) throw ToolError("no files in " + path);
    music::OwnLibrary lib(engine::DataDir());
    lib.Load();
    for (size_t i = 1; i < files.size(); ++i)
        for (const music::ImportResult& r : lib.ImportPath(files[i]))
            std::fprintf(stderr, "%s\n", r.Line().c_str());
    if (!lib.Songs().empty()) {
        music::OwnBoard board(engine::DataDir());
        const std::string& hash = lib.Songs().front().hash;
        board.Book(hash, {"normal", 41230, 3, 0, "2027-1-2 18:20:11"});
        board.Book(hash, {"hard", 36890, 2, 0, "2027-1-3 09:02:45"});
        board.Book(hash, {"normal", 28410, 2, 0, "2027-1-1 21:40:05"});
    }
    return files.size() > 1 ? files.front() : std::string();
}

struct Shot {
    std::string name;
    std::function<void(UIManager&)> open;
    double settle = 1.2;  // seconds before the picture
};

// liveFile is read when its shot opens (the import fills it in at the start).
std::vector<Shot> Shots(bool ownMusic, const std::string* liveFile) {
    auto show = [](UIType t) { return [t](UIManager& ui) { ui.ShowPanel(t, false); }; };
    std::vector<Shot> own = {
        {"my-music",
         [liveFile](UIManager& ui) {
             if (!liveFile->empty()) music::OwnMusicService::Instance().Enqueue(*liveFile);
             if (auto* m = dynamic_cast<MainView*>(ui.GetPanel(UIType::MAIN)))
                 m->ShowSongList(MainView::myMusicTab);
         },
         0.9},
        {"import", [](UIManager&) { MyMusicPanel::ShowImport(); }, 2.5},
        {"remove", [](UIManager&) { MyMusicPanel::AskRemove(FirstOwnSong()); }},
        {"best-runs", [](UIManager&) { MyMusicPanel::ShowBestRuns(FirstOwnSong()); }},
        {"own-game-over",
         [](UIManager& ui) {
             GameOverPanel::resultSource = [] {
                 return RunResult{.CurrentSong = FirstOwnSong(), .Score = 39120, .Star = 2, .ExtraCoinNum = 24};
             };
             ui.ShowPanel(UIType::GAMEOVER, false);
         },
         3.5},
    };
    std::vector<Shot> shots = {
        {"main", [](UIManager&) {}, 0.5},
        {"grade",
         [](UIManager& ui) {
             if (auto* g = dynamic_cast<GradePanel*>(ui.ShowPanel(UIType::GRADE, false)))
                 g->InitData(FirstSong());
         }},
        {"practice",
         [](UIManager& ui) {
             if (auto* p = dynamic_cast<PracticePanel*>(ui.ShowPanel(UIType::PRACTICE, false))) {
                 p->InitData(SongItem::FirstLevel(FirstSong()));
                 p->StepRate(-1);
                 p->StepRate(-1);
                 p->StepRate(-1);
                 p->StepRate(-1);
                 p->StepRate(-1);
                 p->TapBar(0.32);  // a loop from a third of the song to a little past half
                 p->TapBar(0.56);
             }
         }},
        {"settings", show(UIType::SETTING)},
        {"themes", show(UIType::THEME_MAIN)},
        {"balls",
         [](UIManager& ui) {
             if (auto* t = dynamic_cast<ThemePanel*>(ui.ShowPanel(UIType::THEME_MAIN, false)))
                 t->ShowThemeOrBall(false);
         }},
        {"coin-shop", show(UIType::COINSHOP)},
        {"energy-shop", show(UIType::LIFESHOP)},
        {"vip", show(UIType::VIP)},
        {"daily", show(UIType::DAILY), 1.6},
        {"tasks", show(UIType::TASK)},
        {"rank",
         [](UIManager& ui) {
             if (auto* r = dynamic_cast<RankPanel*>(ui.ShowPanel(UIType::RANK, false)))
                 r->InitData(FirstSong());
         }},
        {"rank-world",
         [](UIManager& ui) {
             if (auto* r = dynamic_cast<RankPanel*>(ui.ShowPanel(UIType::RANK, false))) {
                 r->InitData(FirstSong());
                 r->ShowWorldTab();
             }
         },
         2.5},
        {"challenge", show(UIType::CHALLENGE)},
        {"more-games", show(UIType::MOREGAME)},
        {"revive", show(UIType::REVIVE), 0.6},
        {"game-over",
         [](UIManager& ui) {
             GameOverPanel::resultSource = [] {
                 return RunResult{
                     .CurrentSong = FirstSong(), .Score = 45210, .Star = 3, .ExtraCoinNum = 36};
             };
             ui.ShowPanel(UIType::GAMEOVER, false);
         },
         3.5},
        {"rate",
         [](UIManager& ui) {
             if (auto* r = dynamic_cast<RatePanel*>(ui.ShowPanel(UIType::RATE, false)))
                 r->SetIsExit(false);
         },
         3.5},
        {"exit",
         [](UIManager& ui) {
             if (auto* r = dynamic_cast<RatePanel*>(ui.ShowPanel(UIType::RATE, false)))
                 r->SetIsExit(true);
         }},
        {"match",
         [](UIManager& ui) {
             BattleManager::Instance()->Match(false);
             ui.ShowPanel(UIType::MATCH, false);
         },
         1.0},
        {"battle-result",
         [](UIManager& ui) {
             BattleEndPanel::resultSource = [] {
                 return RunResult{.CurrentSong = FirstSong(), .Score = 41230, .ExtraCoinNum = 20};
             };
             ui.ShowPanel(UIType::BATTLEEND, false);
         },
         3.0},
    };
    if (ownMusic) shots.insert(shots.end(), own.begin(), own.end());
    return shots;
}

// Every panel closed and the main view back, as after the player's way home.
void BackToMain(UIManager& ui) {
    ui.HideAllPanel(false);
    ui.panelStack.clear();
    ui.ShowPanel(UIType::MAIN, false);
}

int RunScreens(const Args& args) {
    const std::string out = *args.Value("--out");
    int w = 540, h = 960;
    if (auto v = args.Value("--window")) {
        const size_t x = v->find('x');
        int32_t pw = 0, ph = 0;
        if (x == std::string::npos || !ParseInt32(v->substr(0, x), pw) ||
            !ParseInt32(v->substr(x + 1), ph) || pw < 200 || ph < 200 || pw > 8192 || ph > 8192)
            throw UsageError("--window needs WIDTHxHEIGHT (200 to 8192 each), got '" + *v + "'");
        w = pw;
        h = ph;
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec || !fs::is_directory(out)) throw ToolError("cannot make the folder " + out);
    if (CommonOptions().dataDir.empty()) {
        // A record of its own, never the player's.
        char pattern[] = "/tmp/tavorix-screens-XXXXXX";
        if (!mkdtemp(pattern)) throw ToolError("cannot make a temporary data folder");
        engine::SetDataDir(pattern);
    }
    StartEngine({.openPrefs = true, .openLogFile = false});

    const std::optional<std::string> ownMusic = args.Value("--music");
    std::string liveFile;
    GameFlowOptions o;
    o.app.headless = false;
    o.app.width = w;
    o.app.height = h;
    o.menus = true;
    o.saveReplays = false;
    // The kit as the game starts it, with a banner that always fills: the pictures show where
    // it stands.
    engine::Settings::Override("adsAdmobFillRates", "\"1,1,1\"");
    engine::Settings::Override("adsLoadDelaySeconds", "0.2");
    o.onStart = [&ownMusic, &liveFile] {
        VintrelTools::KitHost::isRemoveAd = [] { return PlayerLocalData::IsRemoveAd(); };
        VintrelTools::KitHost::showTip = [](const std::string& text, float seconds) {
            UIManager::Instance()->ShowTip(text, seconds);
        };
        VintrelTools::KitOptions k;
        k.openAddresses = false;
        VintrelTools::StartServiceKit(k);
        SeedRecord();
        if (ownMusic) {
            liveFile = ImportOwnMusic(*ownMusic);
            music::OwnMusicService::Instance().Start(engine::DataDir(), false);
        }
    };
    o.everyFrame = [] { music::OwnMusicService::Instance().Update(); };
    const std::vector<Shot> shots = Shots(bool(ownMusic), &liveFile);
    nlohmann::json written = nlohmann::json::array();
    size_t index = 0;
    double openedAt = -1.0;
    bool failed = false;
    bool sceneUp = false;
    o.observe = [&](GameManager&) {
        UIManager* ui = UIManager::Instance();
        const double t = engine::Time::unscaledTimeAsDouble();
        if (!ui || (index == 0 && openedAt < 0.0 && !ui->IsActive(UIType::MAIN))) return;
        if (!sceneUp) {
            // The menu's scenery behind the panels, as the title screen's start button builds it.
            sceneUp = true;
            MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
        }
        if (t < 2.0) return;  // the main view's slide-in and the banner's first load
        if (index >= shots.size()) {
            engine::App::Quit();
            return;
        }
        const Shot& s = shots[index];
        if (openedAt < 0.0) {
            BackToMain(*ui);
            s.open(*ui);
            openedAt = t;
            return;
        }
        if (t - openedAt < s.settle) return;
        char name[64];
        std::snprintf(name, sizeof name, "%02zu-%s.png", index + 1, s.name.c_str());
        const std::string path = (fs::path(out) / name).string();
        int pw = 0, ph = 0;
        std::vector<uint8_t> px;
        engine::Renderer* r = engine::Renderer::Current();
        if (r && r->ReadPixels(pw, ph, px) && engine::WritePng(path, pw, ph, px)) {
            written.push_back(path);
        } else {
            failed = true;
            engine::App::Quit();
            return;
        }
        GameOverPanel::resultSource = nullptr;
        BattleEndPanel::resultSource = nullptr;
        ++index;
        openedAt = -1.0;
    };
    GameFlow flow(o);
    const int rc = flow.Run();
    music::OwnMusicService::Instance().Stop();
    if (failed) throw ToolError("could not read the window back (is there a display?)");
    if (written.size() != shots.size())
        throw ToolError("the window closed after " + std::to_string(written.size()) + " of " +
                        std::to_string(shots.size()) + " screens");
    std::printf("%s\n", nlohmann::json{{"screens", written}}.dump().c_str());
    return rc;
}

const CommandRegistration reg({
    .name = "screens",
    .operands = "",
    .summary = "save a PNG of every screen and panel, opened in the window with a seeded player",
    .valueOptions = {"--out", "--window", "--music"},
    .minOperands = 0,
    .maxOperands = 0,
    .run =
        [](const Args& args) {
            if (!args.Value("--out")) throw UsageError("--out DIR is required");
            return RunScreens(args);
        },
    .details = "  --out DIR        the folder the pictures go into (made when missing)\n"
               "  --window WxH     the window's size (default 540x960)\n"
               "  --music FILE|DIR own music to import and show (the tab, import, removal, best\n"
               "                   runs, results)\n"
               "Needs a display: under xvfb-run -a -s \"-screen 0 WxHx24\" without one.",
});

}  // namespace
}  // namespace tavorix::tool
