// The player's own music in the menus: the "My music" tab follows its imports (a file waiting, a
// song added, a file refused), the import screen says what became of each file, an own song
// plays without energy, shows its best runs, and leaves the list with its levels only after a
// question.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gameplay/run_support.h"
#include "music/music_support.h"
#include "music/own_board.h"
#include "music/own_music_service.h"
#include "ui/game_over_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/menu_test_support.h"
#include "ui/my_music_panel.h"
#include "ui/song_item.h"

namespace music::testing {
namespace {
namespace fs = std::filesystem;
using engine::ui::UIScript;
using tavorix::MyMusicPanel;
using tavorix::SongDataPtr;
using tavorix::SongItem;

const std::string kMain = "UIManager/MainView/frame/";
const std::string kPanel = "UIManager/MyMusicPanel/frame/";

class OwnMusicMenus : public uitest::MenuFixture {
protected:
    void TearDown() override {
        OwnMusicService::Instance().Stop();
        MenuFixture::TearDown();
    }
    std::string MakeWav(const std::string& name, double bpm, uint32_t seed) {
        const MadeSong s = MakeSong(bpm, 30, 44100, seed);
        WriteWav(files.path() + "/" + name, s.mono, 44100, 2);
        return files.path() + "/" + name;
    }
    // Frames, as the game's loop runs them, until the worker has nothing left.
    bool Settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        OwnMusicService& own = OwnMusicService::Instance();
        for (;;) {
            own.Update();
            Run(1.0 / 60);
            if (!own.Busy()) break;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Run(0.1);
        return true;
    }
    SongItem* ItemOf(tavorix::MainView* main, const SongDataPtr& song) {
        for (SongItem* i : main->songListView->Items())
            if (i->curSong == song && i->gameObject()->activeInHierarchy()) return i;
        return nullptr;
    }
    static std::string TextOf(const std::string& path) {
        engine::GameObject* g = UIScript::Find(path);
        auto* t = g ? g->GetComponent<engine::ui::Text>() : nullptr;
        return t ? t->text() : "(no text at " + path + ")";
    }
    tavorix::testing::ScratchDir files;
};

TEST_F(OwnMusicMenus, ThreadedTheTabFollowsItsImportsAndASongIsRemovedOnlyAfterAQuestion) {
    OwnMusicService& own = OwnMusicService::Instance();
    const std::string wav = MakeWav("groove.wav", 124, 1);
    // A file queued while no worker runs stays waiting: its row says so.
    own.Start(dataDir(), false);
    own.Stop();
    own.Enqueue(wav);
    tavorix::MainView* main = ShowMain();
    Tap(kMain + "tabs/tabMine");
    Run(0.8);
    ASSERT_EQ(main->curSongType, tavorix::MainView::myMusicTab);
    std::vector<SongDataPtr> rows = main->songListView->songList;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->ownImportRow);
    EXPECT_EQ(rows[1]->importJob, 0);
    EXPECT_EQ(rows[1]->SongName, "groove");
    SongItem* waiting = ItemOf(main, rows[1]);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->textSinger->text(), "Waiting to be analysed");
    EXPECT_FALSE(waiting->btnPlay->activeSelf());
    EXPECT_FALSE(waiting->rankBtn->activeSelf());

