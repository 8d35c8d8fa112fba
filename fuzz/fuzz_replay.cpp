// Replay files as the game reads them (a file from "Replays/" or handed to --replay): any text
// is either refused with a ReplayError or read into a replay that writes back as a file which
// reads to the very same replay, byte for byte when written again.
#include "fuzz_support.h"
#include "gameplay/replay.h"

using tavorix::Replay;
using tavorix::ReplayError;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replay r;
    try {
        r = Replay::Parse(fuzzutil::Text(data, size), "fuzz");
    } catch (const ReplayError&) {
        return 0;
    }
    const std::string once = r.ToJson();
    std::string twice;
    try {
        twice = Replay::Parse(once, "written").ToJson();
    } catch (const ReplayError& e) {
        fuzzutil::Fault(e.what());
    }
    if (twice != once) fuzzutil::Fault("parse, write, parse again gave another replay");
    return 0;
}
