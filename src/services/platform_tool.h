#pragma once
// Calls into the device: is an app installed, open an app's store page or any address, vibrate.
//
//   PlatformTool::Application_link("app.vintrel.cue", "com.android.vending");
//   if (PlatformTool::InstalledApk("app.vintrel.cue")) ...
//
// On the desktop an address is opened with `xdg-open`, started directly with the address as its
// one argument (never through a shell, so no address can run a command). Headless runs and tests
// open nothing: the address is recorded (OpenedAddresses()) and logged. The installed apps are
// the "installedApps" setting (a list of package names); the store page is the "storeUrl"
// setting followed by the package name. A package name that is not made of letters, digits,
// '.' and '_' is refused with a log line. Vibration goes to the hook the window backend sets.
#include <functional>
#include <string>
#include <vector>

namespace VintrelTools {

class AndroidTool {
public:
    static bool InstalledApk(const std::string& pgName);
    static void Application_link(const std::string& appPkg, const std::string& marketPkg);
    // Methods of the host activity by name; the desktop host knows "Vibrate" only.
    static void CallVoidFunction(const std::string& functionName);
    static std::string CallStringFunction(const std::string& functionName);
};

class PlatformTool {
public:
    static bool InstalledApk(const std::string& pkgName) {
        return AndroidTool::InstalledApk(pkgName);
    }
    static void Application_link(const std::string& pkgName, const std::string& marketPkg) {
        AndroidTool::Application_link(pkgName, marketPkg);
    }

    // Opens an http(s) address in the browser (the terms, the rating page, a store page).
    // False when it was refused or the opener could not be started. Where there is no opener,
    // or it finds no browser (it ends with a failure), the player is told so by a toast
    // (noOpenerTip, through KitHost::showTip) instead of the tap doing nothing.
    static bool OpenURL(const std::string& url);
    static constexpr const char* noOpenerTip = "This device has no browser to open the link.";
    // The program that opens addresses ("xdg-open"; tests name one that is not there).
    static void SetOpener(std::string program) { opener = std::move(program); }
    // The device's vibration (engine::App::Vibrate: a controller's rumble in the window, a
    // recorded call headless); 0 or less does nothing.
    static void Vibrate(int milliseconds);

    // A package name that may go into an address.
    static bool IsValidPackageName(const std::string& pkg);

    // Headless: record instead of opening (the default in tests). The window backend turns it off.
    static void SetRecordOnly(bool on) { recordOnly = on; }
    static bool RecordOnly() { return recordOnly; }
    static const std::vector<std::string>& OpenedAddresses() { return opened; }
    // The installed list instead of the setting (tests); cleared by Reset().
    static void SetInstalledApps(std::vector<std::string> pkgs);
    static void Reset();

private:
    friend class AndroidTool;
    static inline bool recordOnly = true;
    static inline bool installedOverride = false;
    static inline std::vector<std::string> installed;
    static inline std::vector<std::string> opened;
    static inline std::string opener = "xdg-open";
};

class IOSTool {
public:
    static bool installedApk(const std::string&) { return false; }
    static void Application_link(const std::string& appid);
};

}  // namespace VintrelTools
