/*
 * Turns queued paths into songs of the library, shared between one worker thread and the main
 * thread. Enqueue() appends a job and queues its index; Work() takes the index, spreads a folder
 * into one job per file or runs OwnLibrary::Prepare, and files a Done record; Update() commits
 * that record and writes the final state back into the job. The mutex guards the jobs, the queue,
 * the done list and the known stamps. The library object itself is not touched by the worker,
 * which uses only its static Prepare().
 */
#include "music/own_music_service.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/data_manager.h"
#include "engine/app/app.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace music {
namespace fs = std::filesystem;

namespace {

// Size and modification time serve as a cheap sign that a file is unchanged, without reading it. A
// file that cannot be looked at gives {0, 0}, without a throw.
std::pair<uintmax_t, int64_t> Stamp(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return {0, 0};
    const auto t = fs::last_write_time(path, ec);
    if (ec) return {size, 0};
    return {size, int64_t(t.time_since_epoch().count())};
}

}  // namespace

OwnMusicService& OwnMusicService::Instance() {
    static OwnMusicService service;
    return service;
}

std::vector<std::string> OwnMusicService::MusicFolders() {
    std::vector<std::string> out;
    const std::string setting = engine::Settings::IsLoaded()
                                    ? engine::Settings::GetString("musicFolders", "")
                                    : std::string();
    if (!setting.empty()) {
        size_t from = 0;
        // Empty pieces are dropped: "/a::/b" gives "/a" from 0 to 2, nothing at 3, then "/b" from
        // 4. After the last piece from is one past the size (7 against 6 here), which ends the
        // loop.
        while (from <= setting.size()) {
            const size_t to = std::min(setting.find(':', from), setting.size());
            if (to > from) out.push_back(setting.substr(from, to - from));
            from = to + 1;
        }
        return out;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) return out;
    std::string music = std::string(home) + "/Music";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs =
        (config && *config ? std::string(config) : std::string(home) + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        // Only a value that ends up absolute replaces the ~/Music default, and a later matching
        // line wins over an earlier one. With HOME at /home/me, XDG_MUSIC_DIR="$HOME/Musik" loses
        // its 14 character key, then its quotes, then has $HOME swapped in, giving /home/me/Musik.
        if (line.rfind("XDG_MUSIC_DIR=", 0) != 0) continue;
        std::string v = line.substr(14);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) v = std::string(home) + v.substr(5);
        if (!v.empty() && v.front() == '/') music = v;
    }
    out.push_back(music);
    return out;
}

void OwnMusicService::Start(const std::string& dataDir, bool scanFolders) {
    // The old worker has to be joined before the data folder and the lists it reads are replaced,
    // and the new one starts only once they are filled.
    Stop();
    dataDir_ = dataDir;
    library_ = std::make_unique<OwnLibrary>(dataDir);
    library_->Load();
    library_->Register();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.clear();
        queue_.clear();
        ++revision_;
        done_.clear();
        known_.clear();
        for (const OwnSong& s : library_->Songs())
            if (!s.removed && !s.source.empty()) known_[s.source] = Stamp(s.source);
    }
    stop_ = false;
    worker_ = std::thread([this] { Work(); });
    if (scanFolders) ScanMusicFolders();
}

int OwnMusicService::ScanMusicFolders() {
    int queued = 0;
    std::error_code ec;
    for (const std::string& f : MusicFolders()) {
        if (fs::is_directory(f, ec)) {
            engine::LogInfo("own music: looking through " + f);
            Enqueue(f);
            ++queued;
        }
    }
    return queued;
}

void OwnMusicService::Stop() {
    if (!worker_.joinable()) return;
    stop_ = true;
    wake_.notify_all();
    worker_.join();
}

// The queue holds positions in jobs_, which only grows until Start() clears it, so a position
// stays good even when the vector moves its elements. A path queued before Start() is lost, since
// both lists are cleared there.
void OwnMusicService::Enqueue(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({path});
    queue_.push_back(jobs_.size() - 1);
    ++revision_;
    wake_.notify_all();
}

