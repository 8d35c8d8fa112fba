// The main view, its song list and song rows, and the grade panel, driven through the pointer
// the way a player drives them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "common/small_disk.h"
#include "engine/file_utils.h"
#include "engine/file_writes.h"
#include "engine/resources.h"

#include "data/task_manager.h"
#include "download/download_mgr.h"
#include "download/download_support.h"
#include "engine/core/game_object.h"
#include "engine/net/backoff.h"
#include "engine/net/miss_cache.h"
#include "engine/test_support.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "menu_test_support.h"
#include "events/loom.h"
#include "player/save_manager.h"
#include "services/fb_manager.h"
#include "services/sdk_manager.h"
#include "ui/game_over_panel.h"
#include "ui/main_view.h"
#include "ui/grade_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/song_item.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::Image;
using engine::ui::RectOf;
using engine::ui::Text;
using engine::ui::UIScript;
using uitest::MenuFixture;

namespace {

// The trailing slash lets a widget's path be appended directly, as in kMain followed by
// "tabs/tabHot". Both UIScript::Find and the fixture's Tap take the result.
const char* kMain = "UIManager/MainView/frame/";

// A list that records which row each widget was bound to.
struct CountingList : LoopScrollContent {
    // Keyed by widget and overwritten at each bind, so it holds the row a widget stands for now
    // and not the one it was created for.
    std::map<GameObject*, int> rowOf;
    // Runs on over the life of the list and is not reset by InitView, which is why the test takes
    // a snapshot after each build and compares against that.
    int binds = 0;
    void SetItemData(GameObject* item, int index) override {
        rowOf[item] = index;
        ++binds;
    }
};

std::string TextOf(const std::string& path) {
    GameObject* g = UIScript::Find(path);
    auto* t = g ? g->GetComponent<Text>() : nullptr;
    return t ? t->text() : "<none>";
}

}  // namespace

// --- the recycling list -------------------------------------------------------------------

TEST_F(MenuFixture, ListsCreateAtMostOneWidgetMoreThanFitsAndRecycleToTheEnd) {
    tavorix::RegisterMenuWidgets();
    GameObject* view = engine::ui::BuildLayoutFromText(R"({
      "name": "listTest", "anchor": "center", "size": [700, 600],
      "scrollView": { "content": "viewport/content", "viewport": "viewport" },
      "raycastArea": true,
      "children": [ { "name": "viewport", "anchor": "stretch", "mask": true,
                      "image": { "sprite": "white" },
                      "children": [ { "name": "content", "anchor": "topStretch",
                                      "pivot": [0.5, 1], "size": [0, 0] } ] } ] })",
                                                       "listTest", mgr->gameObject());
    GameObject* content = view->Find("viewport/content");
    auto* list = content->AddComponent<CountingList>();
    list->itemTemplate = "UIPanel/Items/SongItem";
    list->itemSizeDelta = {0.0f, 176.0f};
    // Run rounds to whole frames: 0.02 * 60 + 0.5 is 1.7, cut to 1, so this is a single frame
    // between adding the list and building it.
    Run(0.02);
    // Building with no rows first gives itemShowMaxNum, the number of rows that fit the 600 high
    // view. The cases below are written in terms of it, so the test holds when the row height or
    // the view changes.
    list->listCount = 0;
    list->InitView();
    const int fit = list->itemShowMaxNum;
    ASSERT_GE(fit, 3);

    struct Case {
        int rows;
        size_t widgets;
        bool recycles;
    } cases[] = {{2, 2, false}, {fit + 1, size_t(fit + 1), false}, {60, size_t(fit + 1), true}};
    // The cases share one list, so each InitView must also cope with the widgets of the case
    // before. The expected widget count is the smaller of the row count and fit + 1: two rows need
    // two widgets, sixty need no more than fit + 1.
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows));
        list->listCount = c.rows;
        list->InitView();
        Run(0.02);
        // From here on a further bind can only come from scrolling. With two rows or fit + 1 rows
        // every row already has its own widget and the count must stay as it is.
        const int bindsAfterBuild = list->binds;
        // Scroll to the end a row at a time, then down past it.
        auto* sr = list->scrollRect();
        ASSERT_NE(sr, nullptr);
        // A step is half a row, 88 units. For 60 rows the 124 steps add up to 10,912, more than
        // the 10,560 that all rows take, so the list is also pushed against its end and must stop
        // there.
        for (int k = 0; k < 2 * c.rows + 4; ++k) {
            list->ScrollBy(list->itemSizeDelta.y * 0.5f);
            Run(0.02);
        }
        EXPECT_LE(list->createdItems(), size_t(fit + 1));
        size_t active = 0;
        for (size_t i = 0; i < content->childCount(); ++i)
            active += content->GetChild(i)->activeSelf();
        EXPECT_EQ(active, c.widgets);
        EXPECT_EQ(list->binds > bindsAfterBuild, c.recycles);
        if (c.recycles) {
            // At the end the first shown row plus the number that fit is exactly the row count; a
            // larger sum would mean empty space below the last row.
            EXPECT_EQ(list->topIndex + list->itemShowMaxNum, c.rows);
            // The last row sits where its index says and is bound to that row.
            GameObject* last = content->GetChild(content->childCount() - 1);
            // The last child must be the last row, so recycling has to keep the order of the
            // children in step with the order of the rows, not just move the widgets.
            EXPECT_EQ(list->rowOf[last], c.rows - 1);
            // A row's position is its centre: half a row down, then one full row for each row
            // above it. Row 59 sits at -88 - 176 * 59 = -10,472.
            EXPECT_FLOAT_EQ(RectOf(last)->localPosition().y,
                            -0.5f * 176.0f - 176.0f * float(c.rows - 1));
            // And back to the top: every widget is bound to the row it stands at.
            for (int k = 0; k < 2 * c.rows + 4; ++k) {
                list->ScrollBy(-list->itemSizeDelta.y * 0.5f);
                Run(0.02);
            }
            // bottomIndex is 0 when the list is back at its top, so do not read it as the index of
            // the lowest row on screen.
            EXPECT_EQ(list->bottomIndex, 0);
            for (size_t i = 0; i < content->childCount(); ++i) {
                GameObject* g = content->GetChild(i);
                const int row = list->rowOf[g];
                // The position is worked out from the row the widget was last bound to. A widget
                // that was moved without being bound again, or bound without being moved, fails
                // here.
                EXPECT_FLOAT_EQ(RectOf(g)->localPosition().y, -88.0f - 176.0f * float(row));
                EXPECT_EQ(row, int(i));
            }
        }
    }
}

