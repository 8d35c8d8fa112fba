// The packing of the save file: gzip, then Base64 (the save's JSON inside is read by the save
// manager, which is not built yet). Any text either unpacks within the size cap or fails with
// std::runtime_error; and text that was packed unpacks to itself.
#include "engine/file_utils.h"
#include "fuzz_support.h"

using VintrelTools::ZipUtils;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    // A small cap, so a packed bomb shows up as an error and not as a slow run.
    ZipUtils::SetMaxDecompressedBytes(1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzutil::Text(data, size);
    try {
        const std::string text = ZipUtils::DecompressString(input);
        if (int64_t(text.size()) > ZipUtils::MaxDecompressedBytes())
            fuzzutil::Fault("unpacked beyond the cap");
    } catch (const std::runtime_error&) {
    }
    try {
        (void)ZipUtils::Base64Decode(input);
    } catch (const std::runtime_error&) {
    }
    std::string back;
    try {
        back = ZipUtils::DecompressString(ZipUtils::CompressString(input));
    } catch (const std::runtime_error& e) {
        fuzzutil::Fault(e.what());
    }
    if (back != input) fuzzutil::Fault("pack then unpack changed the text");
    return 0;
}
