#include "engine/data_lock.h"

#include "engine/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace engine {

namespace {

struct LockState {
    std::mutex mutex;
    int fd = -1;
    std::string dir;
};

LockState& L() {
    static LockState s;
    return s;
}

std::string InUseText(const std::string& dir, long pid) {
    std::string text = "the data folder '" + dir + "' is in use by another copy of the game";
    if (pid > 0) text += " (process " + std::to_string(pid) + ")";
    return text + "; close that copy, or give this one another folder with --data-dir";
}

long ReadOwner(int fd) {
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(buf, &end, 10);
    return pid > 0 ? pid : 0;
}

}  // namespace

DataDirInUse::DataDirInUse(const std::string& dir, long ownerPid)
    : std::runtime_error(InUseText(dir, ownerPid)), dir_(dir), ownerPid_(ownerPid) {}

void DataDirLock::Acquire(const std::string& dir) {
    LockState& s = L();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0) {
        if (s.dir == dir) return;
        flock(s.fd, LOCK_UN);
        close(s.fd);
        s.fd = -1;
    }
    const std::string path = dir + "/tavorix.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogErrorF("cannot open the lock file '", path, "': ", std::strerror(errno),
                  "; running without the data folder lock");
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) {
            long owner = ReadOwner(fd);
            close(fd);
            throw DataDirInUse(dir, owner);
        }
        LogErrorF("cannot lock '", path, "': ", std::strerror(err),
                  "; running without the data folder lock");
        close(fd);
        return;
    }
    // The owner's id is only for the message a second copy prints; a failure here is harmless.
    const std::string pid = std::to_string(long(getpid())) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        LogErrorF("cannot write the process id into '", path, "'");
    s.fd = fd;
    s.dir = dir;
}

void DataDirLock::Release() {
    LockState& s = L();
    std::lock_guard lock(s.mutex);
    if (s.fd < 0) return;
    // The file stays (with the old id, read only by a copy that finds it locked): removing it
    // would let two later copies lock two different files of the same name.
    flock(s.fd, LOCK_UN);
    close(s.fd);
    s.fd = -1;
    s.dir.clear();
}

bool DataDirLock::Held() {
    LockState& s = L();
    std::lock_guard lock(s.mutex);
    return s.fd >= 0;
}

}  // namespace engine
