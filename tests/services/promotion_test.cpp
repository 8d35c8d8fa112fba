// Cross-promotion: the list from a test promotion server, installed apps dropped, the no-repeat
// rotation, the cache and its assets, GIFs, new badges, hostile lists and the grid's places.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "services/sdk_manager.h"
#include "kit_test_support.h"
#include "services/ad_controller.h"
#include "services/admob_manager.h"
#include "services/fb_manager.h"
#include "services/gif_image.h"
#include "services/kit_http.h"
#include "services/kit_setup.h"
#include "services/lumo_ad_manager.h"
#include "services/promo_manager.h"
#include "web_test_server.h"

using namespace VintrelTools;
namespace fs = std::filesystem;

namespace {

// A GIF of `frames` frames of 4 x 3, each frame one colour of the palette.
std::string MakeGif(int frames) {
    std::string out;
    int err = 0;
    // giflib takes a plain function pointer, so the lambda can capture nothing and finds the
    // output string through UserData. It returns n to report that all the bytes were written; a
    // smaller number would count as a write error.
    GifFileType* g = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* b, int n) {
            static_cast<std::string*>(f->UserData)
                ->append(reinterpret_cast<const char*>(b), size_t(n));
            return n;
        },
        &err);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, 4, 3, 2, 0, map);
    for (int i = 0; i < frames; ++i) {
        GraphicsControlBlock gcb{};
        // The delay is in hundredths of a second, so each frame stays for 0.2 s.
        gcb.DelayTime = 20;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        // The control block applies to the image that follows it, so it has to be written before
        // the image descriptor.
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        EGifPutImageDesc(g, 0, 0, 4, 3, false, nullptr);
        GifPixelType row[4];
        // Frame 0 is red, frame 1 green, frame 2 blue and frame 3 white; frame 4 would be red
        // again.
        for (auto& p : row) p = GifPixelType(i % 4);
        for (int y = 0; y < 3; ++y) EGifPutLine(g, row, 4);
    }
    // Closing writes the GIF's trailer and frees g, so the string is complete only after this
    // call.
    EGifCloseFile(g, &err);
    // The screen descriptor took its own copy of the map, so this one still has to be freed here.
    GifFreeMapObject(map);
    return out;
}

// The literal is broken after \x9c and \xae because a hex escape takes in every hex digit that
// follows it: the next characters, c and B, would become part of the escape.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
    "B`\x82",
    69);

// The icon path is a parameter so that a test can put a bad path into a gift that is otherwise
// well formed. The GIF and banner paths are the same for every app.
std::string Gift(const std::string& pkg, const std::string& icon = "icons/a.png") {
    return "<gift><title>App " + pkg + "</title><info>About " + pkg + "</info><packagename>" + pkg +
           "</packagename><icon_imagePath>" + icon +
           "</icon_imagePath><icon_gifPath>gifs/a.gif</icon_gifPath>"
           "<icon_bannerPath>banners/a.png</icon_bannerPath></gift>";
}

