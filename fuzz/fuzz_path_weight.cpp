// The path-weight file (lane-pattern profiles), read from the resource tree as the data manager
// reads it at start. A bad file is refused with the loader's errors (a row error, a parse error,
// not an array); any other exception escaping is a fault.
#include "data/data_manager.h"
#include "data/path_data.h"
#include "data/row_reader.h"
#include "engine/paths.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    engine::SetResourceRoot(fuzzutil::Scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzutil::WriteScratch("GameData/PathWeight.json", fuzzutil::Text(data, size));
    std::vector<tavorix::PathData> profiles;
    try {
        tavorix::DataManager::LoadConfigData(
            tavorix::DataManager::kPathWeightResource,
            [&](const nlohmann::json& row) { profiles.emplace_back(row); });
    } catch (const nlohmann::json::parse_error&) {
    } catch (const std::runtime_error&) {  // RowError and the loader's own
    } catch (const std::exception& e) {
        fuzzutil::Fault(e.what());
    }
    for (const auto& p : profiles)
        if (p.SingleOffset.empty()) fuzzutil::Fault("a profile without offsets was kept");
    return 0;
}