void OwnMusicService::Work() {
    // The analysis is background work: it yields the cores to the game's frame.
    setpriority(PRIO_PROCESS, 0, 10);
    for (;;) {
        size_t index;
        std::string path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            index = queue_.front();
            queue_.pop_front();
            // Copied, since another push to jobs_ may move the elements once the lock is released.
            path = jobs_[index].path;
            jobs_[index].state = Job::State::Analysing;
            ++revision_;
        }
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            // A folder becomes a job per file under it, in name order.
            std::vector<std::string> files;
            fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
            // An error while walking ends the loop but keeps the files found so far, and at most
            // 5000 are taken from one folder. The walk runs without the lock, so other threads can
            // still queue and read jobs.
            for (; !ec && it != fs::recursive_directory_iterator() && files.size() < 5000; it.increment(ec))
                if (it->is_regular_file(ec)) files.push_back(it->path().string());
            std::sort(files.begin(), files.end());
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_[index].state = Job::State::Known;
            jobs_[index].line = "looked through: " + path + " (" + std::to_string(files.size()) + " files)";
            for (const std::string& f : files) {
                jobs_.push_back({f});
                queue_.push_back(jobs_.size() - 1);
            }
            ++revision_;
            continue;
        }
        Done d{index, nullptr, {}, false};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::string abs = fs::absolute(path, ec).lexically_normal().string();
            auto k = known_.find(abs);
            d.unchanged = k != known_.end() && k->second == Stamp(abs);
        }
        if (!d.unchanged) {
            try {
                // Runs without the lock: the progress callback takes the same non-recursive mutex
                // and would deadlock otherwise. A throw leaves d.song null, which is how Update()
                // tells a failure from a prepared song.
                d.song = std::make_unique<PreparedSong>(OwnLibrary::Prepare(
                    path, dataDir_,
                    [this, index](double f) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        jobs_[index].progress = f;
                    },
                    &stop_));
            } catch (const std::exception& e) {
                d.error = e.what();
            }
        }
        if (stop_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(d));
    }
}

bool OwnMusicService::Update() {
    for (const std::string& f : engine::App::TakeDroppedFiles()) {
        engine::LogInfo("own music: dropped on the window: " + f);
        Enqueue(f);
    }
    // A world reset makes a new data manager: it gets the list again.
    if (library_) {
        tavorix::DataManager* dm = tavorix::DataManager::InstanceIfExists();
        if (dm && dm->OwnSongList().empty() &&
            std::any_of(library_->Songs().begin(), library_->Songs().end(),
                        [](const OwnSong& s) { return !s.removed; }))
            library_->Register();
    }
    std::vector<Done> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done.swap(done_);
    }
    bool changed = false;
    for (Done& d : done) {
        Job result;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Worked on as a copy and written back below, so Commit() runs without the lock. The
            // worker no longer touches a job once its Done record is filed, so nothing is
            // overwritten.
            result = jobs_[d.job];
        }
        if (d.unchanged) {
            result.state = Job::State::Known;
            result.progress = 1;
            result.line = "already in the list: " + result.path;
        } else if (!d.song) {
            result.state = Job::State::Skipped;
            result.line = "skipped: " + result.path + ": " + d.error;
            engine::LogError("own music: " + result.line);
        } else {
            const ImportResult r = library_->Commit(std::move(*d.song));
            result.line = r.Line();
            result.progress = 1;
            if (r.status == ImportResult::Status::Skipped) {
                result.state = Job::State::Skipped;
                engine::LogError("own music: " + result.line);
            } else {
                result.state = r.status == ImportResult::Status::Added ? Job::State::Added
                                                                       : Job::State::Known;
                result.hash = r.song->hash;
                changed = changed || r.status == ImportResult::Status::Added;
                std::lock_guard<std::mutex> lock(mutex_);
                known_[r.song->source] = Stamp(r.song->source);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_[d.job] = result;
        ++revision_;
    }
    if (changed) Notify();
    return changed;
}

// The rows go to the data manager before the listeners run, so they come after the new list is
// handed over. Callers must not hold the mutex, as a listener may call Jobs(), which locks it.
void OwnMusicService::Notify() {
    ++revision_;
    library_->Register();
    for (const auto& l : listeners_) l();
}

bool OwnMusicService::Remove(const std::string& hash) {
    if (!library_ || !library_->Remove(hash)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stamp under the song's source path is erased, as Work() would otherwise call the
        // file unchanged when it is queued again and not prepare it.
        for (auto it = known_.begin(); it != known_.end();) {
            const OwnSong* s = library_->Find(hash);
            it = s && it->first == s->source ? known_.erase(it) : std::next(it);
        }
    }
    Notify();
    return true;
}

std::vector<OwnMusicService::Job> OwnMusicService::Jobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
}

OwnMusicService::Job OwnMusicService::JobAt(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < jobs_.size() ? jobs_[index] : Job{};
}

// A job stays Analysing after its file is finished until Update() writes the result back, so a
// finished file still counts as busy until the main thread has taken it in.
bool OwnMusicService::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty() ||
           std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.state == Job::State::Analysing; }) ||
           !done_.empty();
}

}  // namespace music
