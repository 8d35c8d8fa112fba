#pragma once
// The game's side of the player's own songs: the library loaded and listed at start, the music
// folders (the "musicFolders" setting, folders separated by ':'; empty means the desktop's music
// folder) looked through, and every file dropped on the window or found there analysed on a
// worker thread of its own, never on the main thread, so a run is never held up. The main thread
// calls Update() each frame: finished songs join the library and the data manager's lists there,
// and listeners hear of it.
//
//   auto& own = OwnMusicService::Instance();
//   own.Start(engine::DataDir());          // once, after the data manager can load
//   own.Enqueue("/home/me/Music/new.flac"); // a file or a folder
//   every frame: own.Update();
//   for (const OwnMusicService::Job& j : own.Jobs()) ... j.progress, j.line
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/own_library.h"

namespace music {

class OwnMusicService {
public:
    struct Job {
        enum class State { Waiting, Analysing, Added, Known, Skipped };
        std::string path;
        State state = State::Waiting;
        double progress = 0;  // 0 to 1 while analysing
        std::string line;     // the result line once done
        std::string hash;     // of the song, once added or known
    };

    static OwnMusicService& Instance();

    // Loads the library, lists its songs with the data manager and starts the worker; then
    // queues the music folders. Again after Stop() it starts afresh.
    void Start(const std::string& dataDir, bool scanFolders = true);
    // Ends the worker after the file it is on (its result is dropped).
    void Stop();
    bool Running() const { return worker_.joinable(); }

    void Enqueue(const std::string& path);
    // Queues the music folders that exist (a file already listed and unchanged is passed over
    // quickly); returns how many.
    int ScanMusicFolders();
    // Main thread: queues the files dropped on the window since the last call and takes in what
    // the worker finished. Returns true when the list changed.
    bool Update();
    // Off the list (the song keeps its number and scores for a later import).
    bool Remove(const std::string& hash);

    std::vector<Job> Jobs() const;
    // One job (a copy; an empty path when there is none such).
    Job JobAt(size_t index) const;
    // Moves on whenever a job is queued, starts, ends, or a song joins or leaves the list (not
    // with a job's progress): a screen that lists them redraws when it changed.
    uint64_t Revision() const { return revision_; }
    bool Busy() const;
    OwnLibrary& Library() { return *library_; }
    // Heard on the main thread whenever a song joined or left the list.
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

    // The folders of the "musicFolders" setting, or the desktop's music folder
    // ($XDG_MUSIC_DIR from user-dirs.dirs, else ~/Music) when it is empty.
    static std::vector<std::string> MusicFolders();

private:
    struct Done {
        size_t job;
        std::unique_ptr<PreparedSong> song;
        std::string error;
        bool unchanged = false;
    };
    void Work();
    void Notify();

    std::string dataDir_;
    std::unique_ptr<OwnLibrary> library_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<size_t> queue_;
    std::vector<Job> jobs_;
    std::vector<Done> done_;
    // Files the list already holds, by path: (size, modification time), so a folder looked
    // through at every start does not read each known file again.
    std::map<std::string, std::pair<uintmax_t, int64_t>> known_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> revision_{0};
    std::thread worker_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace music