TEST_F(MenuFixture, TheFullSongTabCarriesPromotionEntriesAtTwoAndEverySixteenth) {
    // Forty empty songs are enough, as only positions matter. The indices are those of the
    // finished list: with three entries added it has 43 places, so 2, 16 and 32 are taken, 48 lies
    // past the end, and 0 is left to a song although it is a multiple of sixteen.
    std::vector<SongDataPtr> songs;
    for (int i = 0; i < 40; ++i) songs.push_back(std::make_shared<SongData>());
    auto with = SongListView::WithPromotions(songs, true);
    std::vector<size_t> at;
    for (size_t i = 0; i < with.size(); ++i)
        if (with[i]->isAd) at.push_back(i);
    EXPECT_EQ(at, (std::vector<size_t>{2, 16, 32}));
    for (auto& s : SongListView::WithPromotions(songs, false)) EXPECT_FALSE(s->isAd);

    auto* main = ShowMain();
    int apps = 1;
    // The lambda reads apps by reference, so setting apps to 0 further down changes what the next
    // ReloadData sees without installing a new function.
    main->songListView->promoAppCount = [&] { return apps; };
    auto ads = [&] {
        int n = 0;
        for (auto& s : main->songListView->songList) n += s->isAd;
        return n;
    };
    const size_t songsInAll = DataManager::Instance()->GetAllSongList("normal").size();
    main->songListView->ReloadData(1);
    const int first = ads();
    main->songListView->ReloadData(1);  // again: rebuilt from the song list, not added to
    EXPECT_EQ(ads(), first);
    EXPECT_GE(first, 1);
    // The entries are added between the songs and push none out, so the list is longer than the
    // song list by exactly their number.
    EXPECT_EQ(main->songListView->songList.size(), songsInAll + size_t(first));
    apps = 0;
    main->songListView->ReloadData(1);
    EXPECT_EQ(ads(), 0);
}

// --- the main view ------------------------------------------------------------------------

TEST_F(MenuFixture, MainViewShowsTheFiguresAndTheRecommendedSong) {
    // The figures are stored before the view is shown, so the first checks cover what showing it
    // reads. The change to unlimited energy further down covers the refresh of a view that is
    // already open.
    PlayerLocalData::SetCoin(12345);
    PlayerLocalData::SetPlayerStar(7);
    PlayerLocalData::SetTicket(2);
    PlayerLocalData::SetPower(3);
    ShowMain();
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/coin/Text"), "12,345");
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/star/Text"), "7");
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/ticket/Text"), "2");
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/life/Text"), "3/5");
    // Below the top the refill countdown runs ("mm:ss").
    GameObject* timer = UIScript::Find(std::string(kMain) + "figures/life/timeText");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->activeSelf());
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/life/timeText").size(), 5u);

    PlayerLocalData::SetIsUnlimited(true);
    // The view is already open when the flag changes, so it learns of it through this
    // notification; the frames after it let the new text and the hidden timer show.
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, nullptr);
    Run(0.05);
    EXPECT_EQ(TextOf(std::string(kMain) + "figures/life/Text"), "Max");
    EXPECT_FALSE(timer->activeSelf());

    auto* main = mgr->GetPanel<MainView>(UIType::MAIN);
    ASSERT_TRUE(main->nextSongData);
    EXPECT_EQ(TextOf(std::string(kMain) + "card/curSongNameText"), main->nextSongData->SongName);
    // Groups of three digits are split by commas, and 999 is the largest number that gets none.
    EXPECT_EQ(MainView::FormatN0(1234567), "1,234,567");
    EXPECT_EQ(MainView::FormatN0(999), "999");
}

