#pragma once
// A throw-away PostgreSQL for tests and benchmarks: initdb and pg_ctl of Debian's postgresql
// package into a temporary folder, listening on a free port of 127.0.0.1 only, run as the
// "postgres" user when we are root (PostgreSQL refuses to run as root). Stopped and removed
// when destroyed.
#include <filesystem>
#include <string>

namespace servers_test {

class PostgresProcess {
public:
    PostgresProcess();
    ~PostgresProcess();
    PostgresProcess(const PostgresProcess&) = delete;
    PostgresProcess& operator=(const PostgresProcess&) = delete;
    // False (with the reason in Error()) when PostgreSQL is not installed or did not start.
    bool Running() const { return running_; }
    const std::string& Error() const { return error_; }
    // A libpq address of the server's Unix socket in its own folder (it opens no TCP port).
    std::string Url() const;

private:
    int Run(const std::string& command);
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    int port_ = 5432;  // names the socket file only
    bool running_ = false;
    std::string error_;
};

}  // namespace servers_test
