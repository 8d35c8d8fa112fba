/*
 * Runs the theme screen: it builds the scene and ball cards from the layout's lists, shows one
 * card's details, and turns payments, watched videos and store purchases into ownership through
 * the ledger. ShowThemeOrBall brings a tab's cards in line with the player record and hands one to
 * ShowUI, which keeps it as curItem; the unlock buttons then act on curItem. isShowTheme decides
 * which card list and which preview are live. The two preview models stand in the world and not
 * under the panel, so they are placed, hidden and destroyed by hand. OnCreate has to run first,
 * since the rest works on the widgets and cards it gathers.
 */
#include "ui/theme_panel.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "data/game_config.h"
#include "data/game_strings.h"
#include "data/music_name.h"
#include "data/task_manager.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/our_game_analysis.h"
#include "ui/main_view.h"
#include "player/sound_player.h"
#include "ui/trial_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::ui::Image;
using engine::ui::LayoutError;
using engine::ui::Text;
using VintrelTools::IAPButton;
using VintrelTools::IAPStore;
using VintrelTools::Product;
using VintrelTools::PurchaseFailureReason;

namespace {

constexpr const char* kItemTemplate = "UIPanel/Items/ThemeItem";
// The cards of a tab, laid out in rows: columns, card scale, gaps (canvas units).
struct Grid {
    int columns;
    float scale, gapX, gapY;
};
// Three columns of 200-unit cards with 24-unit gaps make a row 3 * 200 + 2 * 24 = 648 units wide.
constexpr Grid kSceneGrid{3, 1.0f, 24.0f, 16.0f};
// At scale 0.66 a card is 132 units, so four columns with 18-unit gaps make a row 4 * 132 + 3 * 18
// = 582 units wide.
constexpr Grid kBallGrid{4, 0.66f, 18.0f, 12.0f};
// Side of a card at scale 1. The grid arithmetic rests on it and not on the template's real size,
// so a template of another size needs this changed too.
constexpr float kCardSize = 200.0f;
// The preview models stand this far in front of the camera and fill this much of the window.
constexpr float kPreviewDistance = 4.0f;
constexpr float kPreviewFill = 0.55f;
constexpr float kBallSize = 1.0f;    // the ball mesh's diameter at scale 1
constexpr float kKidHeight = 0.37f;  // the figure, feet to the top of the head, at scale 1
constexpr float kSpinSpeed = 40.0f;  // degrees a second

// Does nothing when the reference is empty or its object is gone, so callers can switch optional
// widgets without testing them first.
void Show(const engine::Ref<GameObject>& g, bool on) {
    if (GameObject* go = g.Get()) go->SetActive(on);
}

void SetText(const engine::Ref<Text>& t, const std::string& s) {
    if (Text* text = t.Get()) text->SetText(s);
}

// Writes to the child named "Text" of a button. A null object, a missing child or a child without
// a Text component is passed over quietly.
void SetChildText(GameObject* g, const std::string& s) {
    if (GameObject* t = g ? g->Find("Text") : nullptr)
        if (auto* text = t->GetComponent<Text>()) text->SetText(s);
}

// The store's name for a card: the shared prefix followed by the card id. IAPThemeSuccess takes
// the same form apart to find the card again, so the two must change together.
std::string ProductOf(int id) {
    return std::string(ThemePanel::productPrefix) + std::to_string(id);
}

// Sets the base map of the renderer at `path` below the model. A missing model, part or renderer
// leaves everything as it was.
void Texture(GameObject* root, const char* path, const std::shared_ptr<engine::Texture>& tex) {
    GameObject* g = root ? root->Find(path) : nullptr;
    auto* r = g ? g->GetComponent<engine::MeshRenderer>() : nullptr;
    if (r) r->material().SetTexture(ThemePanel::BaseMap, tex);
}

}  // namespace

