// The content server under load on 127.0.0.1: many parallel downloads come back byte for byte
// while slow clients trickle their request heads, and those slow clients are dropped at their
// deadline instead of holding the server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "servers/server_support.h"

namespace {

using namespace servers_test;

TEST(ContentServerLoadThreaded, ParallelDownloadsAreServedBesideSlowClients) {
    TempDir tmp;
    const fs::path root = tmp.Path() / "root";
    std::vector<std::string> files;
    for (int f = 0; f < 5; ++f) {
        std::string bytes(400'000 + f * 100'000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * (f + 3)) % 253);
        WriteFile(root / ("music/song" + std::to_string(f) + ".mp3"), bytes);
        files.push_back(std::move(bytes));
    }
    ServerProcess server(ServerBinary("tavorix-content-server"),
                         // Every client here comes from 127.0.0.1: the per-address cap
                         // (100 by default) would refuse downloads that pile up on few cores.
                         {"--root", root.string(), "--header-timeout", "2", "--max-per-ip", "0",
                          "--quiet"},
                         tmp.Path() / "server.log");
    ASSERT_GT(server.Port(), 0) << server.Banner();

    // Slow clients: one header line every 300 ms, for at most 60 lines.
    constexpr int kSlow = 20;
    std::atomic<int> slowDropped{0};
    std::atomic<int> slowConnected{0};
    std::vector<std::thread> slow;
    for (int s = 0; s < kSlow; ++s) {
        slow.emplace_back([&] {
            const int fd = Connect(server.Port(), 30);
            if (fd < 0) return;
            ++slowConnected;
            bool dropped = send(fd, "GET /music/song0.mp3 HTTP/1.1\r\n", 31, MSG_NOSIGNAL) < 0;
            for (int line = 0; line < 60 && !dropped; ++line) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                dropped = send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0;
            }
            if (dropped) ++slowDropped;
            close(fd);
        });
    }
    while (slowConnected < kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    constexpr int kDownloads = 200;
    std::vector<std::string> got(kDownloads);
    std::vector<std::string> want(kDownloads);
    std::vector<std::thread> downloads;
    for (int d = 0; d < kDownloads; ++d) {
        const std::string& file = files[static_cast<size_t>(d % 5)];
        const std::string target = "/music/song" + std::to_string(d % 5) + ".mp3";
        if (d % 4 == 3) {
            // A resume from the middle.
            const size_t from = file.size() / 3;
            want[static_cast<size_t>(d)] = file.substr(from);
            downloads.emplace_back([&, d, target, from] {
                got[static_cast<size_t>(d)] =
                    Get(server.Port(), target, "Range: bytes=" + std::to_string(from) + "-\r\n")
                        .body;
            });
        } else {
            want[static_cast<size_t>(d)] = file;
            downloads.emplace_back(
                [&, d, target] { got[static_cast<size_t>(d)] = Get(server.Port(), target).body; });
        }
    }
    for (auto& t : downloads) t.join();
    int identical = 0;
    for (int d = 0; d < kDownloads; ++d)
        identical += got[static_cast<size_t>(d)] == want[static_cast<size_t>(d)];
    EXPECT_EQ(identical, kDownloads);

    for (auto& t : slow) t.join();
    EXPECT_EQ(slowDropped, kSlow);
    EXPECT_EQ(Get(server.Port(), "/health").status, 200);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
