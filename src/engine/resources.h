#pragma once
// Built-in resources, loaded by resource path without extension ("GameData/PathWeight",
// "Level/1001_normal") from the resource root.
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Resources {
public:
    // Text assets first: .txt, .json, .bytes, .csv, .xml; then anything else with that stem.
    static std::optional<std::string> LoadText(const std::string& path);
    // Raw bytes of the first file found for the path with one of the extensions (in order).
    static std::optional<std::vector<uint8_t>> LoadBytes(const std::string& path,
                                                         const std::vector<std::string>& exts);
    // The full file path the resource resolves to, with one of the extensions.
    static std::optional<std::string> Find(const std::string& path,
                                           const std::vector<std::string>& exts);
    // Resource paths (without extension) of the files directly under a folder, sorted.
    static std::vector<std::string> List(const std::string& folder);
};

}  // namespace engine
