// Joins the game's parts before the program's tests, as the game does when it starts: the result
// screens read the run, the kit asks the player record, the game-over screen hands songs to the
// flow. A test that replaces a link puts it back from here (tavorix::LinkGame()).
#include <gtest/gtest.h>

#include "app/game_links.h"

namespace {

class LinkedGame : public ::testing::Environment {
public:
    void SetUp() override { tavorix::LinkGame(); }
};

const ::testing::Environment* const kLinkedGame =
    ::testing::AddGlobalTestEnvironment(new LinkedGame);

}  // namespace