void ThemePanel::OnCreate() {
    themeView = FindWidget("frame/lower/cards/themeView");
    ballView = FindWidget("frame/lower/cards/ballView");
    themeBtnImage = FindWidget<Image>("frame/lower/tabs/themeBtn");
    ballBtnImage = FindWidget<Image>("frame/lower/tabs/ballBtn");
    const std::string d = "frame/lower/detail/";
    starBg = FindWidget(d + "starBg");
    starProgress = FindWidget<Image>(d + "starBg/starProgress");
    starValueText = FindWidget<Text>(d + "starBg/starValueText");
    tipText = FindWidget<Text>(d + "tipText");
    tipTextAdd = FindWidget<Text>(d + "tipTextAdd");
    coinUnlcokBtn = FindWidget(d + "coinUnlcokBtn");
    noteUnlcokBtn = FindWidget(d + "noteUnlcokBtn");
    videoUnlockBtn = FindWidget(d + "videoUnlockBtn");
    moneyUnlcokBtn = FindWidget(d + "moneyUnlcokBtn");
    starSkeleton = FindWidget(d + "starSkeleton");
    // The order matters: PlayStarFlight lets the star at the end of this list refresh the details
    // when it lands.
    for (int i = 0; i < 3; ++i) stars.emplace_back(FindWidget(d + "star" + std::to_string(i)));
    coinText = FindWidget<Text>("frame/top/coin/coinText");
    noteText = FindWidget<Text>("frame/top/note/noteText");
    previewWindow = FindWidget("frame/preview/window");
    nameText = FindWidget<Text>("frame/preview/nameText");
    numText = FindWidget<Text>("frame/preview/chosen/numText");
    randText = FindWidget<Text>("frame/preview/chosen/randText");

    if (GameObject* m = moneyUnlcokBtn.Get()) {
        IAPButton* b = m->AddComponent<IAPButton>();
        // The store can answer long after the tap, so the callbacks hold a Ref and look the panel
        // up again instead of keeping a bare pointer to it.
        engine::Ref<ThemePanel> self(this);
        b->onPurchaseComplete = [self](const Product& p) {
            if (ThemePanel* t = self.Get()) t->IAPThemeSuccess(p);
        };
        b->onPurchaseFailed = [self](const Product& p, PurchaseFailureReason r) {
            if (ThemePanel* t = self.Get()) t->IAPThemeFail(p, r);
        };
        // The restore itself is the money button's own (MoneyBtnClick).
        b->onRestore = [] {};
        iAPButton = b;
    }

    BuildCards("themes", "frame/lower/cards/themeView", false);
    BuildCards("balls", "frame/lower/cards/ballView", true);

    // The layout passes a number: 0 opens the ball tab, anything else the scene tab.
    BindActionInt("ShowThemeOrBall", [this](int v) { ShowThemeOrBall(v != 0); });
    BindAction("VideoBtnClick", [this] { VideoBtnClick(); });
    BindAction("CoinBtnUnlockClick", [this] { CoinBtnUnlockClick(); });
    BindAction("NoteBtnUnlockClick", [this] { NoteBtnUnlockClick(); });
    BindAction("MoneyBtnClick", [this] { MoneyBtnClick(); });
    BindAction("CoinBtnClick", [this] { CoinBtnClick(); });

    // Coins and notes can change elsewhere while this screen exists; the event brings the two
    // counters up to date.
    MainSceneBus::Instance().AddListener(MainSceneEvent::RefreshCoinLife, this,
                                         [this](engine::Component*) { RefreshCoin(); });
}

// Reads one tab's list and makes a card for each entry. Every entry is checked before its own card
// is loaded, and the first bad one ends the build with a LayoutError naming the panel, the list
// and the card's position, counted from 0.
void ThemePanel::BuildCards(const char* key, const char* container, bool isBall) {
    auto* lr = gameObject()->GetComponent<engine::ui::LayoutRoot>();
    const std::string source = lr ? lr->source : gameObject()->name();
    GameObject* parent = FindWidget(container);
    if (!parent) throw LayoutError(source + ": no card area at '" + container + "'");
    const nlohmann::json* list = PanelField(key);
    if (!list || !list->is_array() || list->empty())
        throw LayoutError(source + ": panel '" + key + "' must list the cards");
    // The ids a tab accepts, both ends included. With balls starting at 1001 and twelve of them,
    // that is 1001 to 1012.
    const int lo = isBall ? GameConfig::deBallThemeID : GameConfig::deThemeID;
    const int hi = isBall ? GameConfig::deBallThemeID + GameConfig::maxBallTheme - 1
                          : GameConfig::deThemeID + GameConfig::maxTheme - 1;
    auto& cards = isBall ? ballThemeItems : items;
    const Grid g = isBall ? kBallGrid : kSceneGrid;
    const float cell = kCardSize * g.scale;
    // Division rounded up, so a part-filled last row still counts: 12 balls in 4 columns give 15 /
    // 4 = 3 rows, and 13 would give 4.
    const int rows = (int(list->size()) + g.columns - 1) / g.columns;
    const float width = float(g.columns) * cell + float(g.columns - 1) * g.gapX;
    const float height = float(rows) * cell + float(rows - 1) * g.gapY;
    for (size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        const std::string where = source + ": panel '" + key + "' card " + std::to_string(i);
        if (!e.is_object()) throw LayoutError(where + " must be an object");
        ThemeItem::Config c;
        c.isBall = isBall;
        if (!e.contains("id") || !e["id"].is_number_integer())
            throw LayoutError(where + " needs a whole-number 'id'");
        c.id = e["id"].get<int>();
        if (c.id < lo || c.id > hi)
            throw LayoutError(where + ": id " + std::to_string(c.id) + " is not one of " +
                              std::to_string(lo) + " to " + std::to_string(hi));
        // Ids must be unique because FindItem, the player record and the product names all
        // identify a card by its id alone.
        for (const auto& other : cards)
            if (other && other->id == c.id)
                throw LayoutError(where + ": id " + std::to_string(c.id) + " is listed twice");
        const std::string type = e.value("unlockType", std::string("FREE"));
        if (!ThemeItem::ParseUnlockType(type, c.unlockType))
            throw LayoutError(where + ": unknown unlockType '" + type + "'");
        if (e.contains("unlockValue")) {
            // Zero and negative values are refused: the number serves as a price and as a star
            // target. An entry without it keeps the Config default of 5.
            if (!e["unlockValue"].is_number_integer() || e["unlockValue"].get<int>() <= 0)
                throw LayoutError(where + ": 'unlockValue' must be a whole number above 0");
            c.unlockValue = e["unlockValue"].get<int>();
        }
        c.title = e.value("title", std::string());
        c.tip = e.value("tip", std::string());

        GameObject* card = engine::ui::LoadLayout(kItemTemplate, parent);
        card->SetName("item" + std::to_string(c.id));
        if (auto* rt = engine::ui::RectOf(card)) {
            // Cards fill the rows from left to right, centred on the container. For the scenes the
            // first column's centre is at -324 + 100 = -224 and the next ones at 0 and 224; with
            // two rows the height is 416, so the row centres are at 108 and -108.
            const int col = int(i) % g.columns, row = int(i) / g.columns;
            rt->SetLocalScale(Vec3(g.scale, g.scale, 1.0f));
            rt->SetAnchoredPosition(Vec2(-width / 2 + cell / 2 + float(col) * (cell + g.gapX),
                                         height / 2 - cell / 2 - float(row) * (cell + g.gapY)));
        }
        auto* item = card->AddComponent<ThemeItem>();
        item->Init(this, c);
        // The picture hook is optional, and it may return nothing for a card; in both cases the
        // template's own picture stays.
        if (looks.cardPicture)
            if (auto pic = looks.cardPicture(c.id, isBall))
                if (Image* img = item->ballImage.Get()) img->SetSprite(pic);
        cards.emplace_back(item);
    }
}

