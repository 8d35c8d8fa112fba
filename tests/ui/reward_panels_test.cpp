// The daily reward box, the task screen, the leaderboard and the daily challenge screen, driven
// through the pointer the way a player drives them.
#include <gtest/gtest.h>

#include "data/challenge_manager.h"
#include "data/data_manager.h"
#include "data/rank_manager.h"
#include "data/task_manager.h"
#include "engine/core/game_object.h"
#include "engine/prefs.h"
#include "engine/ui/graphic.h"
#include "events/loom.h"
#include "menu_test_support.h"
#include "services/ad_controller.h"
#include "services/fb_manager.h"
#include "rules/ledger.h"
#include "rules/rewarded_video.h"
#include "ui/challenge_panel.h"
#include "ui/daily_panel.h"
#include "ui/main_view.h"
#include "ui/menu_links.h"
#include "ui/login_panel.h"
#include "ui/tip_panel.h"
#include "ui/rank_panel.h"
#include "ui/task_panel.h"

using namespace tavorix;
using engine::GameObject;
using engine::ui::Image;
using engine::ui::Text;
using engine::ui::UIScript;

namespace {

// The fixture sets up a menu where a video is granted without a real ad and offers lookups by
// scene path. Tests change the state through PlayerLocalData and the managers, open a panel with
// mgr, let time pass with Run, tap, and then read both the balances and what the screen shows.
class RewardPanels : public uitest::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // A granted video answers through this queue, so it has to be up before a test taps a
        // video button.
        Loom::Initialize();
        // Videos are granted at once, as with --ads off; the answer still arrives through the
        // main-thread queue a frame later, like a network's.
        ads = GameObject::Create("SDKManager")->AddComponent<VintrelTools::AdController>();
        VintrelTools::AdController::SetInstance(ads);
        VintrelTools::AdController::adsOff = true;
    }
    void TearDown() override {
        // These hooks are static and would carry over into the next test in the same process, so
        // they are put back before the base fixture comes down.
        RewardedVideo::show = nullptr;
        VintrelTools::AdController::adsOff = false;
        Clock::SetNowProvider(nullptr);
        MenuFixture::TearDown();
    }
    // False for a path that does not exist as well as for a hidden object. A hidden parent counts
    // too, since the whole chain above the object has to be active.
    static bool Shown(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        return g && g->activeInHierarchy();
    }
    static std::string TextOf(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<Text>() : nullptr;
        return t ? t->text() : "<none>";
    }
    static std::string SpriteOf(const std::string& path) {
        GameObject* g = UIScript::Find(path);
        auto* i = g ? g->GetComponent<Image>() : nullptr;
        return i ? i->spriteName() : "<none>";
    }
    VintrelTools::AdController* ads = nullptr;
};

// The prefixes end with a slash, so a test appends the child's path directly.
const std::string kDaily = "UIManager/DailyPanel/frame/";
const std::string kTask = "UIManager/TaskPanel/frame/";
const std::string kRank = "UIManager/RankPanel/frame/";
const std::string kChal = "UIManager/ChallengePanel/frame/";

}  // namespace

// --- daily reward box -------------------------------------------------------------------------

