// The daily challenge played from its screen, headless, through the real game scene: the main
// view's challenge screen is opened, its play button tapped through the pointer, the song
// preparation takes the screen and the run of today's song begins, for one ticket.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/time.h"
#include "engine/ui/ui_script.h"
#include "gameplay/game_flow.h"
#include "gameplay/run_support.h"
#include "ui/challenge_panel.h"
#include "ui/ui_manager.h"

namespace tavorix::testing {
namespace {

using engine::ui::UIScript;

class ChallengeFlowTest : public RunTest {};

TEST_F(ChallengeFlowTest, ThePlayButtonStartsTodaysSongForOneTicket) {
    if (!TAVORIX_CONTENT_BUILT) GTEST_SKIP() << "this build makes no content";
    PlayerLocalData::SetIsFirstPlay(false);
    PlayerLocalData::SetDailyTime(Clock::Now());  // no daily box over the main view
    GameFlowOptions o;
    o.app.headless = true;
    o.app.frames = 4000;
    o.menus = true;
    int step = 0, ticketsBefore = -1, ticketsInRun = -1;
    double at = 0.0;
    SongDataPtr today, played;
    bool preparedFirst = false;
    o.everyFrame = [&] {
        const double t = engine::Time::unscaledTimeAsDouble();
        UIManager* ui = UIManager::InstanceIfExists();
        GameManager* gm = GameManager::Instance();
        if (!ui || !gm) return;
        switch (step) {
            case 0:
                if (ui->IsActive(UIType::MAIN) && t > 1.0) {
                    ui->ShowPanel(UIType::CHALLENGE, true);
                    at = t;
                    step = 1;
                }
                break;
            case 1:
                if (t - at > 0.6) {
                    today = ui->GetPanel<ChanllengePanel>(UIType::CHALLENGE)->curSong;
                    ticketsBefore = PlayerLocalData::Ticket();
                    UIScript::Click("UIManager/ChallengePanel/frame/btnPlay");
                    step = 2;
                }
                break;
            case 2:
                preparedFirst = preparedFirst || ui->IsActive(UIType::DOWNLOAD);
                if (gm->CurrentSong() && !ui->IsActive(UIType::DOWNLOAD)) {
                    played = gm->CurrentSong();
                    ticketsInRun = PlayerLocalData::Ticket();
                    step = 3;
                    engine::App::Quit();
                }
                break;
            default:
                break;
        }
    };
    GameFlow flow(o);
    EXPECT_EQ(flow.Run(), 0);
    ASSERT_EQ(step, 3) << "the challenge's run never began (step " << step << ")";
    ASSERT_NE(today, nullptr);
    EXPECT_TRUE(preparedFirst) << "the song preparation came first";
    EXPECT_EQ(played, today);
    ASSERT_GE(ticketsBefore, 1) << "the day's free ticket";
    EXPECT_EQ(ticketsInRun, ticketsBefore - 1);
}

}  // namespace
}  // namespace tavorix::testing