// ---- Opening, tabs and cards -------------------------------------------------------------------

void ThemePanel::RefreshUI() {
    // ShowThemeOrBall returns early when the wanted tab is already open. Clearing the flag first
    // forces the full refresh each time the screen is refreshed.
    isShowTheme = false;
    ShowThemeOrBall(true);
    RefreshCoin();
    RefreshSelectText();
    Show(starSkeleton, false);
}

void ThemePanel::ShowThemeOrBall(bool val) {
    SoundPlayer::Play(MusicName::btn);
    if (val == isShowTheme) return;
    // Set before the calls below, because the preview, the counter and RefreshItems all read it to
    // know which tab they work for.
    isShowTheme = val;
    Show(themeView, val);
    Show(ballView, !val);
    if (Image* t = themeBtnImage.Get()) t->SetSprite(themeBtnSp[val ? 0 : 1]);
    if (Image* b = ballBtnImage.Get()) b->SetSprite(themeBtnSp[val ? 3 : 2]);
    ShowPreviewModel();
    RefreshSelectText();
    // Has to come before the search for a card to show: it can mark cards as previewed, and the
    // search goes by IsCheck.
    RefreshItems();
    ThemeItem* show = nullptr;
    if (val) {
        // Without the hook the scene is 0, an id no card can have, so the search falls through to
        // the previewed card.
        const int scene = looks.currentScene ? looks.currentScene() : 0;
        for (auto& r : items)
            if (r && r->id == scene) show = r.Get();
        // A scene the cards do not know (the menu's own): the first previewed card stands in.
        if (!show)
            for (auto& r : items)
                if (r && r->IsCheck && !show) show = r.Get();
    } else {
        for (auto& r : ballThemeItems)
            if (r && r->IsCheck && !show) show = r.Get();
    }
    // Nothing chosen yet: the first card's details, never the layout's three unlock buttons
    // drawn over each other.
    for (auto& r : val ? items : ballThemeItems)
        if (r && !show) show = r.Get();
    if (show) ShowUI(show);
}

// Brings the open tab's cards in line with the player record. The hidden tab is left alone until
// it is opened.
void ThemePanel::RefreshItems() {
    if (isShowTheme) {
        const int scene = looks.currentScene ? looks.currentScene() : 0;
        for (auto& r : items) {
            ThemeItem* it = r.Get();
            if (!it) continue;
            // Only cards the record has as chosen and that are not yet marked are selected, so
            // repeated refreshes do not select them again.
            if (PlayerLocalData::GetSelectTheme(it->id) && !it->IsSelect) it->Select();
            // On the scene tab the preview follows the scene now on show, not the choice: several
            // scenes may be chosen, but one is being looked at.
            if (it->id == scene && !it->IsCheck) it->BtnCheck();
            it->RefreshUI();
        }
    } else {
        for (auto& r : ballThemeItems) {
            ThemeItem* it = r.Get();
            if (!it) continue;
            // A ball is previewed only at the moment its choice is first picked up from the
            // record. On later refreshes IsSelect is already set, so a ball the player is merely
            // trying out stays in the preview.
            if (PlayerLocalData::GetSelectTheme(it->id) && !it->IsSelect) {
                it->Select();
                it->BtnCheck();
            }
            it->RefreshUI();
        }
    }
}

