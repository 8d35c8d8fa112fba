// Downloading the content server's whole song tree over loopback: the game's downloader with its
// 20 workers beside curl fetching the same files 20 at a time, in the same run.
//   build/bench/bench_download --benchmark_min_time=3
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "download/download_mgr.h"
#include "download_support.h"
#include "engine/net/reachability.h"

using namespace delivery_test;

namespace {

const std::string kTree = std::string(TAVORIX_TEST_BUILD_DIR) + "/content-server";

struct Tree {
    std::vector<std::string> files;  // paths under the tree
    int64_t bytes = 0;
    Tree() {
        for (const auto& e : fs::recursive_directory_iterator(kTree + "/TavorixColor"))
            if (e.is_regular_file()) {
                // Cutting off kTree and its slash turns kTree/TavorixColor/a.mp3 into
                // TavorixColor/a.mp3, which Server().Url() can use because the server is rooted at
                // the same folder.
                files.push_back(e.path().string().substr(kTree.size() + 1));
                bytes += int64_t(e.file_size());
            }
    }
};

ContentServer& Server() {
    static ContentServer server(kTree);
    return server;
}

void BM_DownloadMgrTree(benchmark::State& state) {
    Tree tree;
    engine::net::SetReachabilityOverride(
        engine::net::NetworkReachability::ReachableViaLocalAreaNetwork);
    for (auto _ : state) {
        // A new folder for each iteration, so that no pass finds files of the one before. Files
        // are named by their index, since equal names from different folders would collide.
        TempDir dir;
        int done = 0;
        for (size_t i = 0; i < tree.files.size(); ++i) {
            auto u = std::make_shared<tavorix::DownloadUnit>("f", Server().Url(tree.files[i]),
                                                             dir / std::to_string(i));
            tavorix::DownloadMgr::Instance().DownloadAsync(u);
            u->completeFun = [&done](tavorix::DownloadUnit&) { ++done; };
        }
        // This thread pumps Update() until every file is counted. The callbacks hold a reference
        // to done, so the iteration must not end before the last of them has run.
        while (done < int(tree.files.size())) {
            tavorix::DownloadMgr::Instance().Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.SetBytesProcessed(state.iterations() * tree.bytes);
    state.counters["files"] = double(tree.files.size());
}
// Wall time, because this thread mostly sleeps between updates: its own CPU time would leave out
// most of the transfer and overstate the rate.
BENCHMARK(BM_DownloadMgrTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlTree(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        TempDir dir;
        // One process fetches the whole tree. -f turns an HTTP error into a failing exit status,
        // and --noproxy keeps a proxy from the environment out of the loopback requests.
        std::string cmd = "curl -s -S -f --no-progress-meter --noproxy '*' --parallel --parallel-max 20";
        for (size_t i = 0; i < tree.files.size(); ++i)
            cmd += " -o '" + (dir / std::to_string(i)) + "' '" + Server().Url(tree.files[i]) + "'";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_CurlTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
