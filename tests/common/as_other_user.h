#pragma once
// Runs a piece of a test as a user who is not root, so folder permissions bind as they do for a
// player (the tests run as root, and root writes anywhere). The body runs in a forked child that
// has dropped root for "nobody" (65534); what it returns comes back as text. A test run that is
// not root already runs the body the same way, only without the change of user.
//
//   std::string why = test_common::AsOtherUser([&] { return engine::WriteWholeFile(p, "x"); });
//
// The child ends with _exit: no destructor of the test's objects runs in it.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace test_common {

inline constexpr unsigned kNobody = 65534;

inline std::string AsOtherUser(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("child: pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("child: fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            out = std::string("child: cannot drop root: ") + std::strerror(errno);
        } else {
            try {
                out = body();
            } catch (const std::exception& e) {
                out = std::string("child: ") + e.what();
            }
        }
        const char* at = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], at, left);
            if (n <= 0) break;
            at += n;
            left -= size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " (child: exit status " + std::to_string(status) + ")";
    return out;
}

}  // namespace test_common