// The number of chosen scenes and its label belong to the scene tab; on the ball tab both are
// hidden and the number is left as it was.
void ThemePanel::RefreshSelectText() {
    Text* num = numText.Get();
    Text* rand = randText.Get();
    if (num) num->gameObject()->SetActive(isShowTheme);
    if (rand) rand->gameObject()->SetActive(isShowTheme);
    if (isShowTheme && num) num->SetText(std::to_string(SelectedCount(false)));
}

void ThemePanel::RefreshCoin() {
    SetText(coinText, MainView::FormatN0(PlayerLocalData::Coin()));
    SetText(noteText, MainView::FormatN0(PlayerLocalData::Note()));
}

const std::vector<engine::Ref<ThemeItem>>& ThemePanel::CurrentItems() const {
    return isShowTheme ? items : ballThemeItems;
}

// Searches both tabs, not just the open one, since a purchase can finish after the player has
// switched tabs.
ThemeItem* ThemePanel::FindItem(int id) const {
    for (const auto* list : {&items, &ballThemeItems})
        for (const auto& r : *list)
            if (r && r->id == id) return r.Get();
    return nullptr;
}

int ThemePanel::SelectedCount(bool balls) const {
    int n = 0;
    for (const auto& r : balls ? ballThemeItems : items)
        if (r && r->IsSelect) ++n;
    return n;
}

void ThemePanel::HideOtherItemLight(int id) {
    for (const auto& r : CurrentItems())
        if (r && r->id != id) r->ShowLight(false);
}

// Works on the list the card belongs to, whichever tab is open, so choosing a ball never clears
// the chosen scenes.
void ThemePanel::UnSelectOther(int id) {
    const ThemeItem* me = FindItem(id);
    const auto& list = me && !me->isBall ? items : ballThemeItems;
    for (const auto& r : list)
        if (r && r->id != id && r->IsSelect) r->UnSelect();
}

// ---- The detail area ---------------------------------------------------------------------------

void ThemePanel::ShowUI(ThemeItem* item) {
    if (!item) return;
    // Compared before curItem is replaced. Redrawing the same card, as after a payment or on
    // resume, must not reach ChangeBall, which would draw a new random texture.
    const bool changed = !curItem || curItem->id != item->id;
    curItem = item;
    SetText(nameText, item->title);
    using T = ThemeItem::UnlockType;
    const T type = item->unlockType;
    const bool unlocked = item->IsUnlock();
    auto hideAll = [this] {
        Show(starBg, false);
        if (Text* t = tipTextAdd.Get()) t->gameObject()->SetActive(false);
        if (Text* t = tipText.Get()) t->gameObject()->SetActive(false);
        Show(coinUnlcokBtn, false);
        Show(noteUnlcokBtn, false);
        Show(videoUnlockBtn, false);
        Show(moneyUnlcokBtn, false);
    };
    // Becomes true in the branches that show the money button; the button is then pointed at this
    // card's product below.
    bool store = false;
    // An owned card needs no unlock widgets at all. Locked free, video and VIP cards have no
    // button in this area either, so only their tip is shown.
    if (unlocked || type == T::FREE || type == T::VIDEO || type == T::VIP) {
        hideAll();
        if (!unlocked && !item->tip.empty())
            if (Text* t = tipText.Get()) {
                t->gameObject()->SetActive(true);
                t->SetText(item->tip);
            }
    } else if (type == T::MONEY) {
        // Bought only in the store: its button is the one way to it.
        hideAll();
        Show(moneyUnlcokBtn, true);
        store = true;
    } else if (type == T::STAR) {
        Show(starBg, true);
        if (Text* t = tipTextAdd.Get()) {
            t->gameObject()->SetActive(true);
            t->SetText("(+" + std::to_string(PlayerLocalData::GetThemeStarVideo(item->id)) + ")");
        }
        if (Text* t = tipText.Get()) {
            t->gameObject()->SetActive(true);
            t->SetText("Collect " + std::to_string(item->unlockValue) + " stars to unlock");
        }
        Show(videoUnlockBtn, true);
        Show(moneyUnlcokBtn, true);
        Show(coinUnlcokBtn, false);
        Show(noteUnlcokBtn, false);
        // The bar is clamped to 0..1 while the text gives the real figures: 12 of 30 stars fill
        // 0.4, and 40 of 30 fill the whole bar but read "40/30". The max with 1 keeps the division
        // from being by zero.
        const int have = item->StarsHave();
        if (Image* p = starProgress.Get())
            p->SetFillAmount(
                std::clamp(float(have) / float(std::max(item->unlockValue, 1)), 0.0f, 1.0f));
        SetText(starValueText, std::to_string(have) + "/" + std::to_string(item->unlockValue));
        store = true;
    } else {  // COIN or NOTE
        Show(starBg, false);
        if (Text* t = tipTextAdd.Get()) t->gameObject()->SetActive(false);
        if (Text* t = tipText.Get()) t->gameObject()->SetActive(false);
        Show(videoUnlockBtn, false);
        // The same branch serves both currencies: one button is shown with the price on it and the
        // other is hidden.
        GameObject* pay = (type == T::COIN ? coinUnlcokBtn : noteUnlcokBtn).Get();
        Show(coinUnlcokBtn, type == T::COIN);
        Show(noteUnlcokBtn, type == T::NOTE);
        SetChildText(pay, std::to_string(item->unlockValue));
        Show(moneyUnlcokBtn, true);
        store = true;
    }
    if (store) {
        IAPButton* b = iAPButton.Get();
        auto* btn = moneyUnlcokBtn ? moneyUnlcokBtn->GetComponent<engine::ui::Button>() : nullptr;
        const std::string product = ProductOf(item->id);
        if (b) {
            if (btn) btn->SetInteractable(false);
            b->productId = product;
            if (btn) btn->SetInteractable(true);
            // Ownership and price come from the store, so the button's type and label are set only
            // once it has started. An owned product turns the button into a restore, which
            // MoneyBtnClick carries out; otherwise it shows the store's price, or "$0.99" when the
            // product is not known.
            if (IAPStore::IsInitialized()) {
                if (IAPStore::IsOwned(product)) {
                    b->buttonType = IAPButton::ButtonType::Restore;
                    SetChildText(moneyUnlcokBtn.Get(), "Restore");
                } else {
                    b->buttonType = IAPButton::ButtonType::Purchase;
                    const Product* p = IAPStore::GetProduct(product);
                    SetChildText(moneyUnlcokBtn.Get(), p ? p->price : "$0.99");
                    b->productId = product;
                }
            }
        }
    }
    if (changed) ChangeBall(item->id);
}

