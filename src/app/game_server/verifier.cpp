/*
 * Worker threads take submissions from the score queue, unpack each replay, have it judged by a
 * child process with limits, and store the verdict. Loop fetches an item, VerifyOne unpacks it and
 * calls RunVerifierChild, and the result goes back through the store's Finish. stop_ is shared
 * with the child's read loop, so shutting down also ends a run in progress. An item whose verdict
 * is not stored is left to its lease.
 */
#include "app/game_server/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/game_server/save_codec.h"
#include "engine/log.h"

namespace tavorix::gameserver {

namespace fs = std::filesystem;

namespace {

// A temporary folder of the verification's own, removed with everything in it.
struct TempDir {
    fs::path path;
    explicit TempDir(const fs::path& under) {
        // mkdtemp writes the real name over the X's, so it needs a buffer it can change; tmpl
        // holds the finished path afterwards.
        std::string tmpl = (under / "tavorix-verify-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder under " +
                                                            under.string());
        path = tmpl;
    }
    ~TempDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns the last `most` bytes without trailing line ends, or "" when the file cannot be read.
std::string Tail(const fs::path& file, size_t most) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    if (s.size() > most) s = s.substr(s.size() - most);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

ScoreVerdict Refused(const std::string& code, const std::string& detail) {
    return {false, code, detail};
}

}  // namespace

ChildVerdict RunVerifierChild(const VerifierOptions& o, const ScoreSubmission& sub,
                              const std::string& replayJson, const std::atomic<bool>* stop) {
    const auto start = std::chrono::steady_clock::now();
    ChildVerdict out;
    // The returns below go through here, so refusals carry the elapsed time as well.
    auto done = [&](ScoreVerdict v) {
        out.verdict = std::move(v);
        out.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return out;
    };
    // Removed on every way out. Once the child is running, each return below comes after it has
    // been waited for.
    TempDir tmp(o.workDir.empty() ? fs::temp_directory_path() : o.workDir);
    const fs::path replayFile = tmp.path / "replay.json", data = tmp.path / "data";
    {
        std::ofstream f(replayFile, std::ios::binary);
        f << replayJson;
        if (!f) return done(Refused("crashed", "cannot write the replay for the verifier"));
    }
    fs::create_directories(data);

    std::vector<std::string> args = {o.tool.string()};
    if (!o.config.empty()) args.insert(args.end(), {"--config", o.config.string()});
    if (!o.resourceRoot.empty())
        args.insert(args.end(), {"--resource-root", o.resourceRoot.string()});
    args.insert(args.end(),
                {"--data-dir", data.string(), "verify", replayFile.string(), "--content",
                 o.content.string(), "--level-hash", sub.levelHash, "--level-id",
                 std::to_string(sub.claim.levelId), "--score", std::to_string(sub.claim.score),
                 "--star", std::to_string(sub.claim.star), "--crown",
                 std::to_string(sub.claim.crown)});
    // The pointers lead into the strings of args, which must not change before execv. This list
    // and errFile are built before the fork because allocating memory is not allowed in the child.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errFile = (tmp.path / "stderr.txt").string();

    int pipeFds[2];
    // Close-on-exec keeps these ends out of children that other verifier threads fork at the same
    // moment. One of them holding the write end would delay the end of output here. The copy dup2
    // makes on descriptor 1 does not have the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return done(Refused("crashed", "no pipe"));
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return done(Refused("crashed", "cannot start the verifier"));
    }
    // The child leads a process group of its own, so kill(-pid) also reaches processes it starts.
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        // The soft limit sends SIGXCPU and the hard limit, one second later, SIGKILL: with 60 that
        // is at 60 s and 61 s of CPU time.
        rlimit cpu{o.cpuSeconds, o.cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        if (o.memoryBytes > 0) {
            rlimit as{o.memoryBytes, o.memoryBytes};
            setrlimit(RLIMIT_AS, &as);
        }
        const int in = open("/dev/null", O_RDONLY);
        // Errors go to a file, apart from the verdict on the pipe, and Tail quotes the end of it
        // when the child crashes.
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0) dup2(in, 0);
        dup2(pipeFds[1], 1);
        if (err >= 0) dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the server; the parent sees code 127 without JSON and answers "crashed".
        _exit(127);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(pipeFds[1]);
    setpgid(pid, pid);  // either side may get there first

