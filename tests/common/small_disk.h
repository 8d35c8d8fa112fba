#pragma once
// A small disk of a test's own: a tmpfs mounted on a folder, to fill it up or make it
// read-only and see what the code under test does. Mounting needs root; where the machine does
// not allow it, Mounted() is false and the test skips.
//
//   test_common::SmallDisk disk(folder, 512 * 1024);
//   if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
//   disk.Fill();            // every free byte taken by a filler file
//   disk.Unfill();          // the space comes back
//   disk.SetReadOnly(true); // remounted read-only (and back with false)
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_common {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, size_t bytes)
        : folder_(folder), options_("size=" + std::to_string(bytes)) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) == 0)
            mounted_ = true;
        else
            why_ = "cannot mount a tmpfs on " + folder_ + ": " + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

    // Writes a filler file until the disk says it is full.
    void Fill() {
        const std::string filler = folder_ + "/.filler";
        FILE* f = std::fopen(filler.c_str(), "ab");
        if (!f) return;
        static const char block[4096] = {};
        while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
        }
        // Whatever is left of a last block.
        while (std::fwrite(block, 1, 1, f) == 1 && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    void Unfill() { std::filesystem::remove(folder_ + "/.filler"); }
    bool SetReadOnly(bool on) {
        const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
        return ::mount(nullptr, folder_.c_str(), nullptr, flags, options_.c_str()) == 0;
    }

private:
    std::string folder_;
    std::string options_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_common