// ---- The 3D preview ----------------------------------------------------------------------------

void ThemePanel::EnsurePreviewModels() {
    // Makes each model on first need and again if it has been destroyed, so callers may ask as
    // often as they like. Without the hook there is no 3D preview, and the code using the models
    // copes with their absence.
    if (!looks.makeModel) return;
    if (!ball.Alive()) {
        ball = looks.makeModel(false);
        if (GameObject* b = ball.Get()) b->SetName("ThemePreviewBall");
    }
    if (!kid.Alive()) {
        kid = looks.makeModel(true);
        if (GameObject* k = kid.Get()) k->SetName("ThemePreviewKid");
    }
}

// Switches the preview to a ball or figure skin. previewBallId is set before ShowPreviewModel,
// which reads it to decide between the two models.
void ThemePanel::ChangeBall(int id) {
    // A scene card shows no ball (its scene is the preview); the ball tab keeps its ball.
    if (id < GameConfig::deBallThemeID) {
        PlacePreviewModels();
        return;
    }
    previewBallId = id;
    // The last three digits less one give a texture set counted from 0: 1001 gives 0, 1009 gives 8
    // and 1012 gives 11.
    const int set = id % 1000 - 1;
    const int k = engine::Random::Range(0, 3);
    previewTexture = looks.ballTexture ? looks.ballTexture(set, k) : nullptr;
    EnsurePreviewModels();
    ShowPreviewModel();
    const bool figure = id >= GameConfig::deBallThemeID + 7;  // 1008 and up
    if (!figure) {
        Texture(ball.Get(), "body", previewTexture);
    } else if (GameObject* m = kid.Get()) {
        Texture(m, kidSkin, previewTexture);
        const bool dressed = id == GameConfig::deBallThemeID + 8;  // 1009
        // All the figure skins share one model, so the parts are switched on every change.
        // Otherwise the earphones, glasses and bag of 1009 would stay on when the next figure is
        // shown.
        for (const char* part : {kidEarphone, kidGlasses, kidBag}) {
            if (GameObject* p = m->Find(part)) p->SetActive(dressed);
            if (dressed) Texture(m, part, previewTexture);
        }
    }
    PlacePreviewModels();
}