TEST_F(RewardPanels, TheDailyBoxPaysOnceWhicheverWayItIsTaken) {
    PlayerLocalData::SetDailyTime(DateTime());  // due
    const int coins = PlayerLocalData::Coin();
    mgr->ShowPanel(UIType::DAILY, true);
    EXPECT_FALSE(Shown(kDaily + "videoBtn"));  // the options come a second after the box
    Run(1.1);
    ASSERT_TRUE(Shown(kDaily + "videoBtn"));
    EXPECT_EQ(TextOf(kDaily + "coinText"), "+200");

    // The option without a video pays the plain 200, against the 400 that the video pays in the
    // next test.
    Tap(kDaily + "cancelText");
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 200);
    EXPECT_FALSE(PlayerLocalData::CanShowDaily());
    // The video button during the box animation pays nothing more.
    mgr->GetPanel<DailyPanel>(UIType::DAILY)->VideoBtnClic();
    // Gives a queued answer time to arrive, so that a second payment would show in the check
    // below.
    Run(0.1);
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 200);
    // Together with the 0.1 s above, 2.7 s have passed since the tap, which is enough for the box
    // animation to end and the panel to close.
    Run(2.6);
    EXPECT_FALSE(mgr->IsActive(UIType::DAILY));  // closed itself

    // Opened again the same day: neither option pays.
    mgr->ShowPanel(UIType::DAILY, true);
    // A reopened box also holds its options back for a second, so the wait is needed again before
    // the taps can land.
    Run(1.1);
    Tap(kDaily + "cancelText");
    Tap(kDaily + "videoBtn");
    Run(0.2);
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 200);
}

// The first half watches the video normally. The second changes the taken time between the tap and
// the answer, which shows that the right to the reward is checked when the answer arrives and not
// when the button is pressed.
TEST_F(RewardPanels, TheDailyVideoPays400AndCountsAVideoTaskUnlessTheBoxWasTakenMeanwhile) {
    PlayerLocalData::SetDailyTime(DateTime());
    TaskManager* tm = TaskManager::Instance();
    // Reads the list anew at each call, so the same lambda serves before and after the video. It
    // returns -1 when the day's tasks hold no video task, and the progress check below is then
    // skipped.
    auto videoProgress = [tm] {
        for (auto& t : tm->DailyTaskList())
            if (t.taskType == TaskType::VIDEO) return t.completeValue;
        return -1;
    };
    const int before = videoProgress();
    const int coins = PlayerLocalData::Coin();
    mgr->ShowPanel(UIType::DAILY, true);
    Run(1.1);
    Tap(kDaily + "videoBtn");
    Run(0.1);
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 400);
    EXPECT_FALSE(PlayerLocalData::CanShowDaily());
    if (before >= 0) {
        EXPECT_EQ(videoProgress(), before + 1);
    }
    // At 1.1 s after the tap the opening animation is playing; the further 1.6 s bring it to 2.7
    // s, when the panel has closed, as with the plain option.
    Run(1.0);
    EXPECT_EQ(mgr->GetPanel<DailyPanel>(UIType::DAILY)->boxAnim, "box_open");
    Run(1.6);
    EXPECT_FALSE(mgr->IsActive(UIType::DAILY));

    // A video whose answer arrives after the box was taken elsewhere pays nothing.
    PlayerLocalData::SetDailyTime(DateTime());
    mgr->ShowPanel(UIType::DAILY, true);
    Run(1.1);
    engine::ui::UIScript::Click(kDaily + "videoBtn");  // the answer is queued, not yet run
    // No frame has run since the click, so this stamp gets in ahead of the queued answer. The
    // total must then stay at the 400 paid in the first half.
    PlayerLocalData::SetDailyTime(Clock::Now());
    Run(0.2);
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 400);
}

