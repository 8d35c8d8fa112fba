// The sound decoders: the same bytes as an MP3 (mpg123: song audio, previews) and as a file
// libsndfile reads (WAV and friends: sound effects). Bad bytes fail with AudioError; a clip that
// decodes has whole frames.
#include "engine/audio/audio_clip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (bool mp3 : {true, false}) {
        try {
            auto clip = mp3 ? engine::AudioClip::DecodeMp3(bytes, "fuzz")
                            : engine::AudioClip::DecodeSndfile(bytes, "fuzz");
            if (!clip) fuzzutil::Fault("a decoder answered null instead of an error");
        } catch (const engine::AudioError&) {
        } catch (const std::exception& e) {
            fuzzutil::Fault(e.what());
        }
    }
    return 0;
}
