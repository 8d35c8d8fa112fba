// The version file the start scene fetches from the content server, read as the start scene
// reads it. A text that is no object or lacks a key is refused with an error text; anything
// escaping the reader, or an accepted file whose error text is set, is a fault.
#include "ui/load_scene.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavorix::VersionData version;
    version.version = "before";
    std::string error;
    try {
        const bool ok =
            tavorix::LoadScene::ParseVersion(fuzzutil::Text(data, size), version, error);
        if (ok && !error.empty()) fuzzutil::Fault(("accepted with an error: " + error).c_str());
        if (!ok && error.empty()) fuzzutil::Fault("refused without saying why");
        if (!ok && version.version != "before") fuzzutil::Fault("a refused file changed the data");
    } catch (const std::exception& e) {
        fuzzutil::Fault(e.what());
    }
    return 0;
}