TEST_F(MenuFixture, ADataFolderThatTakesNoWritesShowsTheStoredRecordAndSaysWhy) {
    const std::string mnt = dataDir() + "/disk";
    // A disk of 1 MiB mounted in the player's folder, so it can be filled or made read-only
    // without touching the rest of the machine. Where it cannot be mounted the test is skipped
    // with the reason.
    test_common::SmallDisk disk(mnt, 1 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string file = mnt + "/prefs.db";
    auto tipText = [] { return TextOf("UIManager/TipPanel/frame/tipText"); };
    auto coinText = [] { return TextOf(std::string(kMain) + "figures/coin/Text"); };
    // Last session: 78 coins and 6 stars.
    engine::Prefs::Open(file);
    // The player's record is dropped and loaded again after the store was opened on another file,
    // so that it comes from that file. The same pair follows each later Open.
    PlayerLocalData::UnloadData();
    PlayerLocalData::InitData();
    PlayerLocalData::SetCoin(78);
    PlayerLocalData::SetPlayerStar(6);
    // Closing here, while the disk still takes writes, leaves 78 coins and 6 stars in the file.
    // Each case then opens it as a new session would.
    engine::Prefs::Close();

    struct Case {
        const char* what;
        std::function<void()> fault, mend;
        const char* why;
    };
    // Each mend must fully undo its fault, as the next case uses the same disk. An ASSERT_ inside
    // one of these lambdas leaves only the lambda; the test body goes on.
    const Case cases[] = {
        {"read-only", [&] { ASSERT_TRUE(disk.SetReadOnly(true)); },
         [&] { ASSERT_TRUE(disk.SetReadOnly(false)); }, "the disk is read-only"},
        {"full", [&] { disk.Fill(); }, [&] { disk.Unfill(); }, "the disk is full"},
    };
    // Carried across the cases so each write has a new value. The first case shows 79 during the
    // fault and stores 80 after it, the second shows 81 and stores 82, so an older value in the
    // file cannot pass for the new one.
    int coins = 78;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full disk shows when the first value is written; a read-only one at the start.
        c.fault();
        engine::Prefs::Open(file);
        PlayerLocalData::UnloadData();
        PlayerLocalData::InitData();
        ShowMain();
        // The value cannot reach the disk now, yet the view must show it: the game goes on with
        // the record in memory while the store is failing.
        PlayerLocalData::SetCoin(++coins);  // progress made meanwhile
        MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, nullptr);
        Run(0.1);
        EXPECT_EQ(coinText(), std::to_string(coins)) << "the stored record, not an empty one";
        EXPECT_EQ(TextOf(std::string(kMain) + "figures/star/Text"), "6");
        EXPECT_TRUE(mgr->IsActive(UIType::TIP));
        EXPECT_EQ(tipText(), std::string(UIManager::kNotSavedTip) + c.why + ".");
        // Space comes back: within a few seconds the progress is written, and the tip says so.
        c.mend();
        PlayerLocalData::SetCoin(++coins);
        // The retry comes every two seconds of real time.
        for (int i = 0; i < 300 && !engine::Prefs::WriteProblem().empty(); ++i) {
            // Run only advances simulated time, while the retry waits for real time, so the sleep
            // is what lets it come due. 300 rounds of 20 ms give at least six seconds, three retry
            // periods, and the loop ends early once the problem is gone.
            Run(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The problem can clear in the last round of the loop, so a few more frames are run for
        // the tip to change its text.
        Run(0.05);
        EXPECT_EQ(engine::Prefs::WriteProblem(), "");
        EXPECT_EQ(tipText(), UIManager::kSavedAgainTip);
        engine::Prefs::Close();
        // Closing and opening again means the two values are read from the file, not from what the
        // store held in memory.
        engine::Prefs::Open(file);
        EXPECT_EQ(engine::Prefs::GetInt("PlayerCoin"), coins);
        EXPECT_EQ(engine::Prefs::GetInt("PlayerStar"), 6);
        engine::Prefs::Close();
        // Both panels are put away so that the next case shows the main view afresh and an active
        // tip there is that case's own.
        mgr->HidePanel(UIType::TIP, false);
        mgr->HidePanel(UIType::MAIN, false);
    }
}

TEST_F(MenuFixture, ASaveFileThatCannotBeWrittenIsToldAndWrittenWhenTheDiskTakesWritesAgain) {
    // The record's store takes writes; only the save file's folder does not.
    test_common::SmallDisk disk(dataDir() + "/SavaData", 256 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    // The state of file writes is shared by the whole process. The test later waits for Problem()
    // to become empty, so it begins without anything an earlier test left there.
    engine::FileWrites::Clear();
    auto tipText = [] { return TextOf("UIManager/TipPanel/frame/tipText"); };
    ShowMain();
    SaveManager* sm = SaveManager::Instance();
    Run(0.05);  // its first frame writes this run's save
    const std::string file = dataDir() + "/SavaData/data.json";
    struct Case {
        const char* what;
        std::function<void()> fault, mend;
        const char* why;
    };
    const Case cases[] = {
        {"full", [&] { disk.Fill(); }, [&] { disk.Unfill(); }, "the disk is full"},
        {"read-only", [&] { ASSERT_TRUE(disk.SetReadOnly(true)); },
         [&] { ASSERT_TRUE(disk.SetReadOnly(false)); }, "the disk is read-only"},
    };
    int version = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read anew for each case, because the case before ended by writing a newer save. It must
        // not be empty, or the comparison after the failed write would show nothing.
        const std::string stored = VintrelTools::ResourceIOTool::ReadStringByFile(file);
        ASSERT_FALSE(stored.empty());
        c.fault();
        // The version goes up with each case, 11 and then 12, so the save that could not be
        // written can be told from the one still in the file.
        sm->SaveGameDataToJson(sm->LocalSnapshot(++version));
        Run(0.1);
        EXPECT_TRUE(mgr->IsActive(UIType::TIP));
        EXPECT_EQ(tipText(), std::string(UIManager::kNotSavedTip) + c.why + ".");
        // The bytes on disk must be exactly the old ones: a failed write may neither cut the file
        // short nor leave part of the new save in it.
        EXPECT_EQ(VintrelTools::ResourceIOTool::ReadStringByFile(file), stored)
            << "the stored save is damaged";
        // Loading gives the new version although the file still holds the old one, so a save
        // waiting to be written takes precedence over the file.
        EXPECT_EQ(SaveData::Parse(sm->LoadGameDataFromJson()).version, version);
        c.mend();
        // The retry comes every two seconds of real time.
        for (int i = 0; i < 300 && !engine::FileWrites::Problem().empty(); ++i) {
            // Simulated frames alone would not bring the retry closer; the real sleep does, for at
            // least six seconds in all.
            Run(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Run(0.05);
        EXPECT_EQ(tipText(), UIManager::kSavedAgainTip);
        // This reads and unpacks the file itself. Asking the SaveManager would prove nothing here,
        // as it already returned this version while the disk refused it.
        EXPECT_EQ(SaveData::Parse(VintrelTools::ZipUtils::DecompressString(
                                      VintrelTools::ResourceIOTool::ReadStringByFile(file)))
                      .version,
                  version);
        mgr->HidePanel(UIType::TIP, false);
        Run(0.1);
    }
}

TEST_F(MenuFixture, RecommendedSongSkipsCompletedSongsAndStartsOverPastTheEnd) {
    const auto& all = DataManager::Instance()->GetAllSongList("normal");
    // The test names the first two songs of the list, so a very short list would make its
    // expectations meaningless.
    ASSERT_GT(all.size(), 3u);
    // The first song done on every level: the next open one is recommended.
    for (auto& l : DataManager::Instance()->GetLevelListBySongID(all[0]->SongID))
        l->SetLevelStar(3);
    // The stored index points at the song that was just completed, so the search has to move on
    // from where it starts.
    PlayerLocalData::SetPlayingSongIdx(0);
    auto* main = ShowMain();
    ASSERT_TRUE(main->nextSongData);
    EXPECT_NE(main->nextSongData->SongID, all[0]->SongID);
    // A stored index beyond the list: the search starts at the top.
    PlayerLocalData::SetPlayingSongIdx(int(all.size()) + 5);
    // The stored index is read again here. Being past the end it sends the search to the top,
    // where song 0 is complete and is passed over, so the exact answer is song 1.
    main->RefreshNextSong();
    ASSERT_TRUE(main->nextSongData);
    EXPECT_EQ(main->nextSongData->SongID, all[1]->SongID);
}

TEST_F(MenuFixture, TheCardPlaysTheRecommendedSongOrAsksForEnergy) {
    // With no energy the tap must end in the shop: the empty list of prepared songs shows that the
    // preparation screen was not handed anything as well.
    PlayerLocalData::SetPower(0);
    ShowMain();
    Tap(std::string(kMain) + "card/btnPlay");
    EXPECT_TRUE(mgr->IsActive(UIType::LIFESHOP));
    EXPECT_TRUE(prepared.empty());
    mgr->HidePanel(UIType::LIFESHOP, false);

    PlayerLocalData::SetPower(5);
    auto* main = mgr->GetPanel<MainView>(UIType::MAIN);
    Tap(std::string(kMain) + "card/btnPlay");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], main->nextSongData);
    EXPECT_TRUE(mgr->IsActive(UIType::DOWNLOAD));
    EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
    // Playing from the card stores the song's place in the list, the same index from which the
    // search for the recommended song starts.
    EXPECT_EQ(PlayerLocalData::GetPlayingSongIdx(), main->nextSongData->listIndex);
}

TEST_F(MenuFixture, SideButtonsOpenTheirScreens) {
    struct Case {
        const char* button;
        UIType opens;
        bool hidesMain;
    } cases[] = {
        {"figures/life", UIType::LIFESHOP, false},    {"figures/coin", UIType::COINSHOP, false},
        {"buttom/btnMore", UIType::MOREGAME, false},  {"topBar/btnSet", UIType::SETTING, false},
        {"buttom/btnTask", UIType::TASK, false},      {"buttom/btnDaily", UIType::CHALLENGE, false},
        {"buttom/btnShop", UIType::THEME_MAIN, true}, {"buttom/btnLife", UIType::LIFESHOP, false},
    };
    ShowMain();
    // A screen opened by one button must not get in the way of the next tap. After each case every
    // panel is hidden, the stack is emptied so that nothing remains to go back to, and the main
    // view is shown again and given 24 frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Tap(std::string(kMain) + c.button);
        EXPECT_TRUE(mgr->IsActive(c.opens));
        // Most of these screens open over the main view. The theme shop takes its place, which is
        // what hidesMain records.
        EXPECT_EQ(mgr->IsActive(UIType::MAIN), !c.hidesMain);
        mgr->HideAllPanel(false);
        mgr->panelStack.clear();
        mgr->ShowPanel(UIType::MAIN, false);
        Run(0.4);
    }
    // The shop dot goes once the shop was visited.
    EXPECT_FALSE(PlayerLocalData::ShowShopRed());
}