    // Read its answer (bounded) until it ends or its wall-clock time is over.
    std::string output;
    // Counted from the start of the call, so preparing the folder uses up some of the time too.
    const auto deadline = start + std::chrono::seconds(o.wallSeconds);
    bool timedOut = false, stopped = false;
    for (;;) {
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // Waits 200 ms at most, so that *stop is looked at again soon even when the child prints
        // nothing.
        const int r = poll(&p, 1, int(std::min<long long>(left, 200)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buf[4096];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        // Later output is still read but dropped, so a child that prints a lot does not block on a
        // full pipe. The size is tested before appending, so the text can pass 64 KiB by up to
        // 4095 bytes.
        if (output.size() < 64 * 1024) output.append(buf, size_t(n));
    }
    close(pipeFds[0]);
    if (timedOut || stopped) kill(-pid, SIGKILL);
    if (stopped) {
        // The killed child is waited for, so it does not stay behind as a zombie.
        int ignored = 0;
        waitpid(pid, &ignored, 0);
        return done(Refused("stopped", "the server stopped"));
    }
    int status = 0;
    if (!timedOut) {
        // Output closed: the child is ending; it still has the rest of its time to do so.
        for (;;) {
            // Does not block, since a child can close its output and go on running; it is asked
            // every 10 ms until the deadline.
            const pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                kill(-pid, SIGKILL);
                break;
            }
            usleep(10000);
        }
    }
    if (timedOut) {
        waitpid(pid, &status, 0);
        return done(Refused("timeout", "the verifier ran past " + std::to_string(o.wallSeconds) +
                                           " s and was stopped"));
    }
    kill(-pid, SIGKILL);  // anything it left behind in its group
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The two signals of the CPU limit. A kill for wall-clock time has already returned above.
        if (sig == SIGXCPU || sig == SIGKILL)
            return done(Refused("timeout", "the verifier used its " +
                                               std::to_string(o.cpuSeconds) + " s of CPU"));
        return done(Refused("crashed", std::string("the verifier died of signal ") +
                                           std::to_string(sig) + ": " + Tail(errFile, 300)));
    }
    // One line of JSON, the last one printed.
    std::string line = output;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    // "a\nb\n" leaves "b", so lines printed before the verdict do no harm.
    if (auto nl = line.rfind('\n'); nl != std::string::npos) line = line.substr(nl + 1);
    // With exceptions turned off, bad or empty text gives a discarded value, which the test below
    // answers with "crashed".
    const auto j = nlohmann::json::parse(line, nullptr, false);
    // Exit codes 0 and 1 both come with a verdict; others count as a crash, whatever was printed.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (j.is_discarded() || !j.is_object() || !j.contains("code") || !j["code"].is_string() ||
        (code != 0 && code != 1))
        return done(Refused("crashed", "the verifier exited with " + std::to_string(code) + ": " +
                                           Tail(errFile, 300)));
    const std::string verdictCode = j["code"].get<std::string>();
    // Only these codes are passed on, so the child's output cannot add arbitrary keys to verdicts_
    // and its metric labels.
    static const char* const kCodes[] = {"listed",        "malformed", "unknown-version",
                                         "claim",         "impossible-input", "unknown-level",
                                         "level-hash",    "mismatch"};
    if (std::find(std::begin(kCodes), std::end(kCodes), verdictCode) == std::end(kCodes))
        return done(Refused("crashed", "the verifier answered an unknown verdict"));
    // The exit code and the printed code must agree: exit 0 with "mismatch" is not listed.
    const bool listed = code == 0 && verdictCode == "listed";
    std::string detail;
    if (j.contains("detail") && j["detail"].is_string()) detail = j["detail"].get<std::string>();
    if (detail.size() > 1000) detail.resize(1000);
    return done({listed, listed ? "listed" : verdictCode, detail});
}

