#pragma once
// A test that needs the real window runs itself again, as a child process under Xvfb
// (xvfb-run), with the current test selected and an environment variable naming a fresh folder.
// The child's first step marks that folder, so the parent can tell a display that never came up
// (the test is skipped: the machine has no Xvfb to give) from a game that failed (the test fails).
// The child leaves its frames and facts in the folder; the folder goes with the XvfbChild.
//
//   TEST(WindowRun, ThreadedSomethingIsDrawnUnderXvfb) {
//       if (const char* dir = std::getenv("MY_CHILD")) std::_Exit(MyChild(dir));  // child side
//       if (!XvfbInstalled()) GTEST_SKIP() << "xvfb-run is not installed";
//       const XvfbChild child("MY_CHILD");                 // runs the child, waits for it
//       if (!child.started()) GTEST_SKIP() << child.Describe();
//       ASSERT_TRUE(child.succeeded()) << child.Describe();
//       auto frame = child.Frame("main.png");              // kept by eye with TAVORIX_KEEP_FRAMES
//   }
//
//   int MyChild(const std::string& dir) { MarkChildStarted(dir); ... }
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace tavorix {

inline bool XvfbInstalled() {
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}

inline void MarkChildStarted(const std::string& dir) {
    std::ofstream(dir + "/started") << "1";
}

class XvfbChild {
public:
    // screen is Xvfb's "WxHxDepth"; extraEnv adds NAME=value pairs for the child.
    explicit XvfbChild(const std::string& childVar, const std::string& screen = "540x960x24",
                       const std::vector<std::string>& extraEnv = {}) {
        char pattern[] = "/tmp/tavorix-xvfb-XXXXXX";
        if (!mkdtemp(pattern)) {
            error_ = "no temporary folder";
            return;
        }
        dir_ = pattern;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
        env.push_back(childVar + "=" + dir_.string());
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        env.push_back("ALSOFT_DRIVERS=null");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> args = {
            "xvfb-run",
            "-a",
            "-s",
            "-screen 0 " + screen + " -nolisten tcp",
            std::filesystem::read_symlink("/proc/self/exe").string(),
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Two "xvfb-run -a" started at once (tests run side by side) may pick the same display
        // and one of them fails to start: a second try takes another.
        for (int attempt = 0; attempt < 2 && !started(); ++attempt) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), envp.data()) != 0) {
                error_ = "xvfb-run could not be started";
                return;
            }
            waitpid(pid, &status_, 0);
        }
    }
    ~XvfbChild() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    XvfbChild(const XvfbChild&) = delete;
    XvfbChild& operator=(const XvfbChild&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // A display came up and the child began.
    bool started() const { return !dir_.empty() && std::filesystem::exists(dir_ / "started"); }
    bool succeeded() const { return started() && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    bool Has(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    std::string Describe() const {
        if (!error_.empty()) return error_;
        if (!started())
            return "Xvfb could not start a display here (xvfb-run status " +
                   std::to_string(status_) + "); the window test needs one";
        return "the windowed child ended with status " + std::to_string(status_);
    }
    // A file the child saved, copied first to $TAVORIX_KEEP_FRAMES (a folder) when set, so the
    // frames can be looked at by eye.
    std::string Kept(const std::string& name, const std::string& keptAs = "") const {
        const std::filesystem::path p = dir_ / name;
        if (const char* keep = std::getenv("TAVORIX_KEEP_FRAMES")) {
            std::error_code ec;
            std::filesystem::copy_file(
                p, std::filesystem::path(keep) / (keptAs.empty() ? name : keptAs),
                std::filesystem::copy_options::overwrite_existing, ec);
        }
        return p.string();
    }

private:
    std::filesystem::path dir_;
    int status_ = -1;
    std::string error_;
};

}  // namespace tavorix