TEST_F(MenuFixture, BattleOpensAtThirtyStarsWithEnergyAndNetwork) {
    ShowMain();
    const std::string battle = std::string(kMain) + "buttom/btnBattle";
    auto tipText = [&] { return TextOf("UIManager/TipPanel/frame/bg/Text"); };
    // One star short of the limit; together with the 30 set further down it pins the limit from
    // both sides.
    PlayerLocalData::SetPlayerStar(29);
    // The stars changed while the view was open. Showing it again makes it choose the battle
    // button's picture anew, index 1 for locked and 0 for open.
    mgr->ShowPanel(UIType::MAIN, false);
    EXPECT_EQ(UIScript::Find(battle)->GetComponent<Image>()->spriteName(),
              MainView::onlineBtnSp[1]);
    Tap(battle);
    EXPECT_TRUE(mgr->IsActive(UIType::TIP));
    EXPECT_FALSE(mgr->IsActive(UIType::MATCH));

    PlayerLocalData::SetPlayerStar(30);
    mgr->ShowPanel(UIType::MAIN, false);
    EXPECT_EQ(UIScript::Find(battle)->GetComponent<Image>()->spriteName(),
              MainView::onlineBtnSp[0]);
    // The fixture's reachability function reads this member at each call, so flipping it is
    // enough. Only the match screen is checked, as the tip from the first tap could still be up
    // and would prove nothing.
    online = false;
    Tap(battle);
    EXPECT_FALSE(mgr->IsActive(UIType::MATCH));
    online = true;
    Tap(battle);
    EXPECT_TRUE(mgr->IsActive(UIType::MATCH));
    EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
    (void)tipText;
}

TEST_F(MenuFixture, TabsLoadTheirListsAndTheNewDotClears) {
    auto* main = ShowMain();
    // Type 1 is the full song tab, the one selected at first; the tap on the hot tab turns it into
    // 2.
    EXPECT_EQ(main->curSongType, 1);
    Tap(std::string(kMain) + "tabs/tabHot");
    EXPECT_EQ(main->curSongType, 2);
    // The lists hold shared pointers, so this compares identity: the tab must show the same song
    // objects in the same order, with no promotion entry in between.
    EXPECT_EQ(main->songListView->songList, DataManager::Instance()->GetHotSongList());
    GameObject* dot = UIScript::Find(std::string(kMain) + "tabs/tabNew/red");
    EXPECT_TRUE(dot->activeSelf());  // no new songs seen yet
    Tap(std::string(kMain) + "tabs/tabNew");
    EXPECT_EQ(main->songListView->songList, DataManager::Instance()->GetNewSongList());
    EXPECT_FALSE(dot->activeSelf());
    // The number of new songs is stored when the tab is opened. It is compared with the size of
    // the list, so the stored figure stands for how many the player has been shown.
    EXPECT_EQ(PlayerLocalData::GetNewSongNum(),
              int(DataManager::Instance()->GetNewSongList().size()));
    // The selected tab is opaque, the others faint.
    EXPECT_FLOAT_EQ(
        UIScript::Find(std::string(kMain) + "tabs/tabNew")->GetComponent<Image>()->color().a, 1.0f);
    EXPECT_FLOAT_EQ(
        UIScript::Find(std::string(kMain) + "tabs/tabAll")->GetComponent<Image>()->color().a,
        0.12f);
}

TEST_F(MenuFixture, EnterPlaysTheFocusedRowAndTheArrowsMoveTheFocus) {
    PlayerLocalData::SetIsVIP(true);  // every row open
    auto* main = ShowMain();
    // Each press is followed by its release and three frames, so the second one counts as a new
    // press. Two presses end on row 1: the first only brings the focus onto row 0.
    engine::Input::PushKeyDown(engine::Key::Down);
    engine::Input::PushKeyUp(engine::Key::Down);
    Run(0.05);
    engine::Input::PushKeyDown(engine::Key::Down);
    engine::Input::PushKeyUp(engine::Key::Down);
    Run(0.05);
    ASSERT_EQ(main->focusRow, 1);
    engine::Input::PushKeyDown(engine::Key::Return);
    engine::Input::PushKeyUp(engine::Key::Return);
    Run(0.05);
    ASSERT_EQ(prepared.size(), 1u);
    // Row 1 is always a song in this list, as the first place a promotion entry can take is index
    // 2.
    EXPECT_EQ(prepared[0]->SongID, main->songListView->songList[1]->SongID);
}

TEST_F(MenuFixture, TheAvatarButtonShowsTheSignedInPlayersPictureOnceItIsThere) {
    tavorix::Loom::Initialize();
    // The kinds of manager are set before the SDKManager component is added, and frames run before
    // FBManager is asked for. Asked for without these steps there would be no instance for the
    // view to use.
    VintrelTools::SDKManager::SetSingletonTypes<VintrelTools::FBManager>();
    GameObject::Create("SDKManager")->AddComponent<VintrelTools::SDKManager>();
    Run(0.05);
    auto* fb = VintrelTools::FBManager::GetInstance();
    ASSERT_NE(fb, nullptr);
    auto* main = ShowMain();
    auto* icon = main->avatar->Find("icon")->GetComponent<Image>();
    EXPECT_EQ(icon->spriteName(), MainView::defaultAvatar) << "not signed in";
    // Signed in; the picture comes a moment later (its download), while the view is open.
    engine::Prefs::SetString(VintrelTools::FBManager::loggedInKey, "true");
    mgr->ShowPanel(UIType::MAIN, false);
    EXPECT_EQ(icon->spriteName(), MainView::defaultAvatar) << "no picture yet";
    // Four pixels of four bytes each, hence 16. The view is not touched yet: it must pick the
    // picture up through the callback alone.
    fb->avatarSp = engine::ui::CreateSprite("player-picture", 2, 2, std::vector<uint8_t>(16, 200));
    ASSERT_TRUE(fb->refreshAvatar);
    // Called by hand in place of a finished download. The check before it makes sure that a
    // callback is installed, and the icon must then hold this very sprite object.
    fb->refreshAvatar();
    EXPECT_EQ(icon->sprite(), fb->avatarSp);
    // Signed out: the default figure at the next show.
    engine::Prefs::SetString(VintrelTools::FBManager::loggedInKey, "false");
    mgr->ShowPanel(UIType::MAIN, false);
    EXPECT_EQ(icon->spriteName(), MainView::defaultAvatar);
}

// --- song rows ----------------------------------------------------------------------------