// A video network that never answers (a skipped video-network ad calls back nothing) must not
// leave the box dead: both options stay usable, and the box still pays only once.
TEST_F(RewardPanels, ASkippedDailyVideoLeavesBothOptionsAndTheBoxStillPaysOnce) {
    std::vector<std::function<void(bool)>> answers;
    // With this hook the test holds the answers itself: each request adds its callback to the list
    // and nothing is answered until the test calls it.
    RewardedVideo::show = [&](const std::string&, const std::string&,
                              std::function<void(bool)> answer) { answers.push_back(answer); };
    PlayerLocalData::SetDailyTime(DateTime());
    const int coins = PlayerLocalData::Coin();
    mgr->ShowPanel(UIType::DAILY, true);
    Run(1.1);
    Tap(kDaily + "videoBtn");
    Run(0.2);
    Tap(kDaily + "videoBtn");  // trying again asks again
    EXPECT_EQ(answers.size(), 2u);
    // An unanswered request neither pays nor uses up the box, which is why the plain option below
    // can still pay its 200.
    EXPECT_EQ(PlayerLocalData::Coin(), coins);
    Tap(kDaily + "cancelText");
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 200);
    // The first video does finish after all: the day's box is paid already.
    answers.front()(true);
    // Both requests now report a watched video. Had either been paid, the total would be 400
    // higher, so the unchanged +200 covers the late answer and the repeated one.
    answers.back()(true);
    Run(0.2);
    EXPECT_EQ(PlayerLocalData::Coin(), coins + 200);
    // The ledger's entry is named after the day, so whichever option pays first closes the box for
    // the others on that date.
    EXPECT_TRUE(Ledger::IsPaid(Ledger::DailyBoxId(Clock::Now())));
    // The hook refers to the local list of answers and must be gone before that list is.
    RewardedVideo::show = nullptr;
}

// The main view's coin video pays its 80 coins with a flight into the coin counter.
TEST_F(RewardPanels, TheMainViewsCoinVideoFliesItsCoinsToTheCounter) {
    std::vector<GameObject*> flights;
    // Takes the place of the real flight and keeps only its target, so the test can tell how many
    // flights began and where they were headed.
    MenuLinks::collectCoins = [&](GameObject*, const engine::Vec3&, const engine::Vec3&,
                                  GameObject* target) { flights.push_back(target); };
    MainView* v = ShowMain();
    ASSERT_NE(v, nullptr);
    const int coins = PlayerLocalData::Coin();
    Tap("UIManager/MainView/frame/buttom/btnCoinVideo");
    Run(0.2);
    // The amount comes from the view's own constant, so this check follows it if the reward
    // changes.
    EXPECT_EQ(PlayerLocalData::Coin(), coins + MainView::videoCoin);
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0], v->coinObj.Get());
    // The lambda holds a reference to the local flights list, so it must not outlive this test.
    MenuLinks::collectCoins = nullptr;
}

// --- task screen ------------------------------------------------------------------------------

