/*
 * Lets the player through the start scene once a background scene load and a version check have
 * both come far enough. Start begins the load with activation held back and launches
 * GetRequestVersion, whose result lands in versionData and isDownFinish. CheckUpdate then compares
 * versionData with the app and the song lists on disk, and queues downloads through RefreshList.
 * Update runs the download manager each frame, counts waitTime and releases the held scene when
 * CanEnterGame agrees.
 */
#include "ui/load_scene.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "data/game_config.h"
#include "ui/down_load_panel.h"
#include "download/download_mgr.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/file_utils.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/net/web_request.h"
#include "services/our_game_analysis.h"
#include "ui/ui_manager.h"

namespace fs = std::filesystem;

namespace tavorix {

namespace {

// A value through its text form, as the version file's reader has always taken it: a JSON
// true reads "True" (and so does not switch the update flag on).
std::string TextOf(const nlohmann::json& v) {
    // Strings are returned as they are, because dump() would wrap them in quotes and no comparison
    // would match. A number goes through dump(), so 12 and "12" both read as 12.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_null()) return "";
    return v.dump();
}

}  // namespace

std::string LoadScene::AppVersion() {
    return TAVORIX_VERSION;
}

bool LoadScene::ParseVersion(const std::string& text, VersionData& out, std::string& error) {
    // The false argument turns parse exceptions off: malformed text comes back as a discarded
    // value, tested on the next line.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "the version file is no JSON object";
        return false;
    }
    for (const char* key : {"version", "md5", "dailysongmd5", "update"})
        if (!j.contains(key)) {
            error = std::string("the version file has no \"") + key + "\"";
            return false;
        }
    VersionData v;
    v.version = TextOf(j["version"]);
    v.md5 = TextOf(j["md5"]);
    v.dailysongmd5 = TextOf(j["dailysongmd5"]);
    v.isNeedUpdate = TextOf(j["update"]) == "true";
    out = v;
    return true;
}

void LoadScene::Awake() {
    VintrelTools::OurGameAnalysis::Init("TavorixColor", false);
}

void LoadScene::Start() {
    engine::Input::SetMultiTouchEnabled(false);
    engine::Time::SetTargetFrameRate(120);
    // With no scene to go on to, asyScene stays null, and CanEnterGame then keeps answering false.
    if (nextScene.empty()) return;
    asyScene = engine::SceneManager::LoadSceneAsync(nextScene);
    asyScene->allowSceneActivation = false;
    UIManager* ui = UIManager::Instance();
    ui->ShowPanel(UIType::DOWNLOAD, false);
    std::string name = nextScene;
    // The callback captures the name by value and not this, so it does not depend on the component
    // still existing when the load completes.
    asyScene->completed = [name] {
        engine::LogInfo(name + "加载完毕");
        if (UIManager* m = UIManager::InstanceIfExists()) m->HidePanel(UIType::DOWNLOAD, false);
    };
    if (!VintrelTools::NetworkTool::IsNetworkReachability()) ui->ShowTip(networkTip, 6.0f);
    // With an error_code, remove() does not throw when there is no old version file, as on a first
    // start.
    std::error_code ec;
    fs::remove(GameConfig::versionPatch(), ec);
    StartRoutine(GetRequestVersion());
}

engine::Routine LoadScene::GetRequestVersion() {
    auto req = engine::net::WebRequest::Get(GameConfig::versionURL());
    req->SetMaxBytes(1 << 20);  // a version file is a few lines
    co_await req->Send();
    // On a failed request versionData still holds its defaults. CheckUpdate therefore shows no
    // update tip, and the empty MD5s make it fetch only lists that are not on disk.
    if (!req->error().empty()) {
        engine::LogError("GetRequestVersion 下载出错:等下次启动再下载 (" + req->error() + ")");
        VintrelTools::OurGameAnalysis::Event("down_version_fail");
        isDownFinish = true;
        CheckUpdate();
        co_return;
    }
    const std::string text = req->text();
    engine::LogInfo("GetRequestVersion: " + text);
    std::string error;
    if (!ParseVersion(text, versionData, error)) {
        engine::LogError("GetRequestVersion: " + error);
        // An object without every key ends the step here; the 3 s limit lets the game in.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_discarded() && j.is_object()) co_return;
    } else {
        engine::LogInfo("版本信息:" + versionData.version + "md5:" + versionData.md5);
    }
    // Text that is no JSON object also gets here, with versionData untouched, so only absent lists
    // are queued.
    isDownFinish = true;
    CheckUpdate();
    VintrelTools::ResourceIOTool::WriteStringByFile(GameConfig::versionPatch(), text);
}

void LoadScene::RefreshList(const char* name, const std::string& url, const std::string& path,
                            const std::string& md5) {
    std::error_code ec;
    const bool present = fs::is_regular_file(path, ec);
    std::string have;
    try {
        have = VintrelTools::MD5Utils::GetMD5HashFromFile(path);
    } catch (const std::exception& e) {
        engine::LogError(e.what());
    }
    // An empty md5 means there is nothing to compare with, so a list that exists is kept. If
    // hashing threw, have is empty and differs from a non-empty md5, which leads to a download.
    if (present && (md5.empty() || md5 == have)) return;
    engine::LogInfo("下载onglist:" + have);
    // The old list stays until the new one is whole and checked: the job replaces it then.
    auto unit = std::make_shared<DownloadUnit>(name, url, path, 0, md5);
    unit->replaceExisting = true;
    // A served list that never matches the version file (a stale copy) is left until the next
    // start after a few tries rather than fetched again and again.
    unit->maxChecksumFailures = kListChecksumTries;
    DownloadMgr::Instance().DownloadAsync(unit);
}

void LoadScene::CheckUpdate() {
    // Versions are compared as text for inequality, with no ordering: "1.10" and "1.9" simply
    // differ.
    if (versionData.isNeedUpdate && versionData.version != AppVersion())
        UIManager::Instance()->ShowTip(updateTip, 5.0f);
    RefreshList("songlist", GameConfig::songlistURL(), GameConfig::songlistPatch(),
                versionData.md5);
    RefreshList("dailySonglist", GameConfig::dailySongURL(), GameConfig::dailySongPatch(),
                versionData.dailysongmd5);
}

bool LoadScene::CanEnterGame() const {
    // The null test must come first. With the load at 0.9 and an answer after 1 s, entry waits
    // until 2.5 s have passed; with no answer, Update sets the flag just after 3 s.
    return asyScene && asyScene->progress >= 0.9f && isDownFinish && waitTime > enterAfter;
}

void LoadScene::Update() {
    DownloadMgr::Instance().Update();
    waitTime += engine::Time::deltaTime();
    // Done before CanEnterGame, so that a timeout counts in the same frame.
    if (waitTime > versionWait) isDownFinish = true;
    if (CanEnterGame()) asyScene->allowSceneActivation = true;
}

void RegisterStartScene(const std::string& nextScene) {
    DownLoadPanel::Register();
    engine::SceneManager::Register(kStartSceneName, [nextScene](engine::Scene&) {
        RegisterPanelWidgets();
        if (!UIManager::InstanceIfExists() || !UIManager::Instance()->canvas())
            UIManager::CreateWithCanvas();
        auto* go = engine::GameObject::Create("LoadScene");
        auto* ls = go->AddComponent<LoadScene>();
        // Must be set before Start runs, which returns early on an empty name; Awake does not read
        // it.
        ls->nextScene = nextScene;
    });
}

}  // namespace tavorix