// Runs PromoManager against a local server. A test chooses the list and the status with Serve,
// launches the manager with StartPromo, and reads from the two counters how often the server was
// really asked.
class PromotionThreadedTest : public kittest::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        {
            std::lock_guard<std::mutex> l(mu);
            gif = MakeGif(3);
        }
        web.server.Get("/promo/V2/GameAndroid.xml",
                       [this](const httplib::Request&, httplib::Response& res) {
                           ++lists;
                           // An error status goes out without a body, so the client gets no list
                           // to read from it.
                           if (listStatus != 200) {
                               res.status = listStatus;
                               return;
                           }
                           res.set_content(xml, "application/xml");
                       });
        // Any name under these folders gets the same picture. Icons, banners and GIFs share one
        // counter, so a full set for one app adds three.
        web.server.Get("/promo/(icons|banners)/.*",
                       [this](const httplib::Request&, httplib::Response& res) {
                           ++assets;
                           res.set_content(kPng, "image/png");
                       });
        web.server.Get("/promo/gifs/.*", [this](const httplib::Request&, httplib::Response& res) {
            ++assets;
            std::lock_guard<std::mutex> l(mu);
            res.set_content(gif, "image/gif");
        });
        web.Start();
        engine::Settings::Override("promotionUrl", "\"" + web.Url("/promo/") + "\"");
        PlatformTool::SetInstalledApps({"app.vintrel.installed"});
        Serve("<list><apps>" + Gift("app.vintrel.cue") + Gift("app.vintrel.installed") +
              "<group><deeper>" + Gift("app.vintrel.drift") + "</deeper></group></apps></list>");
    }
    void TearDown() override {
        // Requests still under way have to end before the fixture they use is taken apart.
        KitHttp::WaitIdle();
        KitFixture::TearDown();
    }
    // WaitIdle finishes the worker's requests, but their answers are delivered only when a frame
    // runs, and an answer may start another request. Four rounds therefore cover a chain of up to
    // four requests, one after the other.
    static void Settle() {
        for (int i = 0; i < 4; ++i) {
            KitHttp::WaitIdle();
            Run(0.05);
        }
    }
    void Serve(const std::string& list, int status = 200) {
        std::lock_guard<std::mutex> l(mu);
        xml = list;
        listStatus = status;
    }
    // Acts as a fresh launch: the world is rebuilt, but the files under dataDir stay, so a second
    // call in the same test starts with a filled cache. Use the pointer it returns and not one
    // from an earlier call, whose world is gone. The type list must be set before SDKManager is
    // added.
    PromoManager* StartPromo() {
        engine::World::Reset();
        tavorix::Loom::Initialize();
        SDKManager::SetSingletonTypes<PromoManager>();
        engine::GameObject::Create("SDKManager")->AddComponent<SDKManager>();
        Run(0.05);  // Start
        Settle();
        return PromoManager::GetInstance();
    }
    std::vector<std::string> Packages(const PromoManager* m) {
        std::vector<std::string> out;
        for (auto& a : m->appList) out.push_back(a.packageName);
        return out;
    }

    kittest::WebServer web;
    // What the server thread reads and the test writes; sockets give the sanitizer no order.
    std::mutex mu;
    std::string xml, gif;
    int listStatus = 200;
    // Atomic because the server's thread counts while the test reads them without the lock.
    std::atomic<int> lists{0}, assets{0};
};

TEST_F(PromotionThreadedTest, ListIsReadCachedAndInstalledAppsDropped) {
    PromoManager* m = StartPromo();
    EXPECT_EQ(lists.load(), 1);
    // The nested gift is read; the installed app is not offered.
    EXPECT_EQ(Packages(m), (std::vector<std::string>{"app.vintrel.cue", "app.vintrel.drift"}));
    const std::string save = (dataDir / "Promotion" / "savePath").string() + "/";
    EXPECT_EQ(m->savePath, save);
    EXPECT_TRUE(fs::exists(save + "Game.xml"));
    // The cached file is named after the package and the kind of picture, not after the server's
    // icons/a.png.
    EXPECT_EQ(m->appList[0].iconPath, save + "app.vintrel.cue_icon_.bytes");
    EXPECT_EQ(m->appList[1].name, "App app.vintrel.drift");
    EXPECT_EQ(m->appList[1].description, "About app.vintrel.drift");

    // Rotation: each app once per cycle.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // A set drops duplicates, so an app offered twice within one cycle would leave a single
        // element and fail the comparison.
        std::set<int> seen{m->GetAppIndex(), m->GetAppIndex()};
        EXPECT_EQ(seen, (std::set<int>{0, 1}));
    }

    // No network on the next launch: the cached list still answers.
    Serve("", 500);
    m = StartPromo();
    // The second request did reach the server and got the 500, so the two apps below can only come
    // from the saved list.
    EXPECT_EQ(lists.load(), 2);
    EXPECT_EQ(Packages(m).size(), 2u);
}

