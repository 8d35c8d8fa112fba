/*
 * Records each event as one JSON line in a local file and, when an address is set, also queues it
 * for the server. Events pass through Write, which rotates the file, appends the line and calls
 * Flush at a full batch. TakeBatch empties the queue into one body, posted on the worker by Flush
 * or on the calling thread by FlushAtQuit. A batch leaves the queue before its post, so a refused
 * one is not sent again.
 */
#include "services/our_game_analysis.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/log.h"
#include "engine/paths.h"
#include "engine/settings.h"
#include "engine/startup.h"
#include "services/kit_http.h"

namespace VintrelTools {

namespace {

// Local time without a zone offset, to the second.
std::string LocalTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

std::string OurGameAnalysis::FilePath() {
    return engine::DataDir() + "/" + fileName;
}

void OurGameAnalysis::Init(const std::string& name, bool debug) {
    appName = name;
    isDebug = debug;
    // Preset before the settings are read, so whatever was not read when a lookup throws keeps its
    // default; an empty address means file only.
    fileCap = defaultFileCapBytes;
    eventUrl.clear();
    try {
        fileCap = engine::Settings::IsLoaded()
                      ? engine::Settings::GetInt("analyticsFileCapBytes", defaultFileCapBytes)
                      : defaultFileCapBytes;
        if (engine::Settings::IsLoaded())
            eventUrl = engine::Settings::GetString("analyticsEventUrl", "");
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("analytics settings: ", e.what(), "; using the defaults");
    }
    // A floor of 256 bytes keeps a tiny or negative setting from moving the file aside at nearly
    // every event.
    if (fileCap < 256) fileCap = 256;
    isInit = true;
    // Repeated Init calls register one shutdown step. The step clears the flag when it runs, so an
    // Init after a shutdown registers it again.
    if (!quitHooked) {
        quitHooked = true;
        engine::AtShutdown([] {
            quitHooked = false;
            FlushAtQuit();
        });
    }
    engine::LogInfoF("analytics started for ", appName, eventUrl.empty() ? "" : ", sending to ",
                     eventUrl);
}

void OurGameAnalysis::Event(const std::string& eventName) {
    Write(eventName, nullptr, nullptr);
}

void OurGameAnalysis::Event(const std::string& eventName, const std::string& lable) {
    // Static because Write takes a pointer to it.
    static const std::string def = "default";
    Write(eventName, &lable, &def);
}

void OurGameAnalysis::Event(const std::string& eventName, const std::string& lable,
                            const std::string& value) {
    Write(eventName, &lable, &value);
}

// A null label or value leaves that key out of the line. Before Init the app name and the address
// are empty, so such events reach the file only.
void OurGameAnalysis::Write(const std::string& eventName, const std::string* lable,
                            const std::string* value) {
    // Events before Init still count: the statistics library of the phone queues them too.
    nlohmann::json j;
    j["time"] = LocalTimeText();
    j["app"] = appName;
    j["event"] = eventName;
    if (lable) j["label"] = *lable;
    if (value) j["value"] = *value;
    // Labels come from song names and server answers: replace bad UTF-8 rather than throw.
    const std::string line =
        j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (isDebug) engine::LogInfoF("analytics: ", line.substr(0, line.size() - 1));

    namespace fs = std::filesystem;
    const std::string path = FilePath();
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Checked before appending: with a cap of 1048576, a file of 1048500 bytes and a line of 100
    // would reach 1048600, so the file moves first. A missing file sets ec and skips this.
    if (!ec && int64_t(size + line.size()) > fileCap) {
        const std::string old = engine::DataDir() + "/" + rotatedFileName;
        // The rename replaces an earlier rotated file, so one old file is kept. If it fails, the
        // line is still appended to the current file.
        fs::rename(path, old, ec);
        if (ec) engine::LogErrorF("analytics: cannot move ", path, " aside: ", ec.message());
    }
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out || !(out << line)) engine::LogErrorF("analytics: cannot write ", path);

    // Runs even when the file could not be written, so the server may still get the event.
    if (!eventUrl.empty()) {
        waiting.push_back(
            std::move(j).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (waiting.size() >= batchSize) Flush();
    }
}

std::string OurGameAnalysis::TakeBatch(size_t& count) {
    std::string body =
        "{\"app\":" +
        nlohmann::json(appName).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        ",\"events\":[";
    // The entries are already JSON text and are joined as they are; only the app name above needs
    // quoting and escaping.
    for (size_t i = 0; i < waiting.size(); ++i) body += (i ? "," : "") + waiting[i];
    body += "]}";
    count = waiting.size();
    waiting.clear();
    return body;
}

namespace {

// An empty error text means an answer came, so the HTTP status is the reason to log.
void ReportRefused(const KitHttp::Result& r, size_t count, const std::string& url) {
    if (!r.ok())
        engine::LogErrorF("analytics: a batch of ", count, " events was not taken by ", url, ": ",
                          r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
}

}  // namespace

void OurGameAnalysis::Flush() {
    if (eventUrl.empty() || waiting.empty()) return;
    size_t count = 0;
    std::string body = TakeBatch(count);
    // The lambda owns copies of the address, body and count, so the worker reads none of the
    // static state that the main thread may change meanwhile.
    KitHttp::RunOnWorker([url = eventUrl, body = std::move(body), count] {
        ReportRefused(KitHttp::PostJson(url, body), count, url);
    });
}

void OurGameAnalysis::FlushAtQuit() {
    // Every event is already in the file (each line is written and closed as it comes); only the
    // batch for the server can still be waiting. The worker is stopped by now or about to be, so
    // this thread posts it, briefly: a quit must not hang on a server that does not answer.
    if (eventUrl.empty() || waiting.empty()) return;
    size_t count = 0;
    const std::string body = TakeBatch(count);
    const KitHttp::Result r = KitHttp::PostJson(eventUrl, body, quitPostTimeoutMs);
    ReportRefused(r, count, eventUrl);
    if (r.ok()) engine::LogInfoF("analytics: the last ", count, " events sent at quit");
}

// Leaves quitHooked alone: the shutdown step is still registered, and clearing the flag would make
// the next Init add a second one. The file on disk stays too.
void OurGameAnalysis::Reset() {
    isInit = false;
    isDebug = false;
    appName.clear();
    eventUrl.clear();
    fileCap = defaultFileCapBytes;
    waiting.clear();
}

}  // namespace VintrelTools