TEST_F(RewardPanels, AClaimPaysOnceAndTheRowShowsItsMark) {
    TaskManager* tm = TaskManager::Instance();
    ASSERT_FALSE(tm->DailyTaskList().empty());
    // Reach the target of the first daily task.
    TaskData& first = tm->DailyTaskList().front();
    // The id is copied because the later checks look the task up by id, in the live list and in
    // the stored one, and not through this reference.
    const int32_t id = first.id;
    // Adding the full target reaches it whatever progress the task already had. With a target of 3
    // and 1 already done, the value goes to 4, which is still claimable.
    tm->AddCompValueByType(first.taskType, first.taskNum);
    const int coins = PlayerLocalData::Coin(), power = PlayerLocalData::Power();

    mgr->ShowPanel(UIType::TASK, true);
    Run(0.5);
    auto* panel = mgr->GetPanel<TaskPanel>(UIType::TASK);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->curType, 1);  // opens on the daily tab
    EXPECT_TRUE(Shown(kTask + "tabs/dailyBtn/red"));
    EXPECT_EQ(SpriteOf(kTask + "tabs/dailyBtn"), "tab_on");
    // The sorted list puts the claimable row first (nothing is claimed yet).
    GameObject* content = UIScript::Find(kTask + "scrollView/viewport/content");
    ASSERT_NE(content, nullptr);
    // The rows are read by index below, so an empty list has to stop the test here.
    ASSERT_GT(content->childCount(), 0u);
    auto* row = content->GetChild(0)->GetComponent<TaskItem>();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->curData.id, id);
    EXPECT_EQ(row->getBtn->spriteName(), "btn_green");

    // The row's name is taken from the object itself, so the path does not depend on how the panel
    // names its rows.
    const std::string rowPath =
        kTask + "scrollView/viewport/content/" + content->GetChild(0)->name();
    Tap(rowPath + "/getBtn");
    // Looked up afresh after the claim, so the count read is the manager's current one.
    const TaskData* live = tm->FindTask(id);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->completeCount, 1);
    // The first task may pay in power or in coins, so the check goes to the balance that its
    // reward type names.
    if (live->rewardType == RewardType::POWER) {
        EXPECT_EQ(PlayerLocalData::Power(), power + live->rewardNum);
    } else {
        EXPECT_EQ(PlayerLocalData::Coin(), coins + live->rewardNum);
    }
    // A claimed daily task swaps its button for the mark, and with that claim the tab's red dot
    // goes out too.
    EXPECT_FALSE(row->getBtn->gameObject()->activeSelf());
    EXPECT_TRUE(row->compeletIcon->activeSelf());
    EXPECT_FALSE(Shown(kTask + "tabs/dailyBtn/red"));
    // The claim is stored: a fresh manager reads it back.
    std::vector<TaskData> daily, ach;
    TaskManager::LoadTasks(daily, ach);
    // Stays false both when the task is missing from the stored list and when its claim was not
    // saved.
    bool found = false;
    for (auto& t : daily)
        if (t.id == id) found = (t.completeCount == 1);
    EXPECT_TRUE(found);
    // A row short of its target only taps.
    row->InitData(tm->DailyTaskList().back(), 0);
    const size_t taps = sounds.Count("tap");
    const int coinsAfter = PlayerLocalData::Coin();
    // Progress is added by task type, so the last task may have reached its target along with the
    // first. A click would then be a claim, and the check is left out.
    if (row->curData.completeValue < row->curData.taskNum) {
        row->BtnGetClick();
        EXPECT_EQ(sounds.Count("tap"), taps + 1);
        EXPECT_EQ(PlayerLocalData::Coin(), coinsAfter);
    }
}

// Unlike a daily task, an achievement can be claimed again: progress is kept and the target rises
// by the first target each time. With a first target of 10, the three claims leave the row at
// 10/20, 20/30 and 30/40.
TEST_F(RewardPanels, AnAchievementKeepsItsButtonAndItsTargetGrowsByTheFirstTarget) {
    TaskManager* tm = TaskManager::Instance();
    ASSERT_FALSE(tm->AchiveTaskList().empty());
    mgr->ShowPanel(UIType::TASK, true);
    Run(0.5);
    // The screen opens on the daily tab, so the achievements have to be chosen before the rows are
    // read.
    Tap(kTask + "tabs/achiveBtn");
    auto* panel = mgr->GetPanel<TaskPanel>(UIType::TASK);
    EXPECT_EQ(panel->curType, 0);
    EXPECT_EQ(SpriteOf(kTask + "tabs/achiveBtn"), "tab_on");
    GameObject* content = UIScript::Find(kTask + "scrollView/viewport/content");
    auto* row = content->GetChild(0)->GetComponent<TaskItem>();
    const int32_t id = row->curData.id;
    const int32_t t0 = row->curData.taskNum;
    for (int claim = 1; claim <= 3; ++claim) {
        SCOPED_TRACE("claim " + std::to_string(claim));
        const TaskData* live = tm->FindTask(id);
        // Only the missing part is added, because a claim does not reset the progress. With a
        // first target of 10, the second round adds 20 - 10 = 10.
        tm->AddCompValueByType(live->taskType, live->taskNum - live->completeValue);
        // The progress was changed behind the panel's back, so the row is filled again before its
        // button is tapped.
        row->InitData(*tm->FindTask(id), 0);
        Tap(kTask + "scrollView/viewport/content/" + content->GetChild(0)->name() + "/getBtn");
        EXPECT_EQ(tm->FindTask(id)->taskNum, t0 * (claim + 1));
        EXPECT_TRUE(row->getBtn->gameObject()->activeSelf());
        EXPECT_EQ(TextOf(kTask + "scrollView/viewport/content/" + content->GetChild(0)->name() +
                         "/progressBg/progressText"),
                  std::to_string(t0 * claim) + "/" + std::to_string(t0 * (claim + 1)));
    }
}

