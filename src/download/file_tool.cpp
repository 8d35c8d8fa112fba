/*
 * Saves web files to disk, turns local or remote bytes into audio clips and sprites, and lists or
 * creates folders. The loading functions are coroutines: they suspend while a request, a decode or
 * a paced write is under way and hand their outcome to a callback. Clips and sprites share one
 * pattern, in which the address test picks a web request or a disk read, and both routes end in
 * the same decoding step. No function keeps state between calls.
 */
#include "download/file_tool.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "engine/audio/audio_clip.h"
#include "engine/log.h"
#include "engine/net/web_request.h"
#include "engine/render/texture.h"

namespace fs = std::filesystem;

namespace VintrelTools {
namespace {

// Looks for the prefix at position 0 only and is case-sensitive. Both http and https pass, and so
// would a relative path whose first letters are "http".
bool IsAddress(const std::string& url) {
    return url.rfind("http", 0) == 0;
}

std::vector<uint8_t> ToBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A zero wait only polls, so the calling thread does not block. The future must come from
// std::launch::async: a deferred one reports deferred, not ready, and a wait on it would not end.
template <class T>
bool Ready(const std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

engine::ui::SpritePtr SpriteFromBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    auto tex = engine::Texture::Decode(bytes, name);
    return engine::ui::CreateSprite(name, tex->width(), tex->height(), tex->pixels());
}

}  // namespace

// The body is held in memory until the request ends, so onProgress covers the disk write, not the
// transfer. Each return path calls onComplete once, with false after a failed request, write or
// rename.
engine::Routine FileTool::DownLoadFile(std::string url, std::string savePath,
                                       OnDownloadCompleteEvent onComplete,
                                       OnDownloadProgressEvent onProgress) {
    auto done = [&](bool ok) {
        if (onComplete) onComplete(ok);
    };
    CreatFilePath(savePath);
    auto req = engine::net::WebRequest::Get(url);
    req->SetTimeoutSeconds(kDownloadTimeoutSeconds);
    co_await req->Send();
    if (!req->error().empty()) {
        engine::LogError("down fail:" + url + "   " + req->error());
        done(false);
        co_return;
    }
    const std::string& data = req->data();
    // Writing beside the target keeps an existing savePath intact until the new file is whole.
    std::string temp = savePath + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    size_t written = 0;
    // Writes one block per frame to spread the cost. A body of 2.5 blocks takes three passes and
    // reports 0.4, 0.8 and 1.0.
    while (out && written < data.size()) {
        size_t n = std::min(kWriteBlock, data.size() - written);
        out.write(data.data() + written, std::streamsize(n));
        written += n;
        if (onProgress) onProgress(float(double(written) / double(data.size())));
        co_await engine::NextFrame{};
    }
    // Closing flushes the buffered bytes and sets the stream's fail state if that does not work,
    // so the check has to come after it.
    out.close();
    std::error_code ec;
    if (!out) {
        engine::LogError("down fail:" + url + "   cannot write " + temp);
        fs::remove(temp, ec);
        done(false);
        co_return;
    }
    fs::rename(temp, savePath, ec);
    if (ec) {
        engine::LogError("down fail:" + url + "   " + ec.message());
        fs::remove(temp, ec);
        done(false);
        co_return;
    }
    // An empty body skips the loop above, so its single progress report is made here, without
    // dividing by zero.
    if (data.empty() && onProgress) onProgress(1.0f);
    done(true);
}

// Calls completeEvent on success and on failure, with a null clip when the request or the decode
// failed.
engine::Routine FileTool::GetAudioClipFromPatch(
    std::string url, std::function<void(std::shared_ptr<engine::AudioClip>)> completeEvent) {
    engine::LogInfo("url: " + (IsAddress(url) ? url : "file:///" + url));
    std::string name = fs::path(url).stem().string();
    std::future<std::shared_ptr<engine::AudioClip>> decoding;
    std::string error;
    if (IsAddress(url)) {
        auto req = engine::net::WebRequest::Get(url);
        co_await req->Send();
        if (!req->error().empty()) {
            engine::LogError("读取音频失败:" + req->error());
            if (completeEvent) completeEvent(nullptr);
            co_return;
        }
        // The task owns its copies of the bytes and name, so it does not depend on the request.
        // The future's destructor waits for the task, so destroying the routine early blocks until
        // decoding ends.
        decoding = std::async(std::launch::async, [bytes = ToBytes(req->data()), name] {
            return engine::AudioClip::FromMp3(bytes, name);
        });
    } else {
        decoding = std::async(std::launch::async,
                              [url, name] { return engine::AudioClip::LoadFile(url, name); });
    }
    co_await engine::WaitUntil{[&decoding] { return Ready(decoding); }};
    std::shared_ptr<engine::AudioClip> clip;
    try {
        // get() rethrows here whatever the decoding task threw, which leaves clip null.
        clip = decoding.get();
    } catch (const std::exception& e) {
        engine::LogError(std::string("读取音频失败:") + e.what());
    }
    if (completeEvent) completeEvent(clip);
}

// The callback runs only when a sprite was made. An empty url, a failed request, a missing file or
// a decode exception is logged and ends the routine without calling it.
engine::Routine FileTool::IEGetSprite2dFromUrl(std::string url,
                                               std::function<void(engine::ui::SpritePtr)> result) {
    if (url.empty()) {
        engine::LogInfo("URL is nothing.");
        co_return;
    }
    std::vector<uint8_t> bytes;
    if (IsAddress(url)) {
        auto req = engine::net::WebRequest::Get(url);
        co_await req->Send();
        if (!req->error().empty()) {
            engine::LogError("==error message" + req->error());
            co_return;
        }
        bytes = ToBytes(req->data());
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(url, ec)) {
            engine::LogInfo("URL is not Exists.");
            co_return;
        }
        bytes = GetBytesFromFile(url);
    }
    engine::ui::SpritePtr sprite;
    try {
        sprite = SpriteFromBytes(bytes, fs::path(url).filename().string());
    } catch (const std::exception& e) {
        engine::LogError(std::string("==error message") + e.what());
        co_return;
    }
    if (result) result(sprite);
}