// Fits the models to the preview window on the screen. Their size is worked out from the camera's
// view at the preview distance, so they follow changes of window, screen size, field of view and
// camera. Without a window, camera or screen height they stay where they are.
void ThemePanel::PlacePreviewModels() {
    auto* rt = previewWindow ? engine::ui::RectOf(previewWindow.Get()) : nullptr;
    engine::Camera* cam = engine::Camera::main();
    if (!rt || !cam || engine::Screen::height() <= 0) return;
    const auto r = rt->ScreenBounds();
    // Standing a little below the window's middle, so the figure's feet and the ball's shadow
    // side stay in the frame.
    const Vec3 at = cam->ScreenToWorldPoint(
        Vec3(r.x + r.width * 0.5f, r.y + r.height * 0.55f, kPreviewDistance));
    // Degrees to radians, as std::tan expects.
    const float fov = cam->fieldOfView * 3.14159265f / 180.0f;
    // Height of the view at the preview distance divided by the screen's pixels. At 60 degrees the
    // view is 2 * 4 * tan(30) = 4.62 units high; on a 1080-pixel screen a 400-pixel window then
    // gives a size of 0.55 * 400 * 4.62 / 1080 = 0.94.
    const float worldPerPixel =
        2.0f * kPreviewDistance * std::tan(fov / 2.0f) / float(engine::Screen::height());
    const float size = kPreviewFill * r.height * worldPerPixel;
    const Vec3 camEuler = cam->gameObject()->transform().eulerAngles();
    if (GameObject* b = ball.Get()) {
        b->transform().SetPosition(at);
        b->transform().SetLocalScale(Vec3(size / kBallSize));
        b->transform().SetEulerAngles(Vec3(camEuler.x, camEuler.y + spin_, 0.0f));
    }
    if (GameObject* k = kid.Get()) {
        // Scale that makes the figure as tall as the ball is wide: a size of 0.94 gives 0.94 /
        // 0.37 = 2.54. The small drop below is multiplied by it too, so it keeps its proportion to
        // the figure.
        const float s = size / kKidHeight;
        k->transform().SetPosition(at - Vec3(0.0f, 0.015f * s, 0.0f));
        k->transform().SetLocalScale(Vec3(s));
        k->transform().SetEulerAngles(Vec3(camEuler.x, camEuler.y + 180.0f + spin_, 0.0f));
    }
}

void ThemePanel::OnShow(bool animation) {
    UIBase::OnShow(animation);
    PlacePreviewModels();
}

// At most one model is on: the ball up to 1007, the figure from 1008. A previewBallId of 0 means
// no ball has been previewed yet. The panel's own state is tested as well, since the models would
// not disappear with an inactive panel.
void ThemePanel::ShowPreviewModel() {
    // The scene tab's preview is the scene itself; the ball tab's is the model of its ball.
    const bool on = !isShowTheme && previewBallId != 0 && gameObject()->activeInHierarchy();
    const bool figure = previewBallId >= GameConfig::deBallThemeID + 7;  // 1008 and up
    if (on) EnsurePreviewModels();
    if (GameObject* b = ball.Get()) b->SetActive(on && !figure);
    if (GameObject* k = kid.Get()) k->SetActive(on && figure);
}

// Another screen, such as the coin shop, may have changed what the player has, so the open tab's
// cards, the details and the counters are read afresh. curItem is the same card, so its preview
// texture stays.
void ThemePanel::OnResume() {
    UIBase::OnResume();
    for (const auto& r : CurrentItems())
        if (ThemeItem* it = r.Get()) it->RefreshUI();
    if (ThemeItem* it = curItem.Get()) ShowUI(it);
    RefreshCoin();
}

void ThemePanel::OnHide(bool animation) {
    UIBase::OnHide(animation);
    // The models stand in the world, not on the canvas: they leave with the screen.
    if (GameObject* b = ball.Get()) b->SetActive(false);
    if (GameObject* k = kid.Get()) k->SetActive(false);
}

void ThemePanel::Update() {
    // fmod keeps the angle below 360 however long the screen is open. At 40 degrees a second a
    // full turn takes 9 seconds.
    spin_ = std::fmod(spin_ + kSpinSpeed * engine::Time::deltaTime(), 360.0f);
    PlacePreviewModels();
}

// The models are not children of the panel, so destroying the panel would leave them standing in
// the world.
void ThemePanel::OnDestroy() {
    if (GameObject* b = ball.Get()) engine::Destroy(b);
    if (GameObject* k = kid.Get()) engine::Destroy(k);
}

// ---- Unlocking from the detail area ------------------------------------------------------------