TEST_F(PromotionThreadedTest, AssetsAreDownloadedOnceAndShown) {
    PromoManager* m = StartPromo();
    std::vector<std::string> ready;
    auto note = [&](bool icon, bool g, bool banner) {
        ready.push_back(icon ? "icon" : g ? "gif" : banner ? "banner" : "?");
    };
    m->DownloadAppData(0, note);
    Settle();
    // The files may finish in any order, so the names are sorted before they are compared.
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ(ready, (std::vector<std::string>{"banner", "gif", "icon"}));
    EXPECT_EQ(assets.load(), 3);
    // Cached files are answered at once and never fetched again.
    ready.clear();
    m->DownloadAppData(0, note);
    // Checked before any frame runs: for cached files the callback is called inside
    // DownloadAppData itself.
    EXPECT_EQ(ready.size(), 3u);
    Settle();
    EXPECT_EQ(assets.load(), 3);
    m->DownloadAppData(7, note);  // outside the list: nothing
    EXPECT_EQ(ready.size(), 3u);

    // A widget for app 0: invisible until its picture is there, then icon, GIF and new badge.
    auto* go = engine::GameObject::Create("icon");
    go->AddComponent<engine::ui::RectTransform>();
    auto* icon = go->AddComponent<AppIcon>();
    icon->isDefault = false;
    icon->index = 0;
    auto* img = engine::GameObject::Create("iconImage", go);
    img->AddComponent<engine::ui::RectTransform>();
    icon->iconImage = img->AddComponent<engine::ui::Image>();
    auto* gifGo = engine::GameObject::Create("gif", go);
    gifGo->AddComponent<engine::ui::RectTransform>();
    icon->gifImage = gifGo->AddComponent<engine::ui::Image>();
    icon->gifPlayer = gifGo->AddComponent<GifPlayer>();
    icon->gifPlayer->target = icon->gifImage;
    auto* badge = engine::GameObject::Create("new", go);
    icon->newIconImage = badge;
    Run(0.05);
    EXPECT_EQ(icon->Opacity(), 1.0f);
    ASSERT_NE(icon->GetCurApp(), nullptr);
    EXPECT_EQ(icon->GetCurApp()->packageName, "app.vintrel.cue");
    EXPECT_TRUE(icon->gifPlayer->loaded());
    EXPECT_EQ(icon->gifPlayer->animation().frames.size(), 3u);
    EXPECT_TRUE(badge->activeSelf());
    // Both listed apps, cue and drift, still count as new; the installed one was dropped and does
    // not count.
    EXPECT_EQ(m->GetNewAppNum(), 2);
    // The GIF plays: frames change with time.
    const int f0 = icon->gifPlayer->frameIndex();
    // 0.25 s is longer than one frame's 0.2 s, so the index must move, and shorter than the whole
    // 0.6 s loop, so it cannot have come round to f0 again.
    Run(0.25);
    EXPECT_NE(icon->gifPlayer->frameIndex(), f0);

    // Opening the store page clears the badge and lowers the new-app count.
    icon->LinkToAppStore();
    EXPECT_FALSE(badge->activeSelf());
    EXPECT_EQ(m->GetNewAppNum(), 1);
    EXPECT_FALSE(PromoManager::IsNewApp("app.vintrel.cue"));
    ASSERT_EQ(PlatformTool::OpenedAddresses().size(), 1u);
    EXPECT_NE(PlatformTool::OpenedAddresses()[0].find("details?id=app.vintrel.cue"),
              std::string::npos);
}

TEST_F(PromotionThreadedTest, HostileOrDamagedListsLoseNothingAndWriteNothingOutside) {
    // Three gifts have package names unfit for a file name (climbing, with a slash, with a space)
    // and three have icon paths that climb, are absolute or are a full address. One bad field
    // costs the whole gift, so of seven only the last is left.
    Serve("<list>" + Gift("../../etc") + Gift("app/evil") + Gift("a b") +
          Gift("app.vintrel.far", "../../../outside.png") + Gift("app.vintrel.abs", "/etc/passwd") +
          Gift("app.vintrel.url", "http://elsewhere/x.png") + Gift("app.vintrel.ok") + "</list>");
    PromoManager* m = StartPromo();
    EXPECT_EQ(Packages(m), std::vector<std::string>{"app.vintrel.ok"});
    m->DownloadAppData(0, nullptr);
    Settle();
    for (const auto& e : fs::recursive_directory_iterator(dataDir))
        EXPECT_EQ(e.path().string().rfind(dataDir.string(), 0), 0u);
    // The save folder is dataDir/Promotion/savePath, and three steps up from it is the parent of
    // dataDir. That is where ../../../outside.png would land if it were simply joined to the
    // folder.
    EXPECT_FALSE(fs::exists(dataDir.parent_path() / "outside.png"));

    // A list cut off in the middle keeps the apps read before the damage.
    Serve("<list>" + Gift("app.vintrel.one") + Gift("app.vintrel.two") + "<gift><title>bro");
    m = StartPromo();
    EXPECT_EQ(Packages(m), (std::vector<std::string>{"app.vintrel.one", "app.vintrel.two"}));
    // A list that is not XML at all leaves an empty list and a rotation that answers 0.
    Serve("\x01\x02 not xml");
    m = StartPromo();
    // The launches before this one read apps, yet none come back: unlike the 500 answer in the
    // first test, an unreadable body does not bring back the older list.
    EXPECT_TRUE(m->appList.empty());
    EXPECT_EQ(m->GetAppIndex(), 0);
}

