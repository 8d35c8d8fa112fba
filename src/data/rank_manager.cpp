/*
 * Fills the name pool once when the manager awakes, then deals a board for one song at a time from
 * it. RandomListData must come before AddMyRank, since it clears the rows when it builds a board.
 * The player is told from generated rows by the user id, which is empty in those.
 */
#include "data/rank_manager.h"

#include <algorithm>

#include "data/game_config.h"
#include "data/utf8_text.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/resources.h"

namespace tavorix {

std::vector<std::string> RankManager::ReadNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    // With <=, the piece after the last line feed is read too; if it is empty, the blank test
    // drops it.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line of blanks would show as a nameless row.
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!blank && VintrelTools::Utils::Utf16Length(line) >= minNameLength)
            names.push_back(VintrelTools::Utils::DecodeUtf8Lossy(std::move(line)));
        start = end + 1;
    }
    return names;
}

void RankManager::OnManagerAwake() {
    if (std::optional<std::string> text = engine::Resources::LoadText(kNameResource)) {
        nameList_ = ReadNames(*text);
        if (nameList_.empty())
            engine::LogErrorF("RankManager: ", kNameResource,
                              " holds no usable name; made-up names are used");
    } else {
        engine::LogErrorF("RankManager: ", kNameResource, " not found; made-up names are used");
    }
    engine::LogInfoF("RankManager: ", nameList_.size(), " names");
}

std::string RankManager::RandomUserName() const {
    if (nameList_.empty())
        return "Player" + std::to_string(engine::Random::RangeInclusive(1000, 9999));
    return nameList_[static_cast<size_t>(engine::Random::Range(0, int(nameList_.size())))];
}

void RankManager::RandomListData(int32_t minScore, int32_t maxScore, int32_t songId) {
    // The empty test matters for song 0, which equals the initial curSongID_ before any board
    // exists.
    if (songId == curSongID_ && !rankDataList_.empty()) return;
    curSongID_ = songId;
    rankDataList_.clear();
    // One place more for the player's row.
    rankDataList_.reserve(GameConfig::deRankNum + 1);
    for (int i = 0; i < GameConfig::deRankNum; ++i) {
        RankData row;
        row.Person.avatar = "1";
        row.Person.name = RandomUserName();
        row.Person.userId = "";
        const int32_t drawn = engine::Random::Range(minScore, maxScore);
        // 15237 loses 7 and becomes 15230; -7 has the remainder -7, which turns into 3, and
        // becomes -10.
        row.score = drawn - ((drawn % 10) + 10) % 10;  // down, also below zero
        rankDataList_.push_back(std::move(row));
    }
    SortBoard();
}

void RankManager::AddMyRank(const RankData& myData) {
    // Relies on the board being sorted, so that the last row is the lowest. A tie with it leaves
    // the player out.
    if (!rankDataList_.empty() && rankDataList_.back().score >= myData.score) return;
    rankDataList_.push_back(myData);
    // The sort is stable, so the player, appended last, lands below rows of equal score.
    SortBoard();
}

int RankManager::MyRankIndex() const {
    for (size_t i = 0; i < rankDataList_.size(); ++i)
        if (rankDataList_[i].Person.userId == GameConfig::myLocalId) return int(i);
    return -1;
}

void RankManager::SortBoard() {
    // Stable, so a seed deals the same order of equal scores on every standard library.
    std::stable_sort(rankDataList_.begin(), rankDataList_.end(),
                     [](const RankData& a, const RankData& b) { return a.score > b.score; });
}

}  // namespace tavorix
