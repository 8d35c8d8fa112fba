#pragma once
// Shared pieces of the download and song preparation tests: temporary folders, an in-process file
// server whose faults a test sets, the real content server and nginx as child processes, and
// frame loops.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/world.h"

namespace delivery_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    std::string Write(const std::string& rel, const std::string& bytes) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// Deterministic bytes that differ at every offset a resume could get wrong.
std::string Pattern(size_t n, unsigned seed = 1);

// Runs frames (each also sleeps a millisecond so the workers get the cores) until done() holds;
// the wall-clock bound only keeps a broken test from hanging.
bool FramesUntil(const std::function<bool()>& done, int seconds = 60);
void Frames(int n);

// While alive, the downloads' back-off waits run on a clock of the test's own that each frame of
// FramesUntil and Frames moves on by `step` seconds: retries come after frames, not real time.
class BackoffClock {
public:
    explicit BackoffClock(double step = 1.0 / 60);
    ~BackoffClock();
    BackoffClock(const BackoffClock&) = delete;
    BackoffClock& operator=(const BackoffClock&) = delete;
    static double Now();
    static void Advance(double seconds);
    static void SetStep(double seconds);
};

// A file server in this process: serves the files set on it (ranges honoured), counts and
// records requests, and has faults a test can switch on.
class FileServer {
public:
    FileServer();
    ~FileServer();
    void Put(const std::string& path, std::string bytes);
    // The file that GETs of path serve once the GET now being answered (or the next one) is
    // over: a server whose copy changes between two fetches. Several queue up in order.
    void PutAfter(const std::string& path, std::string bytes);
    std::string Url(const std::string& path) const;
    int Port() const { return port_; }

    struct Seen {
        std::string path;
        std::string range;  // the Range header, "" when none
        std::string method;
    };
    std::vector<Seen> Requests();
    int RequestCount(const std::string& path);

    // Every n-th GET (counted over all paths) sends half its bytes, then drops the connection.
    std::atomic<int> cutEvery{0};
    // Milliseconds to wait before each 16 KiB block of a body.
    std::atomic<int> blockDelayMs{0};
    // Status to answer for every request (0: normal).
    std::atomic<int> forceStatus{0};
    // Ignore Range headers (some servers do): always the whole file with 200.
    std::atomic<bool> ignoreRanges{false};
    // Answer HEAD with 405 (some servers and CDNs do).
    std::atomic<bool> refuseHead{false};
    // Body bytes handed to connections so far, over all requests.
    std::atomic<int64_t> bytesServed{0};

private:
    void Handle(const httplib::Request& req, httplib::Response& res);
    httplib::Server srv_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::vector<std::string>> later_;
    std::vector<Seen> seen_;
    int gets_ = 0;
};

// tavorix-content-server of the build on a free port, serving root, with extra flags.
class ContentServer {
public:
    explicit ContentServer(const std::string& root, const std::vector<std::string>& extra = {});
    ~ContentServer();
    int Port() const { return port_; }
    std::string Url(const std::string& path = "") const;
    void Stop();

private:
    int pid_ = -1;
    int port_ = 0;
};

// Debian's nginx on a free port with a configuration of its own in a temporary folder, serving
// root as a static tree. Available() is false when nginx is not installed.
class Nginx {
public:
    explicit Nginx(const std::string& root);
    ~Nginx();
    static bool Installed();
    bool Running() const { return port_ > 0; }
    std::string Url(const std::string& path = "") const;
    const std::string& Failure() const { return failure_; }
    // The requests served so far (the start's own probe left out), from nginx's access log:
    // method, status, body bytes sent and the decoded path. A request is logged when it ends.
    struct Served {
        std::string method;
        int status = 0;
        int64_t bytes = 0;
        std::string path;
    };
    std::vector<Served> AccessLog() const;

private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = 0;
    std::string failure_;
};

// Percent-encodes a path for an address (spaces in song names).
std::string EncodePath(const std::string& path);

}  // namespace delivery_test