TEST_F(MenuFixture, RowsShowTheirLockAndATapUnlocksByCoinsOrAsksForStars) {
    // The songs are chosen by their kind of lock, not by id, so the test keeps working when the
    // song list changes as long as each kind is still in it. A coin song with price 0 counts as
    // open.
    SongDataPtr coin =
        FindSong([](const SongData& s) { return s.UnlockType == "coin" && s.UnlockNum > 0; });
    SongDataPtr coinFree =
        FindSong([](const SongData& s) { return s.UnlockType == "coin" && s.UnlockNum == 0; });
    SongDataPtr star =
        FindSong([](const SongData& s) { return s.UnlockType == "star" && s.UnlockNum > 0; });
    SongDataPtr video = FindSong([](const SongData& s) { return s.UnlockType == "video"; });
    ASSERT_TRUE(coin && coinFree && star && video);
    auto* main = ShowMain();
    // One widget is bound to song after song, as it would be while scrolling, so each case also
    // checks that nothing of the previous row's look is left behind.
    SongItem* item = main->songListView->Items().front();
    GameObject* root = item->gameObject();
    const std::string path = root->Path() + "/songItemNode/";

    struct Case {
        SongDataPtr song;
        bool vip;
        const char* bg;
        const char* line;
        bool playShown;
    } cases[] = {
        {star, false, "row_bg_star", "Collect more stars to Play", false},
        {coin, false, "row_bg_coin", "Pay coins to play", true},
        {video, false, "row_bg_video", "Watch video to play", true},
        {coinFree, false, "row_bg_unlocked", "", true},
        {star, true, "row_bg_unlocked", "", true},
        {video, true, "row_bg_unlocked", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song->SongName + (c.vip ? " (VIP)" : ""));
        // Set before InitData, because the row decides on its lock while it is being bound. The
        // flag alone does not change a row that is already filled.
        PlayerLocalData::SetIsVIP(c.vip);
        item->InitData(c.song, 0);
        EXPECT_EQ(item->imBg->spriteName(), c.bg);
        EXPECT_EQ(item->btnPlay->activeSelf(), c.playShown);
        EXPECT_EQ(item->unlockStarNode->activeSelf(), !c.playShown);
        const bool open = std::string(c.bg) == "row_bg_unlocked";
        EXPECT_EQ(item->favBtn->activeSelf(), open);
        EXPECT_EQ(item->gradeObj[0]->gameObject()->activeSelf(), open);
        // An open row hides this text, so its old content does not matter and is not compared.
        if (!open) {
            EXPECT_EQ(item->textSinger->text(), c.line);
        }
        EXPECT_EQ(item->textSinger->gameObject()->activeSelf(), !open);
    }
    PlayerLocalData::SetIsVIP(false);

    // A star lock only says so.
    item->InitData(star, 0);
    // The stars needed cannot be bought, so the tap ends in a tip and the song is not handed on.
    Tap(path + "unlockStarNode");
    EXPECT_TRUE(mgr->IsActive(UIType::TIP));
    EXPECT_TRUE(prepared.empty());

    // Too few coins: the coin shop. Exactly enough: unlocked, nothing left, counted.
    item->InitData(coin, 0);
    // One coin short must open the shop and leave the song locked; the exact price a few lines
    // down must do. The pair catches a comparison that is off by one.
    PlayerLocalData::SetCoin(coin->UnlockNum - 1);
    Tap(path + "btnPlay");
    EXPECT_TRUE(mgr->IsActive(UIType::COINSHOP));
    mgr->HidePanel(UIType::COINSHOP, false);
    EXPECT_FALSE(PlayerLocalData::IsSongUnlock(*coin));
    PlayerLocalData::SetCoin(coin->UnlockNum);
    int refreshes = 0;
    // Added after the refused attempt, so that it counts only the refreshes of the successful
    // purchase, of which there must be exactly one.
    MainSceneBus::Instance().AddListener(MainSceneEvent::RefreshCoinLife, item,
                                         [&](engine::Component*) { ++refreshes; });
    Tap(path + "btnPlay");
    EXPECT_EQ(PlayerLocalData::Coin(), 0);
    EXPECT_TRUE(PlayerLocalData::IsSongUnlock(*coin));
    EXPECT_EQ(item->imBg->spriteName(), "row_bg_unlocked");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(sounds.Count("unlock_song"), 1u);
    // The tap that pays only unlocks. The song is handed to the preparation screen by a second
    // tap, so a player cannot start it by paying.
    EXPECT_TRUE(prepared.empty());
    // Now a tap plays it.
    Tap(path + "btnPlay");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0]->SongID, coin->SongID);
}

// Contrast of two colours (the common 1-to-21 measure of relative luminance).
double Contrast(engine::Vec4 a, engine::Vec4 b) {
    // Relative luminance of an sRGB colour with channels from 0 to 1. Each channel is first made
    // linear, with a straight piece near black, and the three weights add up to 1, so white gives
    // 1 and black 0.
    auto lum = [](engine::Vec4 c) {
        auto ch = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
    };
    const double la = lum(a), lb = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(MenuFixture, AnUnlockButtonShowsItsPriceBesideItsIconInAColourThatReadsOnIt) {
    SongDataPtr coin =
        FindSong([](const SongData& s) { return s.UnlockType == "coin" && s.UnlockNum > 0; });
    SongDataPtr star =
        FindSong([](const SongData& s) { return s.UnlockType == "star" && s.UnlockNum > 0; });
    ASSERT_TRUE(coin && star);
    auto* main = ShowMain();
    SongItem* item = main->songListView->Items().front();
    struct Case {
        SongDataPtr song;
        GameObject* button;
    } cases[] = {{star, item->unlockStarNode.Get()}, {coin, item->btnPlay.Get()}};
    // The star row first, then the coin row on the same widgets: nothing of the star look stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song->UnlockType);
        item->InitData(c.song, 0);
        ASSERT_TRUE(c.button->activeInHierarchy());
        auto* icon = c.button->Find("Image")->GetComponent<Image>();
        auto* value = c.button->Find("Text_value")->GetComponent<Text>();
        ASSERT_TRUE(value->gameObject()->activeInHierarchy());
        EXPECT_EQ(value->text(), std::to_string(c.song->UnlockNum));
        const auto b = RectOf(c.button)->ScreenBounds();
        const auto i = icon->rectTransform()->ScreenBounds();
        // The digits as drawn: the text's own width, centred in its box.
        const auto box = value->rectTransform()->ScreenBounds();
        // preferredWidth is in layout units while the bounds are in screen pixels. The box is
        // known in both, which gives the factor: a box of 100 units drawn 50 pixels wide gives
        // 0.5, and digits 60 units wide then cover 30 pixels.
        const float scale = box.width / value->rectTransform()->size().x;
        const float drawn = value->preferredWidth() * scale;
        const float left = box.center().x - drawn / 2, right = box.center().x + drawn / 2;
        // The digits are compared by their drawn width and not by their box, which may be wider
        // than they are and reach under the icon without anything visibly touching.
        EXPECT_LE(i.x + i.width, left + 1.0f) << "the icon lies over the digits";
        EXPECT_GE(i.x, b.x);
        EXPECT_LE(right, b.x + b.width);
        EXPECT_GE(box.y, b.y - 1.0f);
        EXPECT_LE(box.y + box.height, b.y + b.height + 1.0f);
        // The digits against the button's face at its middle.
        const int w = 64, h = 32;
        const auto px = engine::ui::RasterizeSprite(
            c.button->GetComponent<Image>()->spriteName(), w, h);
        // Rows follow one another with four bytes per pixel, so the middle pixel starts at (16 *
        // 64 + 32) * 4 = 4224.
        const size_t m = (size_t(h / 2) * w + w / 2) * 4;
        const engine::Vec4 face(px[m] / 255.0f, px[m + 1] / 255.0f, px[m + 2] / 255.0f, 1.0f);
        // An edged glyph reads by its edge.
        const double byEdge =
            value->outlineWidth >= 1.5f ? Contrast(value->outlineColor, face) : 0.0;
        // The better of fill and edge counts, since a glyph with a clear outline can be read even
        // when its fill is close to the face. An outline thinner than 1.5 counts as 0 and leaves
        // the fill to reach 3 to 1 alone.
        EXPECT_GE(std::max(Contrast(value->color(), face), byEdge), 3.0);
    }
}