// --- leaderboard ------------------------------------------------------------------------------

TEST_F(RewardPanels, TheBoardStepsThroughTheSongsLevelsAndShowsTheSignInPrompt) {
    // Three levels are the smallest count for which the table test below shows the last two
    // trading places.
    SongDataPtr song = FindSong([](const SongData& s) {
        return DataManager::Instance()->GetLevelListBySongID(s.SongID).size() >= 3;
    });
    ASSERT_NE(song, nullptr);
    const auto levels = DataManager::Instance()->GetLevelListBySongID(song->SongID);
    const int n = int(levels.size());
    auto* p = dynamic_cast<RankPanel*>(ShowSongPanel(UIType::RANK, true, song));
    ASSERT_NE(p, nullptr);
    Run(0.5);
    EXPECT_EQ(TextOf(kRank + "modeBar/modeText"), "Endless");
    EXPECT_EQ(TextOf(kRank + "songBar/songNameText"), song->SongName);
    EXPECT_TRUE(Shown(kRank + "facebookNode"));  // not signed in
    EXPECT_FALSE(Shown(kRank + "myRankNode"));
    // Rows: medals on the first three, numbers below, scores highest first with separators.
    GameObject* content = UIScript::Find(kRank + "scrollView/viewport/content");
    // The row at index 3 is read below as the fourth place, the first one with a number instead of
    // a medal.
    ASSERT_GE(content->childCount(), 4u);
    auto* r0 = content->GetChild(0)->GetComponent<RankItem>();
    auto* r3 = content->GetChild(3)->GetComponent<RankItem>();
    EXPECT_TRUE(r0->imRank->gameObject()->activeSelf());
    EXPECT_EQ(r0->imRank->spriteName(), "icon_medal_1");
    EXPECT_FALSE(r3->imRank->gameObject()->activeSelf());
    EXPECT_EQ(r3->textRank->text(), "4");
    const auto& board = RankManager::Instance()->RankDataList();
    EXPECT_EQ(r0->textScore->text(), RankPanel::Points(board[0].score));
    EXPECT_GE(board[0].score, 35000);  // the endless range
    // The check on the first row uses the same formatter on both sides, so these fixed strings pin
    // the format itself, with and without a separator.
    EXPECT_EQ(RankPanel::Points(1234567), "1,234,567 pts");
    EXPECT_EQ(RankPanel::Points(950), "950 pts");

    // Right through every step: the last two levels trade places.
    std::vector<std::string> seen;
    // Makes n taps although there are n - 1 steps after the first. With three levels the taps show
    // levels 2, 1 and 1 again, counted from zero, the last tap being the one past the end.
    for (int k = 1; k < n + 1; ++k) {
        Tap(kRank + "modeBar/btnRight");
        seen.push_back(p->curSong->Difficulty);
    }
    EXPECT_EQ(p->curRankType, n - 1);
    EXPECT_FALSE(p->btnRight->interactable());
    std::vector<std::string> want;
    for (int k = 1; k < n; ++k)
        want.push_back(levels[size_t(RankPanel::LevelIndexOfStep(k, n))]->Difficulty);
    want.push_back(want.back());  // a tap past the end changes nothing
    EXPECT_EQ(seen, want);
    EXPECT_EQ(TextOf(kRank + "modeBar/modeText").empty(), false);
    // Again one tap more than the way back needs, so the left end has to hold as well.
    for (int k = 0; k < n; ++k) Tap(kRank + "modeBar/btnLeft");
    EXPECT_EQ(p->curRankType, 0);
    EXPECT_FALSE(p->btnLeft->interactable());
    EXPECT_TRUE(p->btnRight->interactable());
    EXPECT_EQ(p->curSong, levels[size_t(RankPanel::LevelIndexOfStep(0, n))]);
}

