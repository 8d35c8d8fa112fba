// A downloaded level note file, through the game's own loader and the note filter that turns its
// rows into the notes that get tiles, at one of a few tempos. The loader refuses a damaged file
// with a log line; the kept notes come out in time order.
#include "data/aes_utils.h"
#include "data/data_manager.h"
#include "data/game_config.h"
#include "fuzz_support.h"
#include "gameplay/level_filter.h"

static std::string g_key;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    g_key = tavorix::GameConfig::aesKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const float tempos[] = {60.0f, 100.0f, 128.0f, 175.0f, 240.0f};
    const float bpm = tempos[size % 5];
    const std::string path = fuzzutil::WriteScratch(
        "Level/fuzz-hard.json",
        VintrelTools::AESUtils::AESEncrypt(fuzzutil::Text(data, size), g_key));
    std::vector<tavorix::NoteData> notes;
    tavorix::LevelFilter filter(notes, bpm);
    tavorix::DataManager::LoadDecryptDataFromPath(
        path, [&](const nlohmann::json& row) { filter.Filter(row); });
    return 0;
}
