/*
 * Runs a private PostgreSQL for the life of one object. The constructor finds the installed
 * programs, makes a folder, then runs initdb and pg_ctl in it; a step found to have failed leaves
 * its reason in error_ and running_ false, so callers must ask Running() before using Url().
 * Commands go through Run, which logs to that same folder, so the folder has to exist first. The
 * destructor stops the server before it deletes the files.
 */
#include "servers/postgres_support.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace servers_test {
namespace fs = std::filesystem;

namespace {

fs::path FindBin() {
    fs::path best;
    std::error_code ec;
    // With the error code a missing folder gives an empty loop instead of an exception.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        // best ends in bin, so its parent is the version folder to compare with; the greatest path
        // wins, 16 over 15.
        if (fs::exists(e.path() / "bin/initdb") && e.path() > best.parent_path())
            best = e.path() / "bin";
    }
    return best;
}

}  // namespace

int PostgresProcess::Run(const std::string& command) {
    std::string line = command;
    if (geteuid() == 0) line = "runuser -u postgres -- " + command;
    return std::system((line + " >>" + (dir_ / "commands.log").string() + " 2>&1").c_str());
}

PostgresProcess::PostgresProcess() {
    bin_ = FindBin();
    if (bin_.empty()) {
        error_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return;
    }
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("tavorix-pg-" + std::to_string(rd()));
    fs::create_directories(dir_);
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw) {
            error_ = "running as root and there is no postgres user";
            return;
        }
        // Run switches to the postgres user when root, and that user must be able to create the
        // data folder here.
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            error_ = "cannot hand the folder to postgres";
            return;
        }
    }
    const fs::path data = dir_ / "data";
    if (Run((bin_ / "initdb").string() + " -D " + data.string() +
            " -U tavorix --auth=trust -E UTF8 --no-sync") != 0) {
        error_ = "initdb failed; see " + (dir_ / "commands.log").string();
        return;
    }
    // The server listens on a Unix socket in this folder only, never on a TCP port: no other
    // server can answer in its place, and the port number only names the socket file.
    running_ = Run((bin_ / "pg_ctl").string() + " -D " + data.string() + " -l " +
                   (dir_ / "server.log").string() + " -w -t 60 -o \"-p " + std::to_string(port_) +
                   " -k " + dir_.string() +
                   " -c listen_addresses='' -c max_connections=200\" start") == 0;
    if (!running_) error_ = "pg_ctl start failed; see " + (dir_ / "server.log").string();
}

PostgresProcess::~PostgresProcess() {
    if (running_)
        Run((bin_ / "pg_ctl").string() + " -D " + (dir_ / "data").string() + " -m fast -w stop");
    std::error_code ec;
    // dir_ is still empty when no installation was found.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string PostgresProcess::Url() const {
    // The host is left out before the slash and given as a folder instead, which makes libpq use
    // the socket there.
    return "postgresql://tavorix@/postgres?host=" + dir_.string() + "&port=" + std::to_string(port_);
}

}  // namespace servers_test