TEST_F(MenuFixture, AThreeStarSongIsReplayedInItsEndlessForm) {
    PlayerLocalData::SetIsVIP(true);
    SongDataPtr withEndless = FindSong([](const SongData& s) {
        for (auto& l : DataManager::Instance()->GetLevelListBySongID(s.SongID))
            if (l->Difficulty == "endless") return true;
        return false;
    });
    ASSERT_TRUE(withEndless);
    auto* main = ShowMain();
    SongItem* item = main->songListView->Items().front();
    item->InitData(withEndless, 0);
    Tap(item->gameObject()->Path() + "/songItemNode/btnPlay");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared.back()->Difficulty, "normal");
    mgr->ShowPanel(UIType::MAIN, false);
    // The stars belong to the song's first level. The row chooses between the normal and the
    // endless form when it is bound, so InitData has to follow before the next tap.
    SongItem::FirstLevel(withEndless)->SetLevelStar(3);
    item->InitData(withEndless, 0);
    EXPECT_EQ(item->imMode->spriteName(), SongItem::modeSp[1]);  // crowns now
    Tap(item->gameObject()->Path() + "/songItemNode/btnPlay");
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared.back()->Difficulty, "endless");
}

TEST_F(MenuFixture, FavouriteTogglesAndTheFavouriteTabFollows) {
    PlayerLocalData::SetIsVIP(true);
    auto* main = ShowMain();
    SongItem* item = main->songListView->Items().front();
    // Taken before the tab changes, because the widget is bound to another list afterwards. The
    // pointer keeps the song within reach for the last check.
    SongDataPtr song = item->curSong;
    ASSERT_TRUE(song && !song->isAd);
    const std::string fav = item->gameObject()->Path() + "/songItemNode/favBtn";
    Tap(fav);
    EXPECT_TRUE(song->IsFavorite());
    EXPECT_EQ(item->favBtn->GetComponent<Image>()->spriteName(), SongItem::favSp[1]);
    Tap(std::string(kMain) + "tabs/tabFav");
    Run(0.8);  // the rows slide in
    // A fresh player has no favourites, so the one just marked must be the whole list.
    ASSERT_EQ(main->songListView->songList.size(), 1u);
    EXPECT_EQ(main->songListView->songList[0]->SongID, song->SongID);
    // The row is looked up again on the new tab rather than taken from item, as the tab has
    // rebuilt its rows.
    Tap(main->songListView->Items().front()->gameObject()->Path() + "/songItemNode/favBtn");
    EXPECT_FALSE(song->IsFavorite());
}

TEST_F(MenuFixture, APreviewStopsTheOtherPreviewAndHoldsTheMainMusic) {
    PlayerLocalData::SetIsVIP(true);
    auto* main = ShowMain();
    auto items = main->songListView->Items();
    ASSERT_GE(items.size(), 2u);
    // Six frames for the main view's own music to start; without music playing, the later checks
    // that a preview silences it would be empty.
    Run(0.1);
    ASSERT_TRUE(main->MusicPlaying());
    auto listen = [](SongItem* it) {
        return it->gameObject()->Path() + "/songItemNode/btnListenPlay";
    };
    Tap(listen(items[0]));
    EXPECT_TRUE(items[0]->isPlay);
    EXPECT_FALSE(main->MusicPlaying());
    // The second preview takes over directly. The first one stops, but the main music must stay
    // silent, since a preview is still playing.
    Tap(listen(items[1]));
    EXPECT_FALSE(items[0]->isPlay);
    EXPECT_TRUE(items[1]->isPlay);
    EXPECT_FALSE(main->MusicPlaying());
    // Tapping the row that is playing stops it, and with no preview left the main music comes
    // back.
    Tap(listen(items[1]));
    EXPECT_FALSE(items[1]->isPlay);
    EXPECT_TRUE(main->MusicPlaying());
}

TEST_F(MenuFixture, ABrokenDownloadedCoverIsRemovedAndTheDefaultShown) {
    // A song without a built-in cover.
    SongDataPtr song = FindSong([](const SongData& s) {
        return !engine::Resources::Find("Pictures/" + std::to_string(s.SongID), {".png", ".jpg"});
    });
    ASSERT_TRUE(song);
    // Downloaded covers are looked for in this folder under the song's id, so a file placed here
    // by hand passes for one fetched earlier.
    const std::string dir = dataDir() + "/pictures";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/" + std::to_string(song->SongID) + ".png";
    // An 8 x 8 picture is what a failed picture request leaves behind.
    {
        std::vector<uint8_t> px(8 * 8 * 4, 200);
        ASSERT_TRUE(uitest::WritePng(file, 8, 8, px));
    }
    auto* main = ShowMain();
    SongItem* item = main->songListView->Items().front();
    item->InitData(song, 0);
    EXPECT_EQ(item->cover()->name, SongItem::deSongPic);
    // The small file is deleted and not merely ignored, which clears the name for the good picture
    // written next.
    EXPECT_FALSE(std::filesystem::exists(file));
    // A real picture is shown.
    {
        std::vector<uint8_t> px(64 * 64 * 4, 90);
        ASSERT_TRUE(uitest::WritePng(file, 64, 64, px));
    }
    item->InitData(song, 0);
    EXPECT_EQ(item->cover()->width, 64);
}

