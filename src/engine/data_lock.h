#pragma once
// The data folder belongs to one copy of the game at a time. Two copies on one folder would each
// keep their own picture of the preference store and overwrite each other's changes, so the
// second copy is refused at start with the folder's name instead.
//
//     engine::DataDirLock::Acquire(dataDir);  // throws DataDirInUse when another copy holds it
//     ...
//     engine::DataDirLock::Release();         // at shutdown (the system drops it at exit too)
//
// The lock is flock() on "tavorix.lock" in the folder, which also holds the owner's process id
// for the message. The system releases it however the owner ends, a kill included, so a stale
// file never blocks a start.
#include <stdexcept>
#include <string>

namespace engine {

class DataDirInUse : public std::runtime_error {
public:
    DataDirInUse(const std::string& dir, long ownerPid);
    const std::string& Dir() const { return dir_; }
    long OwnerPid() const { return ownerPid_; }  // 0 when the lock file did not say

private:
    std::string dir_;
    long ownerPid_;
};

class DataDirLock {
public:
    // Takes the lock on dir (created before). A folder where locks cannot be taken at all (a
    // file system without them) is logged and allowed.
    static void Acquire(const std::string& dir);
    static void Release();
    static bool Held();
};

}  // namespace engine