// The board's sign-in prompt is the title screen's sign-in: without the social service it says
// "Login failed!" and pays nothing, like the title and the settings.
TEST_F(RewardPanels, TheBoardsSignInFailsAloudAndPaysNothingWithoutTheSocialService) {
    SongDataPtr song = FindSong([](const SongData&) { return true; });
    ASSERT_NE(song, nullptr);
    ShowSongPanel(UIType::RANK, true, song);
    Run(0.5);
    const int coins = PlayerLocalData::Coin();
    ASSERT_TRUE(Shown(kRank + "facebookNode"));
    Tap(kRank + "facebookNode");
    auto* tip = mgr->GetPanel<TipPanel>(UIType::TIP);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->gameObject()->activeSelf());
    // Compared with the title screen's own constant, so the two sign-ins cannot drift apart in
    // what they say.
    EXPECT_EQ(tip->tipText->text(), LoginPanel::loginFailedTip);
    EXPECT_EQ(PlayerLocalData::Coin(), coins);
    EXPECT_TRUE(Shown(kRank + "facebookNode"));
}

// Steps and levels count from zero. With four levels the steps give 0, 1, 3, 2; with a single
// level there is nothing to swap and the step gives 0.
TEST_F(RewardPanels, TheMapOfStepsToLevelsSwapsTheLastTwo) {
    struct Case {
        int n;
        std::vector<int> levels;
    } cases[] = {{1, {0}}, {3, {0, 2, 1}}, {4, {0, 1, 3, 2}}};
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int k = 0; k < c.n; ++k) got.push_back(RankPanel::LevelIndexOfStep(k, c.n));
        EXPECT_EQ(got, c.levels) << c.n << " levels";
    }
}

// --- daily challenge --------------------------------------------------------------------------

TEST_F(RewardPanels, TheChallengeTakesATicketToTheSongPreparation) {
    // The main view is opened first so that the check for it being hidden after Play means
    // something.
    ShowMain();
    mgr->ShowPanel(UIType::CHALLENGE, true);
    Run(0.5);
    auto* p = mgr->GetPanel<ChanllengePanel>(UIType::CHALLENGE);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->curSong, nullptr);
    EXPECT_EQ(TextOf(kChal + "song/curSongNameText"), p->curSong->SongName);
    EXPECT_EQ(TextOf(kChal + "mode/gradeText"), "Normal");
    EXPECT_EQ(TextOf(kChal + "achieve/achieveText"), "Got 3 stars (1/2)");
    // The steps are named from 1 to 5 and the award is asked for with the same number, hence i + 1
    // in both places.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TextOf(kChal + "ladder/step" + std::to_string(i + 1) + "/badge/dayValueText"),
                  "x" + std::to_string(ChallengeManager::GetTodayAwardValue(i + 1)));
    const int tickets = PlayerLocalData::Ticket();
    ASSERT_GE(tickets, 1);  // the day's free ticket
    EXPECT_EQ(TextOf(kChal + "top/tickText"), std::to_string(tickets));

    Tap(kChal + "btnPlay");
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], p->curSong);  // the normal level while it lacks three stars
    EXPECT_FALSE(mgr->IsActive(UIType::CHALLENGE));
    EXPECT_FALSE(mgr->IsActive(UIType::MAIN));
    EXPECT_TRUE(mgr->IsActive(UIType::DOWNLOAD));
    EXPECT_EQ(PlayerLocalData::Ticket(), tickets);  // taken when the run starts

    // With three stars the endless level is played, and the achievement can be claimed once.
    mgr->HidePanel(UIType::DOWNLOAD, false);
    // The stars are set on the panel's own song while it is closed; opening it again is what makes
    // it choose the endless level and offer the achievement.
    p->curSong->SetLevelStar(3);
    mgr->ShowPanel(UIType::CHALLENGE, true);
    Run(0.5);
    EXPECT_EQ(TextOf(kChal + "mode/gradeText"), "Endless");
    EXPECT_EQ(SpriteOf(kChal + "achieve/btnGet"), "btn_yellow");
    const int notes = PlayerLocalData::Note();
    Tap(kChal + "achieve/btnGet");
    // The second tap must add nothing: one ticket and one note are expected for the pair.
    Tap(kChal + "achieve/btnGet");
    // Still counted from the first reading, because the earlier Play tap took no ticket.
    EXPECT_EQ(PlayerLocalData::Ticket(), tickets + 1);
    EXPECT_EQ(PlayerLocalData::Note(), notes + 1);
    EXPECT_EQ(TextOf(kChal + "achieve/achieveText"), "Got 3 crowns(2/2)");
    Tap(kChal + "btnPlay");
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[1], p->EndlessLevel());
}

