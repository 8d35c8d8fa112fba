// screens: the screen gallery. Opens the game in its window with a seeded player record, shows
// each screen and panel in turn and saves one PNG of each into --out, so a reviewer sees every
// screen in a minute: the terms over the title, the main view, the song rows of each lock (coins,
// video, stars, a VIP player's), a row whose song downloads, the grade and preparation panels (as
// it downloads and as it fails), every menu panel, the run's end screens, the battle's, and last a
// battle run under way:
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
#include "engine/ui/ui_script.h"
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
#include "ui/down_load_panel.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/main_view.h"
#include "ui/my_music_panel.h"
#include "ui/practice_panel.h"
#include "ui/menu_links.h"
#include "ui/rank_panel.h"
#include "ui/rate_panel.h"
#include "ui/song_item.h"
#include "ui/theme_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::tool {
namespace {

namespace fs = std::filesystem;

constexpr int kStars = 34;  // enough for the battle

// A player some days in: two songs played (three stars, two), the rest as the list has them.
void SeedRecord() {
    PlayerLocalData::SetDailyTime(Clock::Now());  // the box is opened on purpose below
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetCoin(1250);
    PlayerLocalData::SetPlayerStar(kStars);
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

// The first song of the list whose row `want` says yes to, and its row.
SongDataPtr RowWhere(const std::function<bool(const SongData&)>& want, int* row = nullptr) {
    const auto& songs = DataManager::Instance()->GetAllSongList("normal");
    int index = 0;
    for (const auto& s : songs) {
        if (!s || s->isAd) continue;
        SongDataPtr first = SongItem::FirstLevel(s);
        if (first && want(*first)) {
            if (row) *row = index;
            return first;
        }
        ++index;
    }
    return nullptr;
}
bool LockedBy(const SongData& s, const char* type) {
    return s.UnlockType == type && !PlayerLocalData::IsSongUnlock(s);
}
// An unlocked song whose audio must still be downloaded.
bool NotOnDevice(const SongData& s) {
    return PlayerLocalData::IsSongUnlock(s) && !DownLoadPanel::HasBuiltInAudio(s) &&
           !fs::exists(DownLoadPanel::MusicDevicePath(s));
}

// The main view's list scrolled so that `row` is its top row (one row a step: the list
// recycles one item per move), and back.
int g_scrolled = 0;
void ScrollList(UIManager& ui, int rows) {
    auto* main = ui.GetPanel<MainView>(UIType::MAIN);
    if (!main || !main->songListView) return;
    for (int i = 0; i < rows; ++i) main->songListView->ScrollBy(main->songListView->itemSizeDelta.y);
    g_scrolled += rows;
}
void ScrollListBack(UIManager& ui) {
    auto* main = ui.GetPanel<MainView>(UIType::MAIN);
    if (main && main->songListView)
        for (; g_scrolled > 0; --g_scrolled)
            main->songListView->ScrollBy(-main->songListView->itemSizeDelta.y);
    g_scrolled = 0;
}
void RefreshMain(UIManager& ui) {
    if (auto* main = ui.GetPanel<MainView>(UIType::MAIN)) main->RefreshUI();
}

struct Shot {
    std::string name;
    std::function<void(UIManager&)> open;
    double settle = 1.2;  // seconds before the picture (from when ready() first holds)
    // After the picture: what open changed put back.
    std::function<void(UIManager&)> close = nullptr;
    // The picture waits for this too (a run under way).
    std::function<bool()> ready = nullptr;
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
    // The screens the game opens with the main view hidden (the theme screen, the song
    // preparation), as its buttons do.
    auto instead = [](UIType t) {
        return [t](UIManager& ui) {
            ui.HidePanel(UIType::MAIN, false);
            ui.ShowPanel(t, false);
        };
    };
    // The rows of each lock: the list from its first coin-locked row on (a video and a star
    // lock follow it in the shipped list), with few enough stars for the star lock to hold.
    auto lockedRows = [](bool vip) {
        return [vip](UIManager& ui) {
            PlayerLocalData::SetPlayerStar(12);
            int row = 0;
            RowWhere([](const SongData& s) { return LockedBy(s, SongUnlockType::Coin); }, &row);
            PlayerLocalData::SetIsVIP(vip);  // every song open: the same rows unlocked
            RefreshMain(ui);
            ScrollList(ui, row);
        };
    };
    auto backToStars = [](UIManager& ui) {
        PlayerLocalData::SetPlayerStar(kStars);
        PlayerLocalData::SetIsVIP(false);
        ScrollListBack(ui);
        SongItem::ClearSongDownloadProgress();
        RefreshMain(ui);
    };
    auto downloadPanel = [](UIManager& ui) {
        ui.HidePanel(UIType::MAIN, false);
        ShowSongPanel(UIType::DOWNLOAD, false, RowWhere(NotOnDevice));
    };
    std::vector<Shot> shots = {
        {"main", [](UIManager&) {}, 0.5},
        {"rows-locked", lockedRows(false), 0.8, backToStars},
        {"rows-vip", lockedRows(true), 0.8, backToStars},
        {"row-downloading",
         [](UIManager& ui) {
             int row = 0;
             if (SongDataPtr s = RowWhere(NotOnDevice, &row))
                 SongItem::SetSongDownloadProgress(s->SongName, 0.45f);
             ScrollList(ui, std::max(0, row - 1));
         },
         0.8, backToStars},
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
        {"download", downloadPanel, 0.4},
        {"download-failed", downloadPanel, 2.5},
        {"settings", show(UIType::SETTING)},
        {"themes", instead(UIType::THEME_MAIN)},
        {"balls",
         [](UIManager& ui) {
             ui.HidePanel(UIType::MAIN, false);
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
        // Last: a battle run of a built-in song's battle level, as the matching screen hands it
        // to the preparation, pictured just after its countdown with the four score cards.
        {"battle-run",
         [](UIManager& ui) {
             BattleManager::Instance()->Match(false);
             // The first song with a battle level that is on the device.
             SongDataPtr online;
             for (const auto& song : DataManager::Instance()->GetAllSongList("normal")) {
                 if (!song || song->isAd || online) continue;
                 for (const SongDataPtr& l :
                      DataManager::Instance()->GetLevelListBySongID(song->SongID))
                     if (l && l->Difficulty == SongDifficulty::Online &&
                         DownLoadPanel::HasBuiltInAudio(*l) && DownLoadPanel::HasBuiltInLevel(*l))
                         online = l;
             }
             ui.HidePanel(UIType::MAIN, false);
             ShowSongPanel(UIType::DOWNLOAD, false, online ? online : FirstSong());
         },
         0.4, nullptr,
         [] {
             GameManager* gm = GameManager::Instance();
             return gm && gm->IsPlay();
         }},
    };
    // Before the battle run, which stays the last (its run goes on under what follows).
    if (ownMusic) shots.insert(shots.end() - 1, own.begin(), own.end());
    return shots;
}

// Every panel closed and the main view back, as after the player's way home.
void BackToMain(UIManager& ui) {
    ui.HideAllPanel(false);
    ui.panelStack.clear();
    ui.ShowPanel(UIType::MAIN, false);
}

bool SavePicture(const std::string& path) {
    int pw = 0, ph = 0;
    std::vector<uint8_t> px;
    engine::Renderer* r = engine::Renderer::Current();
    return r && r->ReadPixels(pw, ph, px) && engine::WritePng(path, pw, ph, px);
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
    o.login = true;  // the terms over the title come first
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
    const std::vector<Shot> shots = Shots(bool(ownMusic), &liveFile);
    const size_t total = shots.size() + 1;  // and the terms
    nlohmann::json written = nlohmann::json::array();
    auto pathOf = [&](size_t number, const std::string& name) {
        char file[64];
        std::snprintf(file, sizeof file, "%02zu-%s.png", number, name.c_str());
        return (fs::path(out) / file).string();
    };
    size_t index = 0;
    double openedAt = -1.0, readyAt = -1.0, titleAt = -1.0, startAt = -1.0;
    bool failed = false, termsTaken = false;
    auto fail = [&] {
        failed = true;
        engine::App::Quit();
    };
    o.everyFrame = [&] {
        music::OwnMusicService::Instance().Update();
        const double t = engine::Time::unscaledTimeAsDouble();
        if (!termsTaken) {
            // The title with the terms over it, as on a first launch; then in, as the player.
            engine::GameObject* terms = engine::ui::UIScript::Find("Canvas/ProtocolPanel");
            if (!terms || !engine::ui::UIScript::Find("Canvas/LoginPanel/btnStart")) return;
            if (titleAt < 0.0) {
                titleAt = t;
                if (!terms->activeSelf())
                    if (auto* p = terms->GetComponent<UIBase>()) p->OnShow(false);
            }
            if (t - titleAt < 1.5) return;
            const std::string path = pathOf(1, "terms");
            if (!SavePicture(path)) return fail();
            written.push_back(path);
            termsTaken = true;
            engine::ui::UIScript::Click("Canvas/ProtocolPanel/frame/btnAccept");
            startAt = t + 0.2;
            return;
        }
        if (startAt > 0.0) {
            // In once the terms have gone (their fade-out still covers the start button).
            engine::GameObject* terms = engine::ui::UIScript::Find("Canvas/ProtocolPanel");
            if (t < startAt || (terms && terms->activeSelf())) return;
            startAt = -1.0;
            engine::ui::UIScript::Click("Canvas/LoginPanel/btnStart");
            titleAt = t;
            return;
        }
        UIManager* ui = UIManager::InstanceIfExists();
        if (!ui || !GameManager::Instance()) return;
        if (index == 0 && openedAt < 0.0 && (!ui->IsActive(UIType::MAIN) || t - titleAt < 2.0))
            return;  // the main view's slide-in and the banner's first load
        if (index >= shots.size()) {
            engine::App::Quit();
            return;
        }
        const Shot& s = shots[index];
        if (openedAt < 0.0) {
            BackToMain(*ui);
            s.open(*ui);
            openedAt = t;
            readyAt = -1.0;
            return;
        }
        if (readyAt < 0.0) {
            if (s.ready && !s.ready()) {
                if (t - openedAt > 30.0) return fail();
                return;
            }
            readyAt = t;
        }
        if (t - readyAt < s.settle) return;
        const std::string path = pathOf(index + 2, s.name);
        if (!SavePicture(path)) return fail();
        written.push_back(path);
        if (s.close) s.close(*ui);
        GameOverPanel::resultSource = nullptr;
        BattleEndPanel::resultSource = nullptr;
        ++index;
        openedAt = -1.0;
    };
    GameFlow flow(o);
    const int rc = flow.Run();
    music::OwnMusicService::Instance().Stop();
    if (failed)
        throw ToolError("could not read the window back (is there a display?), or screen " +
                        std::to_string(written.size() + 1) + " never settled");
    if (written.size() != total)
        throw ToolError("the window closed after " + std::to_string(written.size()) + " of " +
                        std::to_string(total) + " screens");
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
