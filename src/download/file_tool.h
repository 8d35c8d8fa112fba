#pragma once
// The service kit's file and picture helpers of the main thread:
//
//   owner->StartRoutine(VintrelTools::FileTool::DownLoadFile(url, path,
//       [](bool ok) { ... },                 // after the last block is written, or on failure
//       [](float f) { ... }));               // bytes written / bytes received, per frame
//   owner->StartRoutine(VintrelTools::FileTool::GetAudioClipFromPatch(pathOrUrl,
//       [](std::shared_ptr<engine::AudioClip> clip) { ... }));   // null when it failed
//   owner->StartRoutine(VintrelTools::FileTool::IEGetSprite2dFromUrl(pathOrUrl,
//       [](engine::ui::SpritePtr s) { ... }));                     // not called on failure
//   auto sprite = VintrelTools::FileTool::GetSprite2dFromFile(path);   // null when missing
//
// Addresses starting with "http" are fetched (engine/net/web_request.h); anything else is a
// local file. Decoding runs beside the main thread and the routine resumes when it is done, so
// a long song does not stall frames. DownLoadFile does not retry; it writes a temporary file and
// renames it over savePath at the end, so a failed download leaves any old file whole.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/sprite.h"

namespace engine {
class AudioClip;
}

namespace VintrelTools {

class FileTool {
public:
    using OnDownloadCompleteEvent = std::function<void(bool)>;
    using OnDownloadProgressEvent = std::function<void(float)>;

    static constexpr int kDownloadTimeoutSeconds = 30;
    static constexpr size_t kWriteBlock = 20480;  // bytes written per frame

    static engine::Routine DownLoadFile(std::string url, std::string savePath,
                                        OnDownloadCompleteEvent onComplete,
                                        OnDownloadProgressEvent onProgress = nullptr);
    static engine::Routine GetAudioClipFromPatch(
        std::string url, std::function<void(std::shared_ptr<engine::AudioClip>)> completeEvent);
    static engine::Routine IEGetSprite2dFromUrl(std::string url,
                                                std::function<void(engine::ui::SpritePtr)> result);
    static engine::ui::SpritePtr GetSprite2dFromFile(const std::string& filePath);

    // The whole file; a missing file logs "File is not Exists" and gives an empty array.
    static std::vector<uint8_t> GetBytesFromFile(const std::string& filePath);
    // Creates the folder a file path lies in.
    static void CreatFilePath(const std::string& filepath);
    // Every file under path, each folder's own files before its subfolders' (sorted by name
    // within a folder), whose name ends with "." + one of expandNames. No list: every file; an
    // empty list: only names without a ".".
    static std::vector<std::string> GetAllFileNamesByPath(
        const std::string& path, const std::optional<std::vector<std::string>>& expandNames);
    static std::string RemoveExpandName(const std::string& name);
};

}  // namespace VintrelTools
