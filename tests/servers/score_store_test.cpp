// The world boards' store on SQLite and PostgreSQL, in process: ranks by score and then by who
// reached it first, each account's best only, the asked player's place and neighbours; the queue's
// leases (a verifier that lost its lease changes nothing, an item nobody finishes is refused in
// the end). And the verifier's child process: a verifier that crashes, hangs or spins is stopped
// and refuses that one submission.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/game_server/score_store.h"
#include "app/game_server/storage.h"
#include "app/game_server/verifier.h"
#include "servers/postgres_support.h"
#include "servers/server_support.h"

namespace {

using namespace servers_test;
using namespace tavorix::gameserver;

class ScoreStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string db;
        if (GetParam() == "postgresql") {
            pg_ = std::make_unique<PostgresProcess>();
            if (!pg_->Running()) GTEST_SKIP() << pg_->Error();
            db = pg_->Url();
        }
        accounts_ = OpenStorage(db, tmp_.Path(), 2);
        scores_ = OpenScoreStore(db, tmp_.Path(), 2);
    }
    std::string Account(const std::string& name) {
        return accounts_->Login("openid", name, name);
    }
    // Submits a run, has it taken and judged.
    void Judged(const std::string& user, const std::string& run, int level, int score,
                bool listed = true) {
        std::string state;
        ASSERT_TRUE(scores_->Submit({user, run, std::string(64, 'a'), "packed", "10.0.0.1",
                                     {level, score, 3, 0}},
                                    state));
        auto item = scores_->Take(60);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->sub.runId, run);
        EXPECT_EQ(item->sub.claim.score, score);
        ASSERT_TRUE(scores_->Finish(item->id, item->attempt,
                                    {listed, listed ? "listed" : "mismatch", ""}));
    }

    TempDir tmp_;
    std::unique_ptr<PostgresProcess> pg_;
    std::unique_ptr<Storage> accounts_;
    std::unique_ptr<ScoreStore> scores_;
};

TEST_P(ScoreStoreTest, TheBoardRanksBestScoresFirstComeFirstAndShowsThePlayersPlace) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(Account("p" + std::to_string(i)));
    // p0..p29 score 1000 + 10 * (i % 15): pairs of equal scores, the earlier run ahead.
    for (int i = 0; i < 30; ++i) Judged(ids[i], "r", 1001, 1000 + 10 * (i % 15));
    Judged(ids[3], "lower", 1001, 500);       // a worse run keeps the best
    Judged(ids[4], "better", 1001, 5000);     // a better one replaces it
    Judged(ids[5], "forged", 1001, 9000, false);  // refused: never listed
    Judged(ids[6], "other", 2001, 7000);      // another level's board

    const Board b = scores_->Read(1001, 10, ids[20], 2);
    EXPECT_EQ(b.players, 30);
    ASSERT_EQ(b.rows.size(), 10u);
    EXPECT_EQ(b.rows[0].score, 5000);
    EXPECT_EQ(b.rows[0].name, "p4");
    // 1140 twice: p14 (earlier) before p29.
    EXPECT_EQ(b.rows[1].name, "p14");
    EXPECT_EQ(b.rows[2].name, "p29");
    for (size_t i = 0; i < b.rows.size(); ++i) {
        EXPECT_EQ(b.rows[i].rank, int64_t(i + 1));
        if (i) {
            EXPECT_GE(b.rows[i - 1].score, b.rows[i].score);
        }
    }
    // p20 has 1050, as p5 (earlier): ranks 20 (p5) and 21 (p20); neighbours two each side.
    ASSERT_TRUE(b.own);
    EXPECT_EQ(b.own->name, "p20");
    EXPECT_EQ(b.own->rank, 21);
    EXPECT_TRUE(b.own->me);
    ASSERT_EQ(b.around.size(), 5u);
    // Ranks 19 to 23: 1060 (p6 ran before p21), 1050 (p5 before p20), 1040 (p19 alone: p4
    // moved up), 1030 (p3 before p18; its lower run changed nothing).
    const char* names[] = {"p21", "p5", "p20", "p19", "p3"};
    for (size_t i = 0; i < b.around.size(); ++i) {
        EXPECT_EQ(b.around[i].rank, int64_t(19 + i));
        EXPECT_EQ(b.around[i].name, names[i]) << i;
    }
    EXPECT_EQ(b.around[4].score, 1030);

    // p17 (1020, a band below p4's old 1040): 25 ahead, p4 counted once, in its new band.
    const Board low = scores_->Read(1001, 1, ids[17], 0);
    ASSERT_TRUE(low.own);
    EXPECT_EQ(low.own->rank, 26);

    // The top of the board, one from the bottom, and a player without a score there.
    const Board top = scores_->Read(1001, 3, ids[4], 2);
    ASSERT_TRUE(top.own);
    EXPECT_EQ(top.own->rank, 1);
    EXPECT_EQ(top.around.size(), 3u);
    EXPECT_FALSE(scores_->Read(2001, 100, ids[5], 2).own);
    EXPECT_EQ(scores_->Read(2001, 100, "", 2).rows.size(), 1u);
}

