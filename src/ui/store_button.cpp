/*
 * Turns the "IAPButton" entries of a panel layout into StoreButton components and later ties them
 * to the panel's code. The work has two stages: while a layout loads, the registered factory
 * checks the entry and keeps the handler names as plain strings; once the panel exists,
 * ConnectStoreButtons swaps those names for functions from StoreHandlers. The type must therefore
 * be registered before a layout that uses it is built. The last two functions only change how a
 * button looks.
 */
#include "ui/store_button.h"

#include <nlohmann/json.hpp>

#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"
#include "ui/panel_support.h"

namespace tavorix {

using engine::GameObject;
using engine::ui::LayoutContext;
using engine::ui::LayoutError;
using VintrelTools::IAPButton;

namespace {

// An absent key gives "", which the callers read as "not named". A key that is present must hold a
// non-empty string, so a number or "" is reported through ctx.Fail.
std::string StringProp(const nlohmann::json& p, const char* key, GameObject* go,
                       LayoutContext& ctx) {
    if (!p.contains(key)) return "";
    if (!p[key].is_string() || p[key].get<std::string>().empty())
        ctx.Fail(go, std::string("IAPButton: '") + key + "' must be a name");
    return p[key].get<std::string>();
}

}  // namespace

void RegisterStoreButtons() {
    if (engine::ui::IsLayoutComponentRegistered("IAPButton")) return;
    engine::ui::RegisterLayoutComponent(
        "IAPButton",
        [](GameObject* go, const nlohmann::json& p, LayoutContext& ctx) -> engine::Component* {
            // Checking every key against the known ones turns a misspelling such as
            // "onPurchaseFail" into a layout failure instead of a handler name that is silently
            // dropped.
            for (auto it = p.begin(); it != p.end(); ++it) {
                const std::string& k = it.key();
                if (k != "type" && k != "comment" && k != "productId" && k != "buttonType" &&
                    k != "onPurchaseComplete" && k != "onPurchaseFailed" && k != "onRestore")
                    ctx.Fail(go, "IAPButton: unknown key '" + k + "'");
            }
            auto* b = go->AddComponent<StoreButton>();
            const std::string type = p.value("buttonType", std::string("Purchase"));
            if (type == "Purchase")
                b->buttonType = IAPButton::ButtonType::Purchase;
            else if (type == "Restore")
                b->buttonType = IAPButton::ButtonType::Restore;
            else
                ctx.Fail(go, "IAPButton: 'buttonType' must be \"Purchase\" or \"Restore\"");
            b->productId = StringProp(p, "productId", go, ctx);
            b->completeAction = StringProp(p, "onPurchaseComplete", go, ctx);
            b->failAction = StringProp(p, "onPurchaseFailed", go, ctx);
            b->restoreAction = StringProp(p, "onRestore", go, ctx);
            if (b->buttonType == IAPButton::ButtonType::Purchase && b->productId.empty())
                ctx.Fail(go, "IAPButton: a purchase button needs 'productId'");
            if (b->buttonType == IAPButton::ButtonType::Restore && b->restoreAction.empty())
                ctx.Fail(go, "IAPButton: a restore button needs 'onRestore'");
            // Deferred so that the check does not depend on whether the node's button is added
            // before or after this component. The lambda holds ctx by reference, so it has to run
            // while the context is alive.
            ctx.Defer([go, &ctx] {
                if (!go->GetComponent<engine::ui::Button>())
                    ctx.Fail(go, "IAPButton: the node needs a \"button\"");
            });
            return b;
        });
}

void ConnectStoreButtons(UIBase& panel, const StoreHandlers& h) {
    auto* lr = panel.gameObject()->GetComponent<engine::ui::LayoutRoot>();
    const std::string source = lr ? lr->source : panel.gameObject()->name();
    for (StoreButton* b : panel.gameObject()->GetComponentsInChildren<StoreButton>(true)) {
        const std::string at = source + ": store button '" + b->gameObject()->name() + "'";
        // The handler is returned by value: each button keeps its own copy and does not need the
        // StoreHandlers object after this call.
        auto lookUp = [&](const auto& table, const std::string& name, const char* what) {
            auto it = table.find(name);
            if (it == table.end())
                throw LayoutError(at + ": the panel has no " + what + " handler '" + name + "'");
            return it->second;
        };
        if (b->buttonType == IAPButton::ButtonType::Restore) {
            b->onRestore = lookUp(h.restore, b->restoreAction, "restore");
            continue;
        }
        // A purchase that may succeed must be able to grant, and one that fails must say so.
        if (b->completeAction.empty() || b->failAction.empty())
            throw LayoutError(at + " needs 'onPurchaseComplete' and 'onPurchaseFailed'");
        b->onPurchaseComplete = lookUp(h.success, b->completeAction, "success");
        b->onPurchaseFailed = lookUp(h.failure, b->failAction, "failure");
    }
}

void ShowStorePrice(GameObject* button) {
    if (!button) return;
    auto* b = button->GetComponent<StoreButton>();
    if (!b || !VintrelTools::IAPStore::IsInitialized()) return;
    const VintrelTools::Product* p = VintrelTools::IAPStore::GetProduct(b->productId);
    GameObject* value = button->Find("Text_value");
    if (p && value) SetTextOf(value->GetComponent<engine::ui::Text>(), p->price);
}

void GiveOwnedLook(GameObject* button, const engine::ui::SpritePtr& ownedSprite) {
    if (!button) return;
    // A null ownedSprite keeps the present picture; the price is still hidden and the tick still
    // shown.
    if (auto* img = button->GetComponent<engine::ui::Image>(); img && ownedSprite)
        img->SetSprite(ownedSprite);
    SetActiveOf(button->Find("Text_value"), false);
    SetActiveOf(button->Find("Select"), true);
}

}  // namespace tavorix