void ThemePanel::PayAndUnlock(ThemeItem* item, bool notes) {
    // Shared by the coin and note buttons. Charging and owning are one step in the ledger, and
    // nothing on the screen changes unless it answers Paid.
    if (!item) return;
    const OwnedItem kind = item->Kind();
    const LedgerAnswer paid =
        Ledger::BuyItem(notes ? Currency::Note : Currency::Coin, item->unlockValue, kind, item->id,
                        Ledger::UnlockId(kind, item->id));
    // Too few coins opens the coin shop along with the tip; too few notes gives only the tip.
    if (paid == LedgerAnswer::NotEnough) {
        if (!notes) UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
        UIManager::Instance()->ShowTip(notes ? GameStrings::lackofNote : GameStrings::lackofCoin,
                                       1.5f);
        return;
    }
    // Every other answer, such as the same unlock id coming in a second time, ends here without
    // sound, event or selection.
    if (paid != LedgerAnswer::Paid) {
        engine::LogInfoF("theme ", item->id, ": ", LedgerAnswerName(paid));  // charged once
        return;
    }
    SoundPlayer::Play(MusicName::pay);
    VintrelTools::OurGameAnalysis::Event(notes ? "note_get_theme" : "coin_get_theme",
                                         std::to_string(item->id));
    // Follows the payment because CanUse needs the card both chosen and owned. ShowUI then finds
    // it unlocked and takes the pay buttons away.
    item->Select();
    item->RefreshUI();
    ShowUI(item);
    RefreshCoin();
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
}

void ThemePanel::CoinBtnUnlockClick() {
    PayAndUnlock(curItem.Get(), false);
}

void ThemePanel::NoteBtnUnlockClick() {
    PayAndUnlock(curItem.Get(), true);
}

// Asks for a reward video and runs `onWatched` on the main thread if it was watched to the end.
// True means only that the video was requested; false means there is no ad service and `onWatched`
// will not run.
bool ThemePanel::RequestVideo(std::function<void()> onWatched, const std::string& placement,
                              const std::string& label) {
    VintrelTools::AdController* ads = VintrelTools::AdController::Instance();
    if (!ads) {
        engine::LogErrorF(placement, ": the ad service is not running");
        return false;
    }
    ads->_ShowRewardAd(
        [onWatched = std::move(onWatched)](bool ok, VintrelTools::AdType) {
            // A closed, failed or unanswered video changes nothing.
            if (ok) Loom::QueueOnMainThread(onWatched);
        },
        placement, label);
    return true;
}

void ThemePanel::VideoBtnClick() {
    SoundPlayer::Play(MusicName::btn);
    ThemeItem* item = curItem.Get();
    if (!item) return;
    // The screen may be closed before the video ends. The id and the target are copied and the
    // objects held by Ref, so the stars are still credited to the right card when neither panel
    // nor card is left.
    engine::Ref<ThemePanel> self(this);
    engine::Ref<ThemeItem> card(item);
    const int id = item->id, need = item->unlockValue;
    RequestVideo(
        [self, card, id, need] {
            // Each video adds 3 stars to this card alone. `old` is read before the write, hence
            // the 3 in the test below: with 30 needed, 20 player stars and 6 added, 6 + 20 + 3 =
            // 29 is not enough; the next video makes 9 + 20 + 3 = 32 and unlocks it.
            const int old = PlayerLocalData::GetThemeStarVideo(id);
            PlayerLocalData::SetThemeStarVideo(id, old + 3);
            const OwnedItem kind = ThemeItem::KindOf(id);
            if (old + PlayerLocalData::PlayerStar() + 3 >= need &&
                !PlayerLocalData::GetThemeUnlock(id) &&
                Ledger::GrantItem(Ledger::UnlockId(kind, id), kind, id) == LedgerAnswer::Paid) {
                SoundPlayer::Play(MusicName::pay);
                if (ThemeItem* c = card.Get())
                    c->Select();
                else
                    PlayerLocalData::SetSelectTheme(id, true);
            }
            // The new star count is drawn by the end of the flight, not here, so the figures
            // change when the stars arrive.
            if (ThemePanel* p = self.Get()) p->PlayStarFlight();
            TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
        },
        "video_get_theme", std::to_string(id));
}

void ThemePanel::PlayStarFlight() {
    auto* from = videoUnlockBtn ? engine::ui::RectOf(videoUnlockBtn.Get()) : nullptr;
    // starSkeleton serves as the landing point; its position can be read although RefreshUI keeps
    // it hidden.
    auto* to = starSkeleton ? engine::ui::RectOf(starSkeleton.Get()) : nullptr;
    const Vec2 start = from ? from->anchoredPosition() : Vec2(0.0f);
    const Vec2 end = to ? to->anchoredPosition() : Vec2(0.0f);
    engine::Ref<ThemePanel> self(this);
    for (size_t i = 0; i < stars.size(); ++i) {
        GameObject* s = stars[i].Get();
        auto* rt = s ? engine::ui::RectOf(s) : nullptr;
        if (!rt) continue;
        s->SetActive(true);
        rt->SetAnchoredPosition(start);
        // A random hop to the upper left, 30 to 100 units across and 80 to 150 up, spreads the
        // stars out before they fly to the target. With the pause the flight takes 0.2 + 0.2 + 0.3
        // = 0.7 seconds.
        const Vec2 up = start + Vec2(-float(engine::Random::Range(30, 100)),
                                     float(engine::Random::Range(80, 150)));
        const bool last = i + 1 == stars.size();
        engine::Ref<GameObject> star(s);
        engine::Sequence::Create()
            ->Append(engine::ui::DOAnchorPos(*rt, up, 0.2f)->SetEase(engine::Ease::OutSine))
            ->AppendInterval(0.2f)
            ->Append(engine::ui::DOAnchorPos(*rt, end, 0.3f)->SetEase(engine::Ease::InSine))
            ->AppendCallback([self, star, last] {
                if (GameObject* g = star.Get()) g->SetActive(false);
                // One refresh is enough, so the other stars just hide. It redraws whichever card
                // is current by then, which need not be the one the video was watched for.
                if (!last) return;
                ThemePanel* p = self.Get();
                if (!p) return;
                if (ThemeItem* c = p->curItem.Get()) {
                    p->ShowUI(c);
                    c->RefreshUI();
                }
            })
            ->SetLink(s);
    }
}

