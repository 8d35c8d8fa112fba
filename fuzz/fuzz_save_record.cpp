// The save record as the game and the game server read it: the full read (SaveData::Parse) and
// the server's version-only read agree on every text (the same version, or both refuse it);
// a record that reads writes out as JSON that reads back to the same record. Both stop at
// their bounds (nesting, values, size), so no input costs more than a few times its size. The
// version read of the text in pieces (as the game server reads an upload while it unpacks it)
// agrees with the read of the whole text.
#include <algorithm>
#include <string_view>

#include "data/save_data.h"
#include "fuzz_support.h"

using tavorix::SaveData;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzutil::Text(data, size);
    const std::optional<int64_t> version = SaveData::VersionOf(text);
    // Streamed in pieces (their size taken from the input), the read agrees with the whole text.
    const size_t step = 1 + (size > 0 ? data[0] % 16 : 0);
    size_t at = 0;
    const std::optional<int64_t> streamed = SaveData::VersionOf([&] {
        const std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), step);
        at += step;
        return piece;
    });
    if (streamed != version) fuzzutil::Fault("the streamed version read disagrees with the whole");
    SaveData record;
    try {
        record = SaveData::Parse(text);
    } catch (const std::invalid_argument&) {
        if (version) fuzzutil::Fault("the version read takes a record the full read refuses");
        return 0;
    }
    if (!version || *version != record.version)
        fuzzutil::Fault("the version read and the full read disagree");
    const std::string again = record.ToJson().dump();
    try {
        if (!(SaveData::Parse(again) == record)) fuzzutil::Fault("write then read changed it");
    } catch (const std::invalid_argument& e) {
        fuzzutil::Fault(e.what());
    }
    if (SaveData::VersionOf(again) != record.version)
        fuzzutil::Fault("the written record's version reads otherwise");
    return 0;
}