    // The import row opens the import screen.
    SongItem* head = ItemOf(main, rows[0]);
    ASSERT_TRUE(head);
    Tap(head->btnPlay->Path());
    ASSERT_TRUE(mgr->IsActive(tavorix::UIType::MYMUSIC));
    EXPECT_EQ(TextOf(kPanel + "importNode/summary"), "0 songs added · 1 to go");
    Tap(kPanel + "btnClose");
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::MYMUSIC));

    // With the worker running the file becomes a song; a file that is no audio is refused.
    own.Start(dataDir(), false);
    own.Enqueue(wav);
    std::ofstream(files.path() + "/notes.txt") << "not a song";
    own.Enqueue(files.path() + "/notes.txt");
    ASSERT_TRUE(Settle());
    rows = main->songListView->songList;
    ASSERT_EQ(rows.size(), 2u) << "the tab did not follow the import";
    const SongDataPtr song = rows[1];
    ASSERT_TRUE(song->isOwnSong);
    EXPECT_EQ(song->SongName, "groove");
    EXPECT_EQ(song->Difficulty, "normal");
    SongItem* item = ItemOf(main, song);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->textSinger->text(), song->Artist.empty() ? "Unknown artist" : song->Artist);
    EXPECT_TRUE(item->textSinger->gameObject()->activeSelf());
    EXPECT_NE(item->cover(), nullptr);
    EXPECT_NE(item->songPic->spriteName(), SongItem::deSongPic) << "the song's own cover";
    EXPECT_FALSE(item->favBtn->activeSelf());
    EXPECT_TRUE(item->removeBtn->activeSelf());
    EXPECT_FALSE(item->btnListenPlay->activeSelf());

    MyMusicPanel::ShowImport();
    EXPECT_EQ(TextOf(kPanel + "importNode/summary"), "1 song added · 1 skipped");
    const std::string lines = TextOf(kPanel + "importNode/lines");
    EXPECT_EQ(lines.rfind("skipped: " + files.path() + "/notes.txt: not an audio file", 0), 0u)
        << lines;
    EXPECT_NE(lines.find("added: groove (" + wav + ")"), std::string::npos) << lines;
    mgr->HidePanel(tavorix::UIType::MYMUSIC, false);

    // Without energy an own song still plays.
    tavorix::PlayerLocalData::SetPower(0);
    Tap(item->btnPlay->Path());
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], song);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::LIFESHOP));
    mgr->ShowPanel(tavorix::UIType::MAIN, false);
    Run(0.8);
    item = ItemOf(main, main->songListView->songList.at(1));
    ASSERT_TRUE(item);

    // Its board is the player's own runs.
    Tap(item->rankBtn->Path());
    ASSERT_TRUE(mgr->IsActive(tavorix::UIType::MYMUSIC));
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::RANK));
    EXPECT_EQ(TextOf(kPanel + "boardNode/rows"), "No runs yet: play the song!");
    mgr->HidePanel(tavorix::UIType::MYMUSIC, false);

    // Removing asks first; Keep keeps it.
    const std::string level = tavorix::GameConfig::songLevelPatch() + song->levelFile + ".json";
    ASSERT_TRUE(fs::exists(level));
    Tap(item->removeBtn->Path());
    ASSERT_TRUE(mgr->IsActive(tavorix::UIType::MYMUSIC));
    EXPECT_NE(TextOf(kPanel + "confirmNode/question").find("Remove \"groove\" from My music?"),
              std::string::npos);
    Tap(kPanel + "confirmNode/btnKeep");
    Run(0.5);
    EXPECT_EQ(main->songListView->songList.size(), 2u);
    EXPECT_TRUE(fs::exists(level));
    Tap(item->removeBtn->Path());
    Tap(kPanel + "confirmNode/btnRemove");
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::MYMUSIC));
    ASSERT_EQ(main->songListView->songList.size(), 1u);
    EXPECT_TRUE(main->songListView->songList[0]->ownImportRow);
    EXPECT_TRUE(tavorix::DataManager::Instance()->OwnSongList().empty());
    EXPECT_FALSE(fs::exists(level));
}

// An own song's results: the run joins the song's own board and the excerpt shows it; an own song
// named like the trial song is not the trial song; its stars stay its own, and playing it again
// costs no energy.
TEST_F(OwnMusicMenus, ThreadedAnOwnSongsResultsBookItsBestRunsAndCostNothing) {
    OwnMusicService& own = OwnMusicService::Instance();
    own.Start(dataDir(), false);
    own.Enqueue(MakeWav(std::string(tavorix::PlayerLocalData::trialSongName) + ".wav", 128, 2));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(own.Library().Songs().size(), 1u);
    SongDataPtr song;
    for (const SongDataPtr& s : tavorix::DataManager::Instance()->OwnSongList())
        if (s->Difficulty == "normal") song = s;
    ASSERT_TRUE(song);
    ASSERT_EQ(song->SongName, tavorix::PlayerLocalData::trialSongName);
    tavorix::PlayerLocalData::SetPower(0);
    const int stars = tavorix::PlayerLocalData::PlayerStar();
    ShowMain();

    int score = 30000;
    tavorix::GameOverPanel::resultSource = [&] {
        return tavorix::RunResult{.CurrentSong = song, .Score = score, .Star = 2};
    };
    auto* over =
        dynamic_cast<tavorix::GameOverPanel*>(mgr->ShowPanel(tavorix::UIType::GAMEOVER, false));
    ASSERT_TRUE(over);
    Run(0.5);
    EXPECT_EQ(over->ownPlace, 1);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::TRIAL)) << "an own song is not the trial song";
    EXPECT_EQ(tavorix::PlayerLocalData::PlayerStar(), stars) << "own songs' stars stay their own";
    EXPECT_EQ(song->LevelStar(), 2);
    const auto runs = music::OwnBoard(dataDir()).Runs(song->contentHash, "normal");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].score, 30000);
    EXPECT_EQ(runs[0].stars, 2);
    engine::GameObject* rows = over->ranking.Get();
    ASSERT_TRUE(rows);
    auto text = [&](const std::string& row, const char* child) {
        auto* t = rows->Find(row + "/" + child)->GetComponent<engine::ui::Text>();
        return t ? t->text() : std::string();
    };
    EXPECT_EQ(text("item0", "Text_name"), "This run");
    EXPECT_EQ(text("item1", "Text_score"), "30,000 pts");
    EXPECT_FALSE(rows->Find("item2")->activeSelf());

    // Again without energy: no energy shop, nothing taken.
    Tap(over->btnAgain->Path());
    Run(0.5);
    EXPECT_FALSE(mgr->IsActive(tavorix::UIType::LIFESHOP));
    EXPECT_EQ(tavorix::PlayerLocalData::Power(), 0);

    // A lower second run takes the second place.
    score = 12000;
    over = dynamic_cast<tavorix::GameOverPanel*>(mgr->ShowPanel(tavorix::UIType::GAMEOVER, false));
    Run(0.5);
    EXPECT_EQ(over->ownPlace, 2);
    EXPECT_EQ(text("item2", "Text_score"), "12,000 pts");
    tavorix::GameOverPanel::resultSource = nullptr;
}

}  // namespace
}  // namespace music::testing
