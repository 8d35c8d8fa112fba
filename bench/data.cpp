// Loading the encrypted content: decrypting and parsing the song list and the longest level file,
// and raw decryption throughput beside the openssl command line on the same file.
//
// Uses the content build's files under the resource root when they are there (the settings'
// key and IV; TAVORIX_RESOURCE_ROOT=<build>/resources picks another build's content), and
// generated files of a similar shape otherwise.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/aes_utils.h"
#include "data/note_data.h"
#include "data/song_data.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "engine/settings.h"

namespace fs = std::filesystem;
using nlohmann::json;
using VintrelTools::AESUtils;

namespace {

struct Fixture {
    std::string key;
    std::string songList;  // encrypted text
    std::string level;     // encrypted text of the longest level
    std::string levelName;
    std::string big;  // encrypted text of about 11 MB (8 MiB of plain JSON)
    fs::path dir;     // files for the command line
    std::string hexKey, hexIv;
    bool fromContent = false;
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

json GeneratedSongList() {
    json rows = json::array();
    for (int i = 0; i < 60; ++i) {
        const std::string name = "Song " + std::to_string(i);
        rows.push_back({1000 + i, name, "Artist", i % 4 == 0 ? "hard" : "normal", "star",
                        std::to_string(i * 3), "audio/" + name + ".mp3", 100,
                        "pictures/" + name + ".jpg", "Easy", 90 + i, 0, 120000, "normal;hard",
                        i % 5 == 0 ? "1" : "0", i % 7 == 0 ? "1" : "0", ""});
    }
    return rows;
}

json GeneratedLevel() {
    // 150 s at 170 BPM with a note on every eighth: about the densest level the content has.
    json rows = json::array();
    const double step = 60000.0 / 170 / 2;
    for (int i = 0; i * step < 150000; ++i) {
        rows.push_back({int(i * step), i % 9 == 0 ? "2" : "", i % 50 == 0 ? 2 : 1, "", "", "",
                        i % 13 == 0 ? "0.8" : ""});
    }
    return rows;
}

Fixture& Get() {
    static Fixture f = [] {
        Fixture f;
        engine::SetLogToStderr(false);
        engine::Settings::Load(engine::Settings::DefaultPath());
        f.key = AESUtils::ConfiguredKey();
        const auto key = AESUtils::DeriveKey(f.key);
        const auto iv = AESUtils::DeriveIv(AESUtils::AesKeyStr());
        f.hexKey = Hex(key.data(), key.size());
        f.hexIv = Hex(iv.data(), iv.size());

        if (auto list = engine::Resources::LoadText("GameData/SongList_v2")) {
            f.songList = *list;
            f.fromContent = true;
            for (const std::string& res : engine::Resources::List("Level")) {
                auto text = engine::Resources::LoadText(res);
                if (text && text->size() > f.level.size()) {
                    f.level = *text;
                    f.levelName = res;
                }
            }
            // The content server's folder beside the resource tree has every song's level.
            const fs::path served = fs::path(engine::ResourceRoot()).parent_path() /
                                    "content-server/TavorixColor/level";
            std::error_code ec;
            for (fs::directory_iterator it(served, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->file_size(ec) <= f.level.size()) continue;
                std::ifstream in(it->path(), std::ios::binary);
                f.level.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
                f.levelName = it->path().filename().string();
            }
        }
        if (!f.fromContent || f.level.empty()) {
            f.fromContent = false;
            f.songList = AESUtils::AESEncrypt(GeneratedSongList().dump(), f.key);
            f.level = AESUtils::AESEncrypt(GeneratedLevel().dump(), f.key);
            f.levelName = "generated";
        }
        std::string plain;
        while (plain.size() < (8u << 20)) plain += GeneratedLevel().dump();
        f.big = AESUtils::AESEncrypt(plain, f.key);

        f.dir = fs::temp_directory_path() / ("tavorix_bench_data_" + std::to_string(::getpid()));
        fs::create_directories(f.dir);
        std::ofstream(f.dir / "level.txt", std::ios::binary) << f.level;
        std::ofstream(f.dir / "big.txt", std::ios::binary) << f.big;
        std::fprintf(stderr, "data bench: %s content; song list %zu B, level %s %zu B, big %zu B\n",
                     f.fromContent ? "built" : "generated", f.songList.size(), f.levelName.c_str(),
                     f.level.size(), f.big.size());
        return f;
    }();
    return f;
}

void BM_SongList_DecryptParse(benchmark::State& state) {
    const Fixture& f = Get();
    size_t rows = 0;
    for (auto _ : state) {
        const json list = json::parse(AESUtils::AESDecrypt(f.songList, f.key));
        std::vector<tavorix::SongDataPtr> songs;
        songs.reserve(128);
        for (const auto& row : list)
            if (auto s = tavorix::SongData::FromRow(row)) songs.push_back(std::move(s));
        rows = songs.size();
        benchmark::DoNotOptimize(songs.data());
    }
    state.counters["rows"] = double(rows);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.songList.size()));
}
BENCHMARK(BM_SongList_DecryptParse)->Unit(benchmark::kMicrosecond);

void BM_Level_DecryptParse(benchmark::State& state) {
    const Fixture& f = Get();
    size_t notes = 0;
    for (auto _ : state) {
        const json rows = json::parse(AESUtils::AESDecrypt(f.level, f.key));
        std::vector<tavorix::NoteData> list;
        list.reserve(rows.size());
        for (const auto& row : rows)
            if (!tavorix::NoteData::IsCoinRow(row)) list.emplace_back(row);
        notes = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["notes"] = double(notes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.level.size()));
}
BENCHMARK(BM_Level_DecryptParse)->Unit(benchmark::kMicrosecond);

// Bytes processed are the encrypted file's bytes, the same measure as the command line's.
void BM_Decrypt(benchmark::State& state) {
    const Fixture& f = Get();
    const std::string& text = state.range(0) == 0 ? f.level : f.big;
    for (auto _ : state) {
        std::string plain = AESUtils::AESDecrypt(text, f.key);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(state.range(0) == 0 ? "level file" : "large file (about 11 MB of Base64)");
}
BENCHMARK(BM_Decrypt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same decryption by the openssl command line, one process per iteration (so the small file
// mostly measures process start-up; the large one shows the cipher).
void BM_OpensslCommandLine(benchmark::State& state) {
    const Fixture& f = Get();
    const fs::path file = f.dir / (state.range(0) == 0 ? "level.txt" : "big.txt");
    const std::string cmd = "openssl enc -d -aes-256-cbc -K " + f.hexKey + " -iv " + f.hexIv +
                            " -base64 -A -in '" + file.string() + "' -out /dev/null";
    for (auto _ : state) {
        const int rc = std::system(cmd.c_str());
        if (rc != 0) {
            state.SkipWithError("openssl enc -d failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
    state.SetLabel(state.range(0) == 0 ? "level file" : "large file (about 11 MB of Base64)");
}
BENCHMARK(BM_OpensslCommandLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
