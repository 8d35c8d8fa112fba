// A downloaded song list, through the game's own loader: the plain JSON text of the input is
// encrypted as the authoring tool does, written where a download lands and read back row by
// row into song records. The loader refuses a damaged file with a log line; the records it keeps
// must be usable (names safe as file names, the level file name of each).
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "engine/paths.h"
#include "fuzz_support.h"
#include "gameplay/level_filter.h"

static std::string g_key;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    g_key = tavorix::GameConfig::aesKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzutil::WriteScratch(
        "GameData/SongList_v2.json",
        VintrelTools::AESUtils::AESEncrypt(fuzzutil::Text(data, size), g_key));
    std::vector<tavorix::SongDataPtr> songs;
    tavorix::DataManager::LoadDecryptDataFromPath(path, [&](const nlohmann::json& row) {
        if (auto song = tavorix::SongData::FromRow(row)) songs.push_back(std::move(song));
    });
    for (const auto& song : songs) {
        if (!engine::IsSafeFileName(song->SongName)) fuzzutil::Fault("unsafe song name kept");
        (void)tavorix::GetLvFileName(*song);
    }
    return 0;
}
