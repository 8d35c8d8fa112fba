// The task file ("GameData/task") and the country file ("GameData/country") as the task
// manager and the battle manager read them at start. The first byte of the input picks the
// file, the rest is its text. A task file is refused as a whole with a TaskFileError or read
// into tasks whose ids are unique; a country file gives only countries with an id from 1 to
// 1,000,000 and a code of two or three letters; nothing else escapes.
#include <set>

#include "data/battle_manager.h"
#include "data/task_manager.h"
#include "engine/core/world.h"
#include "engine/paths.h"
#include "fuzz_support.h"

using namespace tavorix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    engine::SetResourceRoot(fuzzutil::Scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text = fuzzutil::Text(data + 1, size - 1);
    if (data[0] & 1) {
        fuzzutil::WriteScratch("GameData/country.json", text);
        engine::World::Reset();
        BattleManager* bm = BattleManager::Instance();
        for (const CountryData& c : bm->CountryDataList()) {
            if (c.id < 1 || c.id > 1'000'000) fuzzutil::Fault("a country id out of range");
            if (!BattleManager::IsCountryCode(c.code)) fuzzutil::Fault("a country code read");
        }
        engine::World::Reset();
        return 0;
    }
    fuzzutil::WriteScratch("GameData/task.json", text);
    std::vector<TaskData> daily, achievements;
    try {
        TaskManager::LoadTasks(daily, achievements);
    } catch (const TaskFileError&) {
        return 0;
    }
    std::set<int32_t> ids;
    for (const auto* list : {&daily, &achievements})
        for (const TaskData& t : *list)
            if (!ids.insert(t.id).second) fuzzutil::Fault("two tasks with one id");
    return 0;
}