Verifiers::Verifiers(ScoreStore& store, VerifierOptions options)
    : store_(store), options_(std::move(options)) {
    // Started in the body, when all members are initialised, since Loop uses them at once. With 0
    // threads nothing is taken from the queue.
    for (unsigned i = 0; i < options_.threads; ++i) threads_.emplace_back([this] { Loop(); });
}

Verifiers::~Verifiers() {
    // Set before Wake, so that a woken thread sees it. The joins must finish before the members
    // the threads use are destroyed.
    stop_ = true;
    Wake();
    for (auto& t : threads_) t.join();
}

void Verifiers::Wake() {
    {
        // Setting woken_ under the mutex keeps a wake-up from falling between a thread's test and
        // its sleep. If no thread is waiting it stays set, and the next wait returns at once.
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void Verifiers::Loop() {
    while (!stop_) {
        std::optional<QueuedScore> item;
        try {
            // A store error is logged and then treated like an empty queue, so the next try comes
            // after the wait below and not in a tight loop.
            item = store_.Take(options_.leaseSeconds);
        } catch (const std::exception& e) {
            engine::LogErrorF("verifier: the queue cannot be read: ", e.what());
        }
        if (item) {
            VerifyOne(*item);
            // Looks again without waiting, so a backlog is worked off in one go.
            continue;
        }
        std::unique_lock lock(mutex_);
        // The first thread to leave the wait clears woken_, so the others may sleep on. The
        // one-second limit finds items for which nobody called Wake.
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return woken_ || stop_.load(); });
        woken_ = false;
    }
}

void Verifiers::VerifyOne(const QueuedScore& item) {
    ChildVerdict v;
    // A replay that does not unpack within maxReplayBytes is refused without starting a child, and
    // its time is recorded as 0.
    const auto json = DecompressSave(item.sub.replay, options_.maxReplayBytes);
    if (!json) {
        v.verdict = Refused("malformed", "the replay does not unpack");
    } else {
        try {
            v = RunVerifierChild(options_, item.sub, *json, &stop_);
        } catch (const std::exception& e) {
            v.verdict = Refused("crashed", e.what());
        }
    }
    // Returns before the counters and Finish, so an interrupted run leaves no trace in either.
    if (v.verdict.code == "stopped") return;  // the lease runs out; another verifier takes it
    {
        std::lock_guard lock(countsMutex_);
        ++verdicts_[v.verdict.code];
    }
    seconds_.Observe(v.seconds);
    try {
        // The attempt number goes along with the id, and false means that the item has passed to
        // another verifier.
        if (!store_.Finish(item.id, item.attempt, v.verdict))
            engine::LogInfoF("verifier: submission ", item.id, " went to another verifier");
    } catch (const std::exception& e) {
        // The lease runs out and another verifier takes the item again.
        engine::LogErrorF("verifier: verdict of submission ", item.id, " not stored: ", e.what());
    }
    engine::LogInfoF("verifier: submission ", item.id, ": ", v.verdict.code);
    // Counts finished runs, including those whose verdict could not be stored.
    verified_.fetch_add(1);
}

// Codes come out in the map's sorted order, and one that has not occurred yet has no line.
// countsMutex_ guards only the map, so it is released before the histogram is written.
std::string Verifiers::MetricsText() const {
    std::ostringstream o;
    o << "# HELP tavorix_score_verdicts_total Verified submissions by verdict.\n"
         "# TYPE tavorix_score_verdicts_total counter\n";
    {
        std::lock_guard lock(countsMutex_);
        for (const auto& [code, n] : verdicts_)
            o << "tavorix_score_verdicts_total{code=\"" << http::LabelValue(code) << "\"} " << n
              << "\n";
    }
    o << seconds_.Text("tavorix_score_verify_seconds",
                       "Time of one verification, the verifier process included.");
    return o.str();
}

}  // namespace tavorix::gameserver
