#include "download/download_mgr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/file_utils.h"
#include "engine/file_writes.h"
#include "engine/log.h"
#include "engine/net/http_client.h"
#include "engine/net/reachability.h"
#include "engine/settings.h"
#include "engine/startup.h"

namespace fs = std::filesystem;

namespace tavorix {

std::mutex DownloadMgr::_lock;

namespace {

std::atomic<int64_t> g_maxFileBytes{int64_t(512) << 20};
std::atomic<bool> g_stopping{false};

// A transfer error: logged as a download error, leaves the partial file for the next attempt.
struct TransferError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why a write of the partial file failed, from the system's errno (engine::WriteProblemText:
// "the disk is full", "the disk is read-only", "no permission to write in FOLDER"), after
// DownloadMgr::kCannotWrite, so the screens can tell the player it is not the network.
std::string WriteFailure(int err, const std::string& file) {
    return DownloadMgr::kCannotWrite +
           engine::WriteProblemText(err, fs::path(file).parent_path().string());
}

engine::net::RequestOptions Options() {
    engine::net::RequestOptions o;
    o.connectTimeoutMs = DownloadMgr::ReadWriteTimeOut;
    o.responseTimeoutMs = DownloadMgr::TimeOutWait;
    o.readTimeoutMs = DownloadMgr::TimeOutWait;
    o.maxBytes = DownloadMgr::MaxFileBytes();
    return o;
}

int64_t FileLength(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? -1 : int64_t(n);
}

// "bytes 100-199/200" -> 100; -1 when absent or malformed.
int64_t RangeStart(const std::string& contentRange) {
    if (contentRange.rfind("bytes ", 0) != 0) return -1;
    try {
        return std::stoll(contentRange.substr(6));
    } catch (...) {
        return -1;
    }
}

bool HasParentReference(const std::string& path) {
    for (const auto& part : fs::path(path))
        if (part == "..") return true;
    return false;
}

// The file's size without fetching it: a HEAD, else the total of a one-byte range answer
// ("Content-Range: bytes 0-0/TOTAL"), else (a server that answers neither) a GET whose head
// announces the length, dropped before its body. -1 when the server names no length. A server
// fault (5xx) or a missing file (404, 410) fails at once, without asking the other ways.
int64_t AskSize(const std::string& url) {
    auto failed = [](long status) { return status >= 500 || status == 404 || status == 410; };
    engine::net::RequestOptions o = Options();
    o.head = true;
    auto head = engine::net::HttpClient::Get(url, o);
    const long headStatus = head->Status();
    const int64_t headLength = head->ContentLength();
    head->Close();
    if (headStatus == 200 && headLength > 0) return headLength;
    if (failed(headStatus)) throw engine::net::NetError("HTTP " + std::to_string(headStatus));
    o.head = false;
    o.rangeFrom = 0;
    o.rangeTo = 0;
    auto probe = engine::net::HttpClient::Get(url, o);
    const long status = probe->Status();
    if (status == 206) {
        const std::string range = probe->Header("Content-Range");
        const size_t slash = range.rfind('/');
        probe->Close();
        if (RangeStart(range) == 0 && slash != std::string::npos) {
            try {
                size_t used = 0;
                const std::string total = range.substr(slash + 1);
                const int64_t n = std::stoll(total, &used);
                if (used == total.size() && n >= 0) return n;
            } catch (...) {
            }
        }
        // A range answer without a usable total ("bytes 0-0/*"): the length stays open.
        return -1;
    }
    if (status != 200) {
        probe->Close();
        throw engine::net::NetError("HTTP " + std::to_string(status));
    }
    // The range was ignored: this is the whole file's answer, closed before its body.
    const int64_t length = probe->ContentLength();
    probe->Close();
    return length < 0 ? -1 : length;
}

}  // namespace

// ---- one job ----

void DownloadFileMac::Fail(const std::string& error) {
    _state = DownloadMacState::Error;
    _error = error;
}

bool DownloadFileMac::ResetSize() {
    DownloadUnit& u = *_downUnit;
    if (u.size.load() <= 0) {
        try {
            // A server that announces no length leaves the size open (-1): the whole body is
            // then fetched afresh each attempt and the file is done at the end of the stream.
            u.size = AskSize(u.downUrl);
        } catch (const engine::net::NetError& e) {
            engine::LogError("获取文件长度出错：" + u.downUrl + " " + e.what());
            Fail(std::string("Request File Length Error ") + e.what());
            return false;
        }
        if (u.size.load() == 0) {
            Fail("Request File Length Error the server announces an empty file");
            return false;
        }
    }
    if (u.size.load() > DownloadMgr::MaxFileBytes()) {
        engine::LogError("file too large: " + u.name + " " + std::to_string(u.size.load()) + " bytes");
        Fail("Request File Length Error the file is larger than the cap of " +
             std::to_string(DownloadMgr::MaxFileBytes()) + " bytes");
        return false;
    }
    _curSize = 0;
    _allSize = std::max<int64_t>(0, u.size.load());
    return true;
}

bool DownloadFileMac::MoveIntoPlace(const std::string& temp) {
    const DownloadUnit& u = *_downUnit;
    // A checksum is tested before the file takes the place of whatever savePath holds.
    if (!u.md5.empty()) {
        if (!CheckMd5(temp)) return false;
        checkedOnTheWay_ = true;
    }
    std::error_code ec;
    fs::rename(temp, u.savePath, ec);  // replaces an existing savePath in one step
    if (ec) {
        engine::LogError("临时文件操作出错：" + ec.message());
        Fail("Download Error cannot move the file into place: " +
             WriteFailure(ec.value(), u.savePath));
        return false;
    }
    _curSize = FileLength(u.savePath);
    return true;
}

bool DownloadFileMac::Download() {
    const DownloadUnit& u = *_downUnit;
    const int64_t size = u.size.load();
    const std::string temp = u.savePath + ".temp";
    std::error_code ec;
    if (!u.replaceExisting && fs::exists(u.savePath, ec)) {
        _curSize = size > 0 ? size : FileLength(u.savePath);
        return true;
    }
    int64_t present = 0;
    try {
        if (fs::exists(temp)) {
            present = FileLength(temp);
            if (size > 0 && present == size) return MoveIntoPlace(temp);
            // A partial file longer than the whole, or one of a file of unknown size, cannot be
            // resumed: start it again.
            if (present < 0 || size < 0 || present > size) {
                std::ofstream(temp, std::ios::binary | std::ios::trunc);
                present = 0;
            }
        } else {
            fs::path parent = fs::path(temp).parent_path();
            if (!parent.empty()) fs::create_directories(parent);
            std::ofstream create(temp, std::ios::binary | std::ios::trunc);
            if (!create)
                throw fs::filesystem_error("cannot create", temp,
                                           std::error_code(errno, std::generic_category()));
        }
    } catch (const std::exception& e) {
        engine::LogError(std::string("临时文件操作出错：") + e.what());
        Fail(std::string("Download Error ") + e.what());
        return false;
    }

    std::ofstream out;
    try {
        engine::net::RequestOptions o = Options();
        if (present > 0) o.rangeFrom = present;
        auto r = engine::net::HttpClient::Get(u.downUrl, o);
        long status = r->Status();
        bool resumed = false;
        if (present > 0 && status == 206) {
            if (RangeStart(r->Header("Content-Range")) != present)
                throw TransferError("the server answered another range: " +
                                    r->Header("Content-Range"));
            resumed = true;
        } else if (status != 200 || (present == 0 && status == 206)) {
            throw TransferError("HTTP " + std::to_string(status));
        }
        // A 200 to a range request is the whole file again: the partial file starts over.
        errno = 0;
        out.open(temp, std::ios::binary | (resumed ? std::ios::app : std::ios::trunc));
        if (!out) {
            const std::string why = WriteFailure(errno, temp);
            engine::LogError("临时文件操作出错：cannot open " + temp + ": " + why);
            Fail("Download Error cannot open " + temp + ": " + why);
            return false;
        }
        int64_t have = resumed ? present : 0;
        _curSize = have;
        int64_t length = r->ContentLength();
        if (size > 0 && length >= 0 && have + length != size)
            throw TransferError("the server announces " + std::to_string(have + length) +
                                " bytes of a file of " + std::to_string(size));
        std::vector<char> buf(DownloadMgr::oneReadLen);
        while (true) {
            if (DownloadMgr::Stopping()) throw TransferError("the game is quitting");
            size_t n = r->Read(buf.data(), buf.size());
            if (n == 0) break;
            errno = 0;
            out.write(buf.data(), std::streamsize(n));
            if (out) out.flush();  // so a full disk shows at this block, with its errno
            if (!out)
                throw TransferError("cannot write " + temp + ": " + WriteFailure(errno, temp));
            have += int64_t(n);
            if (size > 0 && have > size) {
                // More than announced: this partial file is no part of the real file.
                out.close();
                fs::remove(temp, ec);
                throw TransferError("the server sent more than the " + std::to_string(size) +
                                    " bytes it announced");
            }
            _curSize = have;
        }
        errno = 0;
        out.close();
        if (out.fail())
            throw TransferError("cannot write " + temp + ": " + WriteFailure(errno, temp));
        r->Close();
        if (size > 0 && have != size)
            throw TransferError("the transfer ended at " + std::to_string(have) + " of " +
                                std::to_string(size) + " bytes");
        if (size < 0) _allSize = have;
        return MoveIntoPlace(temp);
    } catch (const std::exception& e) {
        if (out.is_open()) out.close();
        engine::LogError(std::string("下载出错：") + e.what());
        Fail(std::string("Download Error ") + e.what());
        return false;
    }
}

bool DownloadFileMac::CheckMd5(const std::string& path) {
    const DownloadUnit& u = *_downUnit;
    if (u.md5.empty()) return true;
    _state = DownloadMacState::Md5;
    std::string got;
    try {
        got = VintrelTools::MD5Utils::GetMD5HashFromFile(path);
    } catch (const std::exception& e) {
        got = "";
        engine::LogError(e.what());
    }
    if (got == u.md5) return true;
    std::error_code ec;
    fs::remove(path, ec);
    engine::LogError("文件MD5校验出错：" + u.name);
    Fail("Check MD5 Error ");
    return false;
}

void DownloadFileMac::Run() {
    _state = DownloadMacState::ResetSize;
    ++_tryCount;
    if (!ResetSize()) return;
    // A checksum failure deletes the file; it is downloaded once more in the same attempt.
    for (int round = 0; round < 2; ++round) {
        _state = DownloadMacState::Download;
        _error.clear();
        checkedOnTheWay_ = false;
        if (!Download()) {
            if (_state != DownloadMacState::Error) Fail("Download Error");
            // Only a checksum failure earns the second round.
            if (_error.rfind("Check MD5 Error", 0) != 0) return;
            continue;
        }
        _state = DownloadMacState::Md5;
        if (checkedOnTheWay_ || CheckMd5(_downUnit->savePath)) {
            _state = DownloadMacState::Complete;
            return;
        }
    }
}

std::vector<DownloadUnitPtr> DownloadFileMac::UnitsLocked() const {
    std::vector<DownloadUnitPtr> units{_downUnit};
    units.insert(units.end(), _followers.begin(), _followers.end());
    return units;
}

bool DownloadFileMac::AllCancelledLocked() const {
    if (!_downUnit->isDelete) return false;
    for (const auto& f : _followers)
        if (!f->isDelete) return false;
    return true;
}

// ---- the manager ----

DownloadMgr& DownloadMgr::Instance() {
    static DownloadMgr mgr;
    return mgr;
}

DownloadMgr::DownloadMgr() {
    engine::net::SetConnectionLimitPerServer(100);
    ApplyMaxBytesSetting();
    // Workers still fetching when the game quits are stopped and joined with the engine, not by
    // this static's destructor, which runs after statics they use are gone.
    engine::AtShutdown([] { Instance().Shutdown(); });
}

void DownloadMgr::ApplyMaxBytesSetting() {
    // The deployment may cap downloads tighter or looser than the built-in 512 MiB; a value that
    // is not a positive whole number is a settings error, reported and not applied.
    if (engine::Settings::Has(kMaxBytesSetting)) {
        try {
            const int64_t cap = engine::Settings::GetInt(kMaxBytesSetting);
            if (cap > 0)
                g_maxFileBytes = cap;
            else
                engine::LogError(std::string("settings: \"") + kMaxBytesSetting +
                                 "\" must be above 0; downloads keep the cap of " +
                                 std::to_string(g_maxFileBytes.load()) + " bytes");
        } catch (const engine::SettingsError& e) {
            engine::LogError(e.what());
        }
    }
}

DownloadMgr::~DownloadMgr() {
    Shutdown();
}

std::string DownloadMgr::WriteProblemIn(const std::string& error) {
    const size_t at = error.find(kCannotWrite);
    return at == std::string::npos ? "" : error.substr(at + std::strlen(kCannotWrite));
}

void DownloadMgr::SetMaxFileBytes(int64_t bytes) {
    g_maxFileBytes = bytes;
}
int64_t DownloadMgr::MaxFileBytes() {
    return g_maxFileBytes;
}
bool DownloadMgr::Stopping() {
    return g_stopping;
}

void DownloadMgr::DownloadAsync(const DownloadUnitPtr& unit) {
    if (!unit) return;
    if (unit->savePath.empty() || HasParentReference(unit->savePath) || unit->downUrl.empty()) {
        engine::LogError("download refused: " + unit->name + " path '" + unit->savePath + "'");
        auto job = std::make_shared<DownloadFileMac>(unit);
        job->_state = DownloadMacState::Error;
        job->_error = "Bad Download Unit";
        std::lock_guard lock(_lock);
        _errorList.push_back({job, unit, job->_error});
        return;
    }
    std::lock_guard lock(_lock);
    // The same file already on its way: ride on that transfer.
    auto same = [&](const DownloadFileMacPtr& job) {
        const DownloadUnit& u = *job->_downUnit;
        return job && !job->AllCancelledLocked() && u.savePath == unit->savePath &&
               u.downUrl == unit->downUrl && u.md5 == unit->md5 &&
               u.replaceExisting == unit->replaceExisting;
    };
    for (auto& queued : _readyList)
        if (same(queued)) return queued->_followers.push_back(unit);
    for (auto& [id, w] : _runningList)
        if (w.job && same(w.job)) return w.job->_followers.push_back(unit);
    // A job for it that was just given up, its failure not yet delivered: the same answer.
    for (size_t i = 0, n = _errorList.size(); i < n; ++i) {
        const FailedAttempt f = _errorList[i];
        if (same(f.job) && f.job->_state == DownloadMacState::Error &&
            std::find(_readyList.begin(), _readyList.end(), f.job) == _readyList.end())
            return _errorList.push_back({f.job, unit, f.message});
    }
    auto job = std::make_shared<DownloadFileMac>(unit);
    _readyList.push_back(job);
    if (int(_runningList.size()) >= MAX_THREAD_COUNT) return;
    StartWorkerLocked();
}

void DownloadMgr::StartWorkerLocked() {
    int id = nextWorkerId_++;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    Worker& w = _runningList[id];
    w.alive = alive;
    w.thread = std::thread([this, id, alive] { WorkerLoop(id, alive); });
}

std::deque<DownloadFileMacPtr>::iterator DownloadMgr::FirstDueLocked() {
    // Cancelled jobs count as due: the worker that takes one drops it at once.
    return std::find_if(_readyList.begin(), _readyList.end(), [](const DownloadFileMacPtr& job) {
        return job->AllCancelledLocked() || job->_backoff.Ready();
    });
}

void DownloadMgr::WorkerLoop(int id, std::shared_ptr<std::atomic<bool>> alive) {
    while (true) {
        DownloadFileMacPtr job;
        {
            std::lock_guard lock(_lock);
            auto it = _runningList.find(id);
            if (_readyList.empty() || g_stopping || it == _runningList.end()) break;
            // A job still waiting out its back-off stays queued; with none due the worker ends
            // and Update() starts one when a wait is over.
            auto due = FirstDueLocked();
            if (due == _readyList.end()) break;
            job = *due;
            _readyList.erase(due);
            if (job->AllCancelledLocked()) {
                it->second.job = nullptr;
                continue;
            }
            it->second.job = job;
        }
        job->Run();
        DownloadMacState state = job->_state;
        const bool checksumFailed =
            state == DownloadMacState::Error && job->_error.rfind("Check MD5 Error", 0) == 0;
        if (checksumFailed) ++job->_checksumFailures;
        const int checksumLimit = job->_downUnit->maxChecksumFailures;
        const bool givenUp =
            state == DownloadMacState::Error &&
            ((checksumFailed && checksumLimit > 0 && job->_checksumFailures >= checksumLimit) ||
             (job->_downUnit->maxTries > 0 && job->_tryCount >= job->_downUnit->maxTries));
        if (givenUp && checksumFailed)
            engine::LogError("download " + job->_downUnit->name + " given up until the next start: " +
                             std::to_string(job->_checksumFailures) +
                             " copies from " + job->_downUnit->downUrl +
                             " did not match the expected checksum");
        std::lock_guard lock(_lock);
        auto it = _runningList.find(id);
        if (state == DownloadMacState::Complete) {
            for (auto& unit : job->UnitsLocked()) _completeList.push_back(unit);
            if (it != _runningList.end()) it->second.job = nullptr;
            continue;
        }
        if (state == DownloadMacState::Error) {
            if (it != _runningList.end()) it->second.job = nullptr;
            job->_backoff.Failed();
            if (!g_stopping && !givenUp) _readyList.push_back(job);
            int tries = job->_tryCount;
            if (givenUp || tries == 3 || tries == 10 || tries == 100)
                for (auto& unit : job->UnitsLocked()) _errorList.push_back({job, unit, job->_error});
            break;
        }
        engine::LogError("Error DownloadMacState " + std::to_string(int(state)) + " " +
                         job->_downUnit->name);
        break;  // still holding the job: Update() queues it again
    }
    alive->store(false);
}

void DownloadMgr::Update() {
    // 1. Completions.
    std::vector<DownloadUnitPtr> done;
    {
        std::lock_guard lock(_lock);
        done.swap(_completeList);
    }
    for (auto& unit : done) {
        if (unit->isDelete) continue;
        unit->isDelete = true;
        try {
            int64_t size = unit->size;
            if (unit->progressFun) unit->progressFun(*unit, size, size);
            if (unit->completeFun) unit->completeFun(*unit);
        } catch (const std::exception& e) {
            engine::LogError(std::string("UpdateComplete ") + e.what());
        }
    }
    // 2. Progress of the jobs in the workers' hands.
    std::vector<std::pair<DownloadFileMacPtr, DownloadUnitPtr>> held;
    {
        std::lock_guard lock(_lock);
        for (auto& [id, w] : _runningList)
            if (w.job)
                for (auto& unit : w.job->UnitsLocked()) held.emplace_back(w.job, unit);
    }
    for (auto& [job, unit] : held) {
        DownloadUnit& u = *unit;
        int64_t all = job->_allSize;
        if (u.isDelete || !u.progressFun || all < 1) continue;
        try {
            u.progressFun(u, job->_curSize, all);
        } catch (const std::exception& e) {
            engine::LogError(std::string("UpdateProgress ") + e.what());
        }
    }
    // 3. Errors.
    std::vector<FailedAttempt> failed;
    {
        std::lock_guard lock(_lock);
        failed.swap(_errorList);
    }
    for (auto& f : failed) {
        DownloadUnit& u = *f.unit;
        if (u.isDelete || !u.errorFun) continue;
        try {
            u.errorFun(u, f.message);
        } catch (const std::exception& e) {
            engine::LogError(std::string("UpdateError ") + e.what());
        }
    }
    // 4. Workers: forget the ended ones, start one more when there is work.
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(_lock);
        if (_runningList.empty() && _readyList.empty()) return;
        for (auto it = _runningList.begin(); it != _runningList.end();) {
            if (!it->second.alive->load()) {
                if (it->second.job) {
                    if (std::find(_readyList.begin(), _readyList.end(), it->second.job) ==
                        _readyList.end())
                        _readyList.push_back(it->second.job);
                }
                ended.push_back(std::move(it->second.thread));
                it = _runningList.erase(it);
            } else {
                ++it;
            }
        }
        if (!g_stopping && int(_runningList.size()) < MAX_THREAD_COUNT &&
            FirstDueLocked() != _readyList.end() &&
            engine::net::Reachability() != engine::net::NetworkReachability::NotReachable)
            StartWorkerLocked();
    }
    for (auto& t : ended)
        if (t.joinable()) t.join();
}

void DownloadMgr::ClearAllDownloads() {
    std::lock_guard lock(_lock);
    for (auto& job : _readyList)
        for (auto& unit : job->UnitsLocked()) unit->isDelete = true;
    for (auto& [id, w] : _runningList)
        if (w.job)
            for (auto& unit : w.job->UnitsLocked()) unit->isDelete = true;
    for (auto& unit : _completeList) unit->isDelete = true;
}

void DownloadMgr::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_lock);
        g_stopping = true;
        for (auto& job : _readyList)
            for (auto& unit : job->UnitsLocked()) unit->isDelete = true;
        for (auto& [id, w] : _runningList) {
            if (w.job)
                for (auto& unit : w.job->UnitsLocked()) unit->isDelete = true;
            threads.push_back(std::move(w.thread));
        }
        _readyList.clear();
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
    std::lock_guard lock(_lock);
    _runningList.clear();
    _completeList.clear();
    _errorList.clear();
    g_stopping = false;
}

size_t DownloadMgr::WorkerCount() {
    std::lock_guard lock(_lock);
    return _runningList.size();
}

size_t DownloadMgr::ReadyCount() {
    std::lock_guard lock(_lock);
    return _readyList.size();
}

}  // namespace tavorix