// Handles only the restore of a product the store already counts as owned. For any other card it
// ends after the click sound, and the purchase reports back through the IAPButton callbacks set in
// OnCreate.
void ThemePanel::MoneyBtnClick() {
    SoundPlayer::Play(MusicName::btn);
    ThemeItem* item = curItem.Get();
    if (!item || !IAPStore::IsInitialized() || !IAPStore::IsOwned(ProductOf(item->id))) return;
    UIManager::Instance()->ShowTip(GameStrings::payRestore, 1.5f);
    // The grant id is made from the product name, so every restore of the same card carries the
    // same id in the ledger.
    Grant(item, Ledger::RestoreId(ProductOf(item->id)));
}

// Common end of purchase and restore: own the card, choose it, redraw it. The ledger's answer does
// not steer the rest, so a grant it has already booked still leaves the card chosen and on show.
void ThemePanel::Grant(ThemeItem* item, const std::string& grantId) {
    if (!item) return;
    Ledger::GrantItem(grantId, item->Kind(), item->id);
    // A scene that is already chosen is left alone; a ball is selected in either case.
    if (!item->IsSelect || item->isBall) item->Select();
    item->RefreshUI();
    ShowUI(item);
}

void ThemePanel::IAPThemeSuccess(const Product& product) {
    SoundPlayer::Play(MusicName::pay);
    VintrelTools::OurGameAnalysis::Event("buy_theme");
    // The card the product names: the preview may have moved on while the store was open.
    ThemeItem* item = nullptr;
    const std::string prefix = productPrefix;
    if (product.id.rfind(prefix, 0) == 0) {
        const std::string num = product.id.substr(prefix.size());
        // Only one to five digits are accepted, which keeps std::stoi from throwing on text or
        // overflow. The prefix followed by "1008" finds card 1008; an empty or mixed ending finds
        // none and is logged.
        if (!num.empty() && num.size() < 6 &&
            std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
            item = FindItem(std::stoi(num));
    }
    if (!item) {
        engine::LogErrorF("theme store: ", product.id, " names no card");
        return;
    }
    // The store's transaction names the grant, so the same purchase delivered twice carries one
    // id. Without a transaction a fresh serial stands in, which makes each such delivery a grant
    // of its own.
    Grant(item, Ledger::PurchaseId(product.transaction.empty() ? "local-" + Ledger::NewSerial()
                                                               : product.transaction));
}

void ThemePanel::IAPThemeFail(const Product& product, PurchaseFailureReason reason) {
    engine::LogErrorF("theme purchase of ", product.id,
                      " failed: ", VintrelTools::ToString(reason));
    // A store that never started has nothing to say to the player: the tap was all.
    if (!IAPStore::IsInitialized()) return;
    // The store reports that this purchase was already made, so the player gets the restore tip
    // and the card goes through the success path instead of the failure tip.
    if (reason == PurchaseFailureReason::DuplicateTransaction) {
        UIManager::Instance()->ShowTip(GameStrings::payRestore, 1.5f);
        IAPThemeSuccess(product);
        return;
    }
    UIManager::Instance()->ShowTip(GameStrings::payFail, 1.5f);
}

void ThemePanel::CoinBtnClick() {
    SoundPlayer::Play(MusicName::btn);
    UIManager::Instance()->ShowPanel(UIType::COINSHOP, true);
}

// ---- Closing -----------------------------------------------------------------------------------

void ThemePanel::CloseClick() {
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::THEME_MAIN, false);
    ui->ShowPanel(UIType::MAIN, false);
}

void ThemePanel::KeyBackAction() {
    UIManager::Instance()->ShowPanel(UIType::MAIN, false);
}

}  // namespace tavorix

namespace tavorix {

// Ties the two panel types to their classes, so the UI manager can make them by type. The trial
// screen is registered here together with the theme screen.
void RegisterThemePanels() {
    UIManager::RegisterPanelClass<ThemePanel>(UIType::THEME_MAIN);
    UIManager::RegisterPanelClass<TrialPanel>(UIType::TRIAL);
}

}  // namespace tavorix
