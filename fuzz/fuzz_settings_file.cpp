// The settings file (config/tavorix.json, or the one --config names): any text either loads or
// is refused with a SettingsError naming the file; a loaded one is checked against the shipped
// keys and ranges without a fault, and every typed read either answers or throws SettingsError.
#include "engine/settings.h"
#include "fuzz_support.h"

using engine::Settings;
using engine::SettingsError;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzutil::WriteScratch("settings.json", fuzzutil::Text(data, size));
    try {
        Settings::Load(path);
    } catch (const SettingsError& e) {
        if (std::string(e.what()).find(path) == std::string::npos)
            fuzzutil::Fault("a refusal that does not name the file");
        return 0;
    }
    char* none[] = {nullptr};
    (void)Settings::CheckAgainst(Settings::DefaultPath(), none);
    for (const std::string& finding : Settings::CheckRanges(Settings::DefaultRangesPath()))
        if (finding.find("settings file '" + path + "'") == std::string::npos)
            fuzzutil::Fault("a range finding that does not name the file");
    for (const char* key : {"contentServerUrl", "seed", "dataFileIv", "adsLumoFillRate",
                            "downloadMaxBytes", "installedApps"}) {
        try {
            (void)Settings::GetString(key, "");
        } catch (const SettingsError&) {
        }
        try {
            (void)Settings::GetInt(key, 0);
        } catch (const SettingsError&) {
        }
        try {
            (void)Settings::GetDouble(key);
        } catch (const SettingsError&) {
        }
        try {
            (void)Settings::GetBytes(key);
        } catch (const SettingsError&) {
        }
    }
    return 0;
}