// A cover the server cannot give: refilling its row every frame (a scroll back and forth) asks
// for it once, not again until its back-off pause is over, and logs it once.
TEST_F(MenuFixture, ThreadedACoverTheServerCannotGiveIsNotAskedForAtEveryRefill) {
    delivery_test::FileServer files;
    // Each request is answered with 503, so the cover fails while the server itself can be reached
    // and counts what it is asked.
    files.forceStatus = 503;
    delivery_test::BackoffClock backoff(0.0);  // stands still unless the test moves it
    // The pause before a new attempt has a random part; the fixed seed makes it the same in every
    // run.
    engine::net::Backoff::SeedJitter(5);
    // The list of failed pictures outlives a test. It is emptied here so that no earlier failure
    // holds back the first request, and again at the end so that this failure does not reach later
    // tests.
    engine::net::PictureMisses().Clear();
    SongDataPtr listed = FindSong([](const SongData& s) {
        return !engine::Resources::Find("Pictures/" + std::to_string(s.SongID), {".png", ".jpg"});
    });
    ASSERT_TRUE(listed);
    // The same song with its cover on the failing server.
    const auto& l = *listed;
    // The values stand in the order in which SongData reads its array, so a field added there must
    // be added here at the same place. Apart from the cover's address the main fields are copied
    // from the listed song.
    SongDataPtr song = std::make_shared<SongData>(
        nlohmann::json::array({l.LevelID, l.SongName, l.Artist, l.Difficulty, l.UnlockType,
                               l.UnlockNum, l.SongUrl, l.HP, files.Url("/cover.png"), l.RandomPath,
                               l.SongBPM, l.StartTime, l.EndTime, "", "0", "0", l.Speed}));
    auto* main = ShowMain();
    SongItem* item = main->songListView->Items().front();
    testutil::LogCapture log;
    // One round binds the row, lets the download manager take in results and runs a frame. The
    // millisecond of real sleep gives the worker threads time to finish, which simulated frames
    // would not.
    auto refill = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            item->InitData(song, 0);
            DownloadMgr::Instance().Update();
            engine::World::Get().Frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Only errors that name this song count, so failures of other rows' covers do not disturb the
    // number.
    auto coverLines = [&] {
        int n = 0;
        for (const std::string& line : log.Errors())
            n += line.find("song cover " + std::to_string(song->SongID) + " not downloaded") !=
                 std::string::npos;
        return n;
    };
    refill(300);
    // 300 rounds with the clock standing still: the first sends the request, and the remembered
    // failure must hold back every later one.
    EXPECT_EQ(files.RequestCount("/cover.png"), 1);
    EXPECT_EQ(coverLines(), 1);
    EXPECT_EQ(item->cover()->name, SongItem::deSongPic);
    // After the pause it is asked again, once; the second failure is not logged again.
    delivery_test::BackoffClock::Advance(engine::net::Backoff::kCapSeconds);
    // The clock was moved by the longest pause there is, so the cover is due whatever the random
    // part came to. The new failure starts another pause, which keeps the total at two requests.
    refill(100);
    EXPECT_EQ(files.RequestCount("/cover.png"), 2);
    EXPECT_EQ(coverLines(), 1);
    engine::net::PictureMisses().Clear();
}

// --- the grade panel ----------------------------------------------------------------------

TEST_F(MenuFixture, GradePanelShrinksForFewerLevelsAndPlaysARow) {
    PlayerLocalData::SetIsVIP(true);
    auto* grade = dynamic_cast<GradePanel*>(mgr->ShowPanel(UIType::GRADE, false));
    ASSERT_NE(grade, nullptr);
    const float full = grade->defaultSize.y;
    // Ensures that a song with two levels, 380 shorter than the full panel, still stays above the
    // lower limit of 344. Otherwise the limit would hide whether the shrinking works.
    ASSERT_GT(full, 344.0f + 190.0f * 2.0f);
    // Every level count the song list has: 190 shorter per missing level, never below 344.
    std::set<size_t> counts;
    for (const auto& s : DataManager::Instance()->GetAllSongList("normal")) {
        const size_t n = DataManager::Instance()->GetLevelListBySongID(s->SongID).size();
        // One song stands for all with the same number of levels, which keeps the loop short and
        // the trace clear.
        if (!counts.insert(n).second) continue;
        SCOPED_TRACE(std::to_string(n) + " levels");
        grade->InitData(s);
        // The count is turned into an int before the subtraction, because an unsigned 4 - n would
        // wrap round for a song of more than four levels.
        EXPECT_FLOAT_EQ(grade->bg->sizeDelta().y,
                        std::max(full - 190.0f * float(4 - int(n)), 344.0f));
        int shown = 0;
        for (auto& row : grade->items) shown += row && row->activeSelf();
        EXPECT_EQ(size_t(shown), std::min<size_t>(n, 4));
    }
    // If the content no longer had such a song the loop above would pass without having tried a
    // shrunken panel, so this makes that visible.
    EXPECT_TRUE(counts.count(2)) << "the song list has no song of two levels";

    // A shown row's play button opens the preparation screen with its own level.
    SongDataPtr four = FindSong([](const SongData& s) {
        return DataManager::Instance()->GetLevelListBySongID(s.SongID).size() == 4;
    });
    ASSERT_TRUE(four);
    // Two of three is the telling case: the second star must be lit and the third not. The stars
    // are set before InitData, which fills the rows.
    four->SetLevelStar(2);
    grade->InitData(four);
    auto* star3 =
        UIScript::Find("UIManager/GradePanel/frame/rows/normal/star3")->GetComponent<Image>();
    auto* star2 =
        UIScript::Find("UIManager/GradePanel/frame/rows/normal/star2")->GetComponent<Image>();
    EXPECT_EQ(star2->spriteName(), GradePanel::starSp[1]);
    EXPECT_EQ(star3->spriteName(), GradePanel::starSp[0]);
    // The hard row is tapped although the panel was opened with the normal level, so a button that
    // passed on the panel's song instead of its row's would be caught.
    Tap("UIManager/GradePanel/frame/rows/hard/Button_play");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0]->Difficulty, "hard");
    EXPECT_EQ(sounds.Count("start"), 1u);
    mgr->HidePanel(UIType::DOWNLOAD, false);
    Tap("UIManager/GradePanel/frame/btnClose");
    // Closing takes some frames; 30 are run before the panel has to be gone.
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(UIType::GRADE));
}

TEST_F(MenuFixture, TheWheelScrollsTheListUnderThePointerUnlessAPanelCoversIt) {
    auto* main = ShowMain();
    auto* content = RectOf(main->songListView->gameObject());
    const engine::Vec2 over = UIScript::CenterOf(std::string(kMain) + "scrollView");
    // The pointer is moved and frames are run before the wheel turns, so the list is already known
    // to lie under it. The starting offset is read only after that.
    engine::Input::PushPointerMove(0, over.x, over.y);
    Run(0.05);
    const float top = content->anchoredPosition().y;
    engine::Input::PushScroll(-2.0f);  // towards the player: further down the list
    Run(0.05);
    // Down is negative on the wheel but raises the content's offset: -2 moves it by two steps, and
    // the +1 that follows takes one back, leaving one.
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, top + 2.0f * LoopScrollContent::wheelStep);
    engine::Input::PushScroll(1.0f);
    Run(0.05);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, top + LoopScrollContent::wheelStep);
    // Away from the list (the card) the wheel does nothing, nor over a panel on top.
    const engine::Vec2 card = UIScript::CenterOf(std::string(kMain) + "card");
    engine::Input::PushPointerMove(0, card.x, card.y);
    engine::Input::PushScroll(-1.0f);
    Run(0.05);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, top + LoopScrollContent::wheelStep);
    // The pointer goes back to the very point where the wheel worked before, so the panel on top
    // is the only difference.
    mgr->ShowPanel(UIType::GRADE, false);
    engine::Input::PushPointerMove(0, over.x, over.y);
    engine::Input::PushScroll(-1.0f);
    Run(0.05);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, top + LoopScrollContent::wheelStep);
}