TEST_F(PromotionThreadedTest, GifsThatDoNotDecodeAreRefused) {
    EXPECT_THROW(DecodeGif({}, "empty"), GifError);
    EXPECT_THROW(DecodeGif(std::vector<uint8_t>(kPng.begin(), kPng.end()), "png"), GifError);
    // Half the file still has the signature and the palette, so the decoder gets past the header
    // and must notice the missing image data.
    std::string cut = MakeGif(2);
    cut.resize(cut.size() / 2);
    EXPECT_THROW(DecodeGif(std::vector<uint8_t>(cut.begin(), cut.end()), "cut"), GifError);
    const std::string good = MakeGif(2);
    const GifAnimation a = DecodeGif(std::vector<uint8_t>(good.begin(), good.end()), "good");
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.width, 4);
    // Two frames of 0.2 s each.
    EXPECT_FLOAT_EQ(a.length(), 0.4f);
    // Frame 1 is all green.
    EXPECT_EQ((*a.frames[1]->pixels)[1], 255);
    EXPECT_EQ((*a.frames[1]->pixels)[0], 0);
}

TEST(MoreGameLayout, TwelveAppsInTheGrid) {
    // Icons stand three to a row, so twelve apps make four rows. Index 2 is the last column, at
    // 233, and index 3 starts the second row at -233. Y goes down from the top, so it is negative.
    EXPECT_FLOAT_EQ(MoreGameLayout::ContentHeight(12, 200), 1200.0f);
    EXPECT_FLOAT_EQ(MoreGameLayout::IconX(3), -233.0f);
    EXPECT_FLOAT_EQ(MoreGameLayout::IconY(3, 200), -340.0f);
    EXPECT_FLOAT_EQ(MoreGameLayout::IconX(2), 233.0f);
}

// The kit starts its promotion download: a thread.
using KitStartThreadedTest = kittest::KitFixture;

TEST_F(KitStartThreadedTest, KitManagersAreCreatedInTheirOrderAndReleasedAtQuit) {
    KitOptions k;
    StartServiceKit(k);
    Run(0.05);
    // The start also began the promotion download, which has to end before the managers are looked
    // at and released.
    KitHttp::WaitIdle();
    engine::GameObject* root = SDKManager::RootObject();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> order;
    for (auto& c : root->components()) {
        // typeid of the dereferenced pointer gives the component's real class, not its base. The
        // text of name() differs between compilers, so the expected list is built with typeid as
        // well.
        const char* n = typeid(*c).name();
        order.push_back(n);
    }
    const std::vector<std::string> expect = {
        typeid(SDKManager).name(),   typeid(AdController).name(), typeid(LumoAdManager).name(),
        typeid(AdmobManager).name(), typeid(PromoManager).name(), typeid(FBManager).name()};
    // The root carries SDKManager, then the five in their creation order.
    EXPECT_EQ(order, expect);
    EXPECT_EQ(SDKManager::ReleaseActionCount(), 5u);
    EXPECT_TRUE(AdmobManager::GetInstance()->isInit);
    EXPECT_TRUE(PromoManager::GetInstance()->isInit);
    EXPECT_TRUE(FBManager::GetInstance()->isInit);
    // Quitting runs the release actions and empties their list, but the components stay on the
    // root, so the manager can still be asked about its banner below.
    root->GetComponent<SDKManager>()->OnApplicationQuit();
    EXPECT_EQ(SDKManager::ReleaseActionCount(), 0u);
    EXPECT_TRUE(AdmobManager::GetInstance()->bannerView->destroyed());
}

}  // namespace
