#pragma once
// Whole files the game writes (the save file, replays) and what becomes of them when the disk
// takes no writes. A file is written to a temporary file beside it, synced and renamed over the
// old one, so a failed write leaves the old file as it was. When the write fails, the text
// waits here in memory and is written again, all waiting files together, once the disk takes
// writes: the frame asks RetryWrites() and the panel manager tells the player what Problem()
// says.
//
//   std::string why = engine::FileWrites::Write(path, text);  // "" once it is on the disk
//   if (auto waiting = engine::FileWrites::Waiting(path)) ...  // the newest text, not yet written
//   engine::FileWrites::RetryWrites();                         // each frame; tries every 2 s
//
// Problems are said in the player's words from the system's reason (errno): "the disk is full",
// "the disk is read-only", "no permission to write in FOLDER", or the system's own text.
// Thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Why a write into `folder` failed, from the system's errno, as the player is told.
std::string WriteProblemText(int err, const std::string& folder);

// Writes `content` as the whole file `path` (its folder made first), through a temporary file
// that is synced and renamed over the old one. "" when it is on the disk, else why not
// (WriteProblemText); the old file is then untouched and no temporary file is left behind.
std::string WriteWholeFile(const std::string& path, const std::string& content);

class FileWrites {
public:
    // What may wait in memory at once. Past it the oldest waiting file that may be dropped goes
    // (with a log line); a file that may not be dropped is always kept.
    static constexpr size_t kMaxWaitingBytes = size_t(16) << 20;

    // WriteWholeFile, and when that fails the text waits for the next retry, in place of any
    // text that waited for the same path. A write that goes through replaces what waited.
    // `droppable`: the file may be given up when too much waits (a replay; not the save file).
    static std::string Write(const std::string& path, const std::string& content,
                             bool droppable = false);
    // The text waiting for `path`, nullopt when none does.
    static std::optional<std::string> Waiting(const std::string& path);
    // The paths of every waiting file, oldest first.
    static std::vector<std::string> WaitingPaths();
    // Why the waiting files cannot be written now, "" when nothing waits.
    static std::string Problem();
    // Tries every waiting file again when two seconds have passed since the last try. True when
    // nothing waits any more.
    static bool RetryWrites();
    // The same at once.
    static bool RetryWritesNow();
    // Drops everything waiting (tests, and a data folder being switched).
    static void Clear();
};

}  // namespace engine
