/*
 * Answers whether an app is installed, passes vibration on, and turns store links and web
 * addresses into a started opener program. Store links are built from the storeUrl setting and a
 * checked package name and end in OpenURL, which checks the address, records it and then starts
 * the opener unless record-only is on. The static fields of PlatformTool are shared without a
 * lock, so the thread that waits for the opener works on copies and hands its report to the main
 * thread.
 */
#include "services/platform_tool.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/app/app.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "events/loom.h"
#include "services/kit_host.h"

extern char** environ;

namespace VintrelTools {

namespace {

std::vector<std::string> InstalledList() {
    std::vector<std::string> out;
    if (!engine::Settings::IsLoaded() || !engine::Settings::Has("installedApps")) return out;
    try {
        // A JSON list of texts.
        const std::string raw = engine::Settings::GetString("installedApps", "");
        size_t i = 0;
        // Splits on spaces, commas and semicolons, and runs of them make no empty entries. "a.b,
        // c.d" gives "a.b" from 0 to 3, then the search skips to 5 and takes "c.d" to the end; i
        // becomes npos and the loop stops.
        while ((i = raw.find_first_not_of(" ,;", i)) != std::string::npos) {
            size_t j = raw.find_first_of(" ,;", i);
            out.push_back(raw.substr(i, j == std::string::npos ? std::string::npos : j - i));
            i = j;
        }
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("installed apps: ", e.what());
    }
    return out;
}

std::string StoreUrl() {
    try {
        if (engine::Settings::IsLoaded()) return engine::Settings::GetString("storeUrl", "");
    } catch (const engine::SettingsError& e) {
        engine::LogErrorF("store address: ", e.what());
    }
    return "";
}

}  // namespace

bool PlatformTool::IsValidPackageName(const std::string& pkg) {
    if (pkg.empty() || pkg.size() > 200) return false;
    // Explicit ASCII ranges keep the result independent of the locale, and none of these
    // characters needs escaping in a query or a file name.
    return std::all_of(pkg.begin(), pkg.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_';
    });
}

void PlatformTool::SetInstalledApps(std::vector<std::string> pkgs) {
    installed = std::move(pkgs);
    // The flag, not the list's size, selects the override, so an empty list here means that
    // nothing is installed.
    installedOverride = true;
}

void PlatformTool::Reset() {
    installed.clear();
    installedOverride = false;
    opened.clear();
    recordOnly = true;
    opener = "xdg-open";
}

bool PlatformTool::OpenURL(const std::string& url) {
    // rfind with position 0 is a prefix test; it is case-sensitive, so a scheme in capitals is
    // refused.
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    // Without the cast, bytes of 0x80 and above could be negative and count as control characters.
    const bool control = std::any_of(url.begin(), url.end(),
                                     [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
    if (!web || control || url.size() > 2048) {
        engine::LogErrorF("refused to open an address that is not a web address: ",
                          url.substr(0, 200));
        return false;
    }
    // Recorded before the start is tried, so the list also holds addresses whose opener failed to
    // start.
    opened.push_back(url);
    if (recordOnly) {
        engine::LogInfoF("open address (recorded, not opened): ", url);
        return true;
    }
    // Started directly, the address one argument of its own: nothing in it reaches a shell.
    const std::string program = opener;
    const char* argv[] = {program.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
    // posix_spawnp returns the error number itself, so strerror takes rc and not errno.
    if (rc != 0) {
        engine::LogErrorF("cannot start ", program, " for ", url, ": ", std::strerror(rc));
        if (KitHost::showTip) KitHost::showTip(noOpenerTip, 2.5f);
        return false;
    }
    // Reap it off the main thread so no zombie stays behind and no frame waits; an opener that
    // found nothing to open with says so on the main thread.
    std::thread([pid, program, url] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        // The status logged is the raw wait status: on Linux an exit code of 3 appears as 768.
        tavorix::Loom::QueueOnMainThread([program, url, status] {
            engine::LogErrorF(program, " could not open ", url, " (status ", status, ")");
            if (KitHost::showTip) KitHost::showTip(noOpenerTip, 2.5f);
        });
    }).detach();
    engine::LogInfoF("opened ", url);
    // True means that the opener was started; its own failure arrives later through the thread
    // above.
    return true;
}

void PlatformTool::Vibrate(int milliseconds) {
    engine::App::Vibrate(milliseconds);
}

bool AndroidTool::InstalledApk(const std::string& pgName) {
    // Mixing a member with a returned temporary makes the conditional yield a new vector, kept
    // alive by the reference. Without the override the setting is read again on each call.
    const auto& list = PlatformTool::installedOverride ? PlatformTool::installed : InstalledList();
    return std::find(list.begin(), list.end(), pgName) != list.end();
}

void AndroidTool::Application_link(const std::string& appPkg, const std::string& marketPkg) {
    // The system picks the handler; the store application is only a hint.
    (void)marketPkg;
    if (!PlatformTool::IsValidPackageName(appPkg)) {
        engine::LogErrorF("refused a store link for a package name that is not one: '",
                          appPkg.substr(0, 100), "'");
        return;
    }
    const std::string base = StoreUrl();
    if (base.empty()) {
        engine::LogError("no store address configured (storeUrl)");
        return;
    }
    // Joined as it stands, so storeUrl has to bring its own trailing separator.
    PlatformTool::OpenURL(base + "details?id=" + appPkg);
}

void AndroidTool::CallVoidFunction(const std::string& functionName) {
    if (functionName == "Vibrate") {
        PlatformTool::Vibrate(50);
        return;
    }
    engine::LogInfoF("host method ", functionName, " does not exist on the desktop");
}

std::string AndroidTool::CallStringFunction(const std::string& functionName) {
    engine::LogInfoF("host method ", functionName, " does not exist on the desktop");
    return "";
}

void IOSTool::Application_link(const std::string& appid) {
    if (!PlatformTool::IsValidPackageName(appid)) return;
    const std::string base = StoreUrl();
    if (!base.empty()) PlatformTool::OpenURL(base + "review?id=" + appid);
}

}  // namespace VintrelTools
