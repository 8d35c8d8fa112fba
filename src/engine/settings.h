#pragma once
// Deployment settings: content-server and game-server addresses, the data-file key and IV
// source bytes, document and promotion addresses, ad identifiers and so on. They live in a JSON
// config file shipped with the build (config/tavorix.json), may be replaced with --config FILE,
// and each key may be overridden by an environment variable TAVORIX_<KEY_IN_UPPER_SNAKE_CASE>
// (contentServerUrl -> TAVORIX_CONTENT_SERVER_URL).
//
// Two base addresses place every server the game talks to: "serverBaseUrl" (the content server
// and what it serves beside the content: documents, store pages, promotion) and
// "gameServerBaseUrl" (save sync, the lookup pair, sign-in). The address keys derived from them
// ("contentServerUrl", "termsUrl", "privacyUrl", "rateUrl", "storeUrl", "promotionUrl";
// "gameServerUrl", "ipEchoUrl", "ipGeoUrl") read as the base address plus a fixed path unless
// they are set themselves (file, environment or override), which moves that one address alone;
// "identityUrl" follows "gameServerUrl" + "identity/" the same way.
//
// The player may set keys of their own in tavorix.json of the config folder
// ($XDG_CONFIG_HOME/tavorix), which win over the file.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// A missing or malformed config file, or a missing or mistyped key. what() names the file and,
// where there is one, the key.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Settings {
public:
    // Reads the config file; throws SettingsError when it is missing or not a JSON object.
    static void Load(const std::string& path);
    // The player's own settings file (tavorix.json in the config folder): each key it holds wins
    // over the file Load() read, environment variables and overrides still win over it. A
    // missing file is no layer (false); a malformed one throws SettingsError and leaves none.
    // Load() forgets the layer, so call this after it.
    static bool LoadPlayerFile(const std::string& path);
    // The config shipped with the build (config/tavorix.json beside the sources or the install).
    static std::string DefaultPath();
    static const std::string& LoadedPath();
    static bool IsLoaded();

    static bool Has(const std::string& key);
    // Typed reads; a missing key or wrong type throws SettingsError naming file and key.
    static std::string GetString(const std::string& key);
    static int64_t GetInt(const std::string& key);
    static double GetDouble(const std::string& key);
    static bool GetBool(const std::string& key);
    // A JSON array of integers 0..255 (or a text, taken byte by byte).
    static std::vector<uint8_t> GetBytes(const std::string& key);
    // Reads with a fallback when the key is absent (a wrong type still throws).
    static std::string GetString(const std::string& key, const std::string& fallback);
    static int64_t GetInt(const std::string& key, int64_t fallback);

    // Test and command-line overrides; they win over the file and the environment.
    static void Override(const std::string& key, const std::string& jsonValue);
    static void ClearOverrides();
    // The environment variable that overrides a key.
    static std::string EnvName(const std::string& key);

    // What is wrong with the loaded settings measured against a reference file (the shipped
    // config, which names every key the game reads): each key the reference has that neither
    // the loaded file nor its environment variable supplies, and each TAVORIX_* variable in
    // environ that overrides no key of either file. One readable line per finding; the reference
    // itself unreadable is a finding too. Nothing is thrown: the caller warns and goes on, and a
    // key that is really read fails there with its own error.
    static std::vector<std::string> CheckAgainst(const std::string& referencePath, char** environ);

    // The type and allowed values of each key, from a ranges file (config/settings-ranges.json
    // beside the shipped config), checked against the value the game will read (override,
    // environment or file): one line per key outside its range, naming the file (or variable),
    // the key, the value (not for a secret) and what is allowed. Keys the loaded settings lack
    // are left to CheckAgainst; an unreadable ranges file is a finding too.
    static std::vector<std::string> CheckRanges(const std::string& rangesPath);
    static std::string DefaultRangesPath();
};

}  // namespace engine
