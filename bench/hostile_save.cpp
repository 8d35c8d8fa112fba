// Memory of the game's sync reading a hostile server copy, outside CI: the peak resident size
// (VmHWM, set back before each read) before and after the sync's read of /user/msg answers (the answer parsed, its
// per_data unpacked and read as a save record), for a real save and for hostile ones: a copy
// that inflates to 8 MB of nesting around a version, one of 8 MB of "[", and an answer nested
// sixteen million deep. Prints MB and the time each read took.
//
//   build/bench/bench_hostile_save
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/file_utils.h"
#include "engine/log.h"
#include "player/save_manager.h"

namespace {

// Sets the peak back to what is resident now (Linux: clear_refs 5), so each read's peak is its own.
void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double PeakMb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    double peak = 0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        long kb = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) peak = kb / 1024.0;
    }
    if (f) std::fclose(f);
    return peak;
}

std::string AnswerWith(const std::string& record) {
    return nlohmann::json{{"head", {{"code", "200"}}},
                          {"data", {{"per_data", VintrelTools::ZipUtils::CompressString(record)}}}}
        .dump();
}

}  // namespace

int main() {
    engine::SetLogToStderr(false);
    std::string real = R"({"isUpdate":false,"version":7,"person":{"coin":78},"songList":[)";
    for (int i = 1; i <= 300; ++i)
        real += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(1000 + i) +
                R"(,"star":3,"score":15000,"unlock":true,"fav":false})";
    real += "]}";
    const size_t depth = (4u << 20) - 32;  // inflated, just under the 8 MB cap
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"a real save of 300 levels", AnswerWith(real)},
        {"8 MB of nesting around a version",
         AnswerWith(R"({"version":60,"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                    "}")},
        {"8 MB of \"[\"", AnswerWith(std::string(8u << 20, '['))},
        {"an answer nested 16 million deep", std::string(16u << 20, '[')},
    };
    for (const Case& c : cases) {
        ResetPeak();
        const double before = PeakMb();
        const auto t0 = std::chrono::steady_clock::now();
        std::string outcome = "not understood";
        if (const auto perData = tavorix::SaveManager::PerDataOf(c.answer)) {
            try {
                outcome = "read, version " +
                          std::to_string(tavorix::SaveManager::ServerCopyOf(*perData).version);
            } catch (const std::exception& e) {
                outcome = std::string("refused: ") + e.what();
            }
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::printf("%-36s answer %9zu bytes: %.1f ms, peak resident %.1f -> %.1f MB (%s)\n",
                    c.what, c.answer.size(), ms, before, PeakMb(), outcome.substr(0, 60).c_str());
    }
    return 0;
}