TEST_P(ScoreStoreTest, ALostLeaseChangesNothingAndAnItemNobodyFinishesIsRefused) {
    const std::string ann = Account("ann");
    std::string state;
    ASSERT_TRUE(scores_->Submit({ann, "r1", std::string(64, 'a'), "p", "::1", {1001, 10, 1, 0}},
                                state));
    EXPECT_FALSE(scores_->Submit({ann, "r1", std::string(64, 'b'), "q", "::1", {1001, 99, 3, 0}},
                                 state));
    EXPECT_EQ(state, "queued");
    // Taken with a lease that is already over (the verifier died): the next one gets it.
    auto first = scores_->Take(-5);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sub.claim.score, 10) << "the first submission of a run stands";
    auto second = scores_->Take(60);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->attempt, first->attempt + 1);
    EXPECT_FALSE(scores_->Take(60)) << "a held lease is not handed out";
    EXPECT_FALSE(scores_->Finish(first->id, first->attempt, {true, "listed", ""}));
    EXPECT_EQ(scores_->StateOf(ann, "r1")->first, "taken");
    EXPECT_TRUE(scores_->Finish(second->id, second->attempt, {false, "mismatch", "x"}));
    EXPECT_EQ(scores_->StateOf(ann, "r1"), std::make_pair(std::string("refused"),
                                                          std::string("mismatch")));
    EXPECT_TRUE(scores_->Read(1001, 100, "", 0).rows.empty());

    // Three verifiers died on it: refused, not handed out a fourth time.
    ASSERT_TRUE(scores_->Submit({ann, "r2", std::string(64, 'a'), "p", "::1", {1001, 10, 1, 0}},
                                state));
    for (int i = 0; i < ScoreStore::kMaxAttempts; ++i) ASSERT_TRUE(scores_->Take(-5));
    EXPECT_FALSE(scores_->Take(60));
    EXPECT_EQ(scores_->StateOf(ann, "r2")->second, "verifier-lost");
    EXPECT_EQ(scores_->QueueLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScoreStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(VerifierChild, ACrashingHangingOrSpinningVerifierRefusesThatSubmissionOnly) {
    TempDir tmp;
    struct Case {
        const char* name;
        const char* script;
        std::string code;
    };
    const Case cases[] = {
        {"answers", "echo '{\"verdict\":\"listed\",\"code\":\"listed\"}'", "listed"},
        {"refuses", "echo '{\"verdict\":\"refused\",\"code\":\"mismatch\"}'; exit 1", "mismatch"},
        {"crashes", "kill -SEGV $$", "crashed"},
        {"prints nonsense", "echo 'all good'", "crashed"},
        {"claims a code of its own", "echo '{\"code\":\"listed\\\\nx\"}'; exit 0", "crashed"},
        {"hangs", "exec sleep 30", "timeout"},
        {"spins", "while :; do :; done", "timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tool = tmp.Path() / "tool.sh";
        WriteFile(tool, std::string("#!/bin/sh\n") + c.script + "\n");
        fs::permissions(tool, fs::perms::owner_all);
        VerifierOptions o;
        o.tool = tool;
        o.content = tmp.Path();
        o.workDir = tmp.Path();
        o.cpuSeconds = 1;
        o.wallSeconds = 3;
        const ChildVerdict v = RunVerifierChild(o, {}, "{}");
        EXPECT_EQ(v.verdict.code, c.code) << v.verdict.detail;
        EXPECT_EQ(v.verdict.listed, c.code == "listed");
        EXPECT_LT(v.seconds, 10.0);
    }
    // Nothing is left behind of the children's folders.
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        EXPECT_EQ(e.path().filename().string().rfind("tavorix-verify-", 0), std::string::npos);
}

}  // namespace