TEST_F(RewardPanels, WithoutATicketAVideoGivesOne) {
    mgr->ShowPanel(UIType::CHALLENGE, true);
    Run(0.5);
    // Emptied after the panel has opened, so Play has to go by the balance at the moment of the
    // tap.
    PlayerLocalData::SetTicket(0);
    Tap(kChal + "btnPlay");
    // Without a ticket no song is prepared and the panel stays, with the video offer on top.
    EXPECT_TRUE(prepared.empty());
    EXPECT_TRUE(Shown(kChal + "videoTouch"));
    EXPECT_TRUE(mgr->IsActive(UIType::CHALLENGE));
    Tap(kChal + "videoTouch/btnVideo");
    // The grant comes through the queue, so the ticket and its label are checked after some
    // frames.
    Run(0.1);
    EXPECT_EQ(PlayerLocalData::Ticket(), 1);
    EXPECT_EQ(TextOf(kChal + "top/tickText"), "1");
    EXPECT_FALSE(Shown(kChal + "videoTouch"));
}

TEST_F(RewardPanels, TheStreakMarkerStandsAtTheStartUntilTheFirstDayIsDone) {
    mgr->ShowPanel(UIType::CHALLENGE, true);
    Run(0.3);
    auto* p = mgr->GetPanel<ChanllengePanel>(UIType::CHALLENGE);
    ChallengeManager::AddAcieveHaveCompleteDays(0);
    ChallengeManager::AddAcieveHaveCompleteDays(1);
    // The two refreshes below differ in this flag alone, so what changes on the ladder between
    // them comes from the day being done.
    ChallengeManager::SaveAcieveHaveComplete(false);
    p->RefreshUI();
    EXPECT_TRUE(Shown(kChal + "ladder/step1/badge"));
    EXPECT_TRUE(Shown(kChal + "ladder/step1/gray"));
    // While the day is open the marker has a fixed place of its own; once done, it is placed
    // relative to the first step instead.
    EXPECT_EQ(p->signIcon->transform().localPosition(), engine::Vec3(-277.0f, 146.0f, 0.0f));
    ChallengeManager::SaveAcieveHaveComplete(true);
    p->RefreshUI();
    EXPECT_FALSE(Shown(kChal + "ladder/step1/badge"));
    EXPECT_FALSE(Shown(kChal + "ladder/step1/gray"));
    const engine::Vec3 step1 = UIScript::Find(kChal + "ladder/step1")->transform().localPosition();
    EXPECT_FLOAT_EQ(p->signIcon->transform().localPosition().x, step1.x + 2.0f);
    EXPECT_GT(p->signIcon->transform().localPosition().y, step1.y);
    // Finishing the first day clears the gray of that step and leaves the next one gray.
    EXPECT_TRUE(Shown(kChal + "ladder/step2/gray"));
}