// Reads and decodes on the calling thread. A missing file gives null, while an exception from
// decoding passes to the caller.
engine::ui::SpritePtr FileTool::GetSprite2dFromFile(const std::string& filePath) {
    std::error_code ec;
    if (filePath.empty() || !fs::is_regular_file(filePath, ec)) {
        engine::LogInfo("file is nothing.");
        return nullptr;
    }
    return SpriteFromBytes(GetBytesFromFile(filePath), fs::path(filePath).filename().string());
}

// An empty result means either an unopenable file, which is logged, or a file with no bytes, which
// is not.
std::vector<uint8_t> FileTool::GetBytesFromFile(const std::string& filePath) {
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        engine::LogError("File is not Exists");
        return {};
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Treats the last component as the file name: "a/b/c.mp3" creates a/b. Existing folders are no
// error, and a failure is only logged, so callers learn of it when their write fails.
void FileTool::CreatFilePath(const std::string& filepath) {
    fs::path parent = fs::path(filepath).parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) engine::LogError("cannot create " + parent.string() + ": " + ec.message());
}

// Lists a folder's matching files in sorted order, then descends into its subfolders, also sorted.
// Without expandNames every file matches; an empty list selects names without a dot. Extensions
// are given without the dot and compared case-sensitively, so "mp3" matches "a.mp3" but not
// "amp3".
std::vector<std::string> FileTool::GetAllFileNamesByPath(
    const std::string& path, const std::optional<std::vector<std::string>>& expandNames) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return out;
    auto matches = [&](const std::string& name) {
        if (!expandNames) return true;
        if (expandNames->empty()) return name.find('.') == std::string::npos;
        for (const auto& ext : *expandNames) {
            std::string suffix = "." + ext;
            // The length test comes first because the unsigned subtraction would wrap for a name
            // shorter than the suffix.
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        }
        return false;
    };
    std::vector<fs::path> files, dirs;
    for (const auto& e : fs::directory_iterator(path, ec)) {
        // Linked folders are not followed, so a link to a parent cannot cause endless recursion. A
        // link to a regular file is still listed.
        if (e.is_directory(ec) && !e.is_symlink(ec))
            dirs.push_back(e.path());
        else if (e.is_regular_file(ec))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    for (const auto& f : files)
        if (matches(f.filename().string())) out.push_back(f.string());
    for (const auto& d : dirs) {
        auto sub = GetAllFileNamesByPath(d.string(), expandNames);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

// Cuts at the last dot of the final component: "a/song.tar.gz" becomes "a/song.tar", while
// "a.b/song" stays whole because its dot precedes the slash.
std::string FileTool::RemoveExpandName(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace VintrelTools