// --- fit at every window size -------------------------------------------------------------

namespace {

// Every shown text of a panel whose laid-out lines leave its rectangle, and every shown button
// lower than a finger (44 px on a 540 x 960 screen), as readable lines; returns how many texts
// and buttons it looked at.
int CheckFit(GameObject* root, bool touchTargets, std::vector<std::string>& faults) {
    int seen = 0;
    // The tree is walked with a list of its own instead of recursion, so the faults come in no
    // particular order.
    std::vector<GameObject*> todo{root};
    while (!todo.empty()) {
        GameObject* g = todo.back();
        todo.pop_back();
        // A hidden widget is dropped before its children are added, so everything below it is left
        // out too.
        if (!g->activeSelf()) continue;
        // Done before the check for a rectangle, so that the children of a widget without one are
        // still looked at.
        for (auto& c : g->children()) todo.push_back(c.get());
        auto* rt = RectOf(g);
        if (!rt) continue;
        if (auto* t = g->GetComponent<Text>(); t && !t->text().empty()) {
            ++seen;
            const engine::ui::TextLayout l = t->Layout();
            const auto r = rt->rect();
            // Both sizes are in the text's own layout units, so the result does not depend on the
            // window's scale. One unit of overhang is allowed for rounding.
            if (l.width > r.width + 1.0f || l.height > r.height + 1.0f)
                faults.push_back(
                    g->Path() + " \"" + t->text() + "\" needs " + std::to_string(int(l.width)) +
                    "x" + std::to_string(int(l.height)) + " in " + std::to_string(int(r.width)) +
                    "x" + std::to_string(int(r.height)));
        }
        // A button with a text of its own is counted twice, once for each check. activeInHierarchy
        // also rules out buttons under a root that is itself hidden from above.
        if (touchTargets && g->GetComponent<engine::ui::Button>() && g->activeInHierarchy()) {
            ++seen;
            const auto b = rt->ScreenBounds();
            if (b.height < 44.0f - 0.01f)
                faults.push_back(g->Path() + " is " + std::to_string(b.height) + " px high");
        }
    }
    // Callers compare this with a minimum, because a walk that found nothing would report no
    // faults either.
    return seen;
}

}  // namespace

TEST_F(MenuFixture, TextsFitAndButtonsAreFingerSizedAtEveryWindowSize) {
    // The longest song name of the list, on a played row and on the grade panel.
    SongDataPtr longest;
    // size() counts bytes, so a name with letters outside ASCII weighs more than its visible
    // length. Among equals the first one stays.
    for (const auto& s : DataManager::Instance()->GetAllSongList("normal"))
        if (!longest || s->SongName.size() > longest->SongName.size()) longest = s;
    ASSERT_TRUE(longest);
    SongItem::FirstLevel(longest)->SetLevelStar(2);
    // Seven digits here and for the coins bring in two separators each, which makes the wide
    // numbers that are most likely to leave their boxes.
    SongItem::FirstLevel(longest)->SetLevelScore(1234567);
    PlayerLocalData::SetCoin(1234567);
    PlayerLocalData::SetPlayerStar(12345);
    struct Size {
        int w, h;
    } sizes[] = {{540, 960}, {720, 1280}, {1080, 2340}, {600, 800}, {960, 540}, {1920, 1080}};
    for (const Size& s : sizes) {
        // Set before the panels are shown, and they come from the same manager each time, so every
        // size after the first also checks that an existing panel adapts.
        engine::Screen::SetSize(s.w, s.h);
        auto* main = ShowMain();
        Run(0.1);
        auto* g = dynamic_cast<GradePanel*>(mgr->ShowPanel(UIType::GRADE, false));
        g->InitData(longest);
        Run(0.6);
        std::vector<std::string> faults;
        // The 44 pixels are meant for a 540 x 960 screen. At other sizes the same button covers a
        // different number of pixels, so only the texts are checked there.
        const bool fingers = s.w == 540 && s.h == 960;
        EXPECT_GT(CheckFit(main->gameObject(), fingers, faults), 20);
        EXPECT_GT(CheckFit(g->gameObject(), fingers, faults), 4);
        if (fingers) {
            // What a fault looks like: a best score too long for its line, a squat button.
            GameObject* score = g->FindWidget("frame/rows/endless/Text_score");
            // The planted fault needs a visible text: the walk passes over hidden ones, and the
            // count of two below would then be wrong.
            ASSERT_TRUE(score && score->activeInHierarchy());
            score->GetComponent<Text>()->SetText("Best:1,234,567,890,123");
            // The 50 is in layout units and not pixels. It is above 44, yet a fault is expected,
            // because the check measures the button as it appears on the screen.
            RectOf(g->FindWidget("frame/btnClose"))->SetSizeDelta(engine::Vec2(96.0f, 50.0f));
            // A list of its own keeps the two planted faults out of the real ones that are
            // reported for this size.
            std::vector<std::string> seeded;
            CheckFit(g->gameObject(), true, seeded);
            EXPECT_EQ(seeded.size(), 2u) << ::testing::PrintToString(seeded);
            // The panel is used again for the remaining sizes, so the button gets its height back.
            RectOf(g->FindWidget("frame/btnClose"))->SetSizeDelta(engine::Vec2(96.0f, 96.0f));
        }
        mgr->HidePanel(UIType::GRADE, false);
        // The results of a long song's run with a big score, and the revive offer.
        GameOverPanel::resultSource = [&] {
            // The function is called when the results are shown, in place of a real run. It
            // captures the test's variables by reference, so it may only be used while they exist.
            return RunResult{.CurrentSong = SongItem::FirstLevel(longest),
                             .Score = 987654,
                             .Star = 2,
                             .Crown = 0,
                             .ExtraCoinNum = 1234};
        };
        UIBase* over = mgr->ShowPanel(UIType::GAMEOVER, false);
        // 180 frames let the count finish, so the score is measured at its full width and not
        // while it is still a short number.
        Run(3.0);  // the score counts up
        EXPECT_GT(CheckFit(over->gameObject(), fingers, faults), 15);
        mgr->HidePanel(UIType::GAMEOVER, false);
        UIBase* revive = mgr->ShowPanel(UIType::REVIVE, false);
        Run(0.6);
        EXPECT_GT(CheckFit(revive->gameObject(), fingers, faults), 5);
        mgr->HidePanel(UIType::REVIVE, false);
        // The hook belongs to the class and would outlive the test, along with its references to
        // local variables, so it is taken away again.
        GameOverPanel::resultSource = nullptr;
        // Reported one by one and without stopping, so a single run lists every fault of every
        // size.
        for (const auto& f : faults) ADD_FAILURE() << s.w << "x" << s.h << ": " << f;

        Run(0.1);
    }
}
