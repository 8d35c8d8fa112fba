#pragma once
// Widget trees from JSON layout files ("UIPanel/SetPanel", list-item templates, ...), loaded
// through engine::Resources. Every node is named, so code finds widgets by name and path
// (root->Find("frame/btnClose")).
//
// A node:
//   { "name": "btnClose",                         required, unique among its siblings, no '/'
//     "active": true,
//     "anchor": "center" | "stretch" | "top" | "bottom" | "left" | "right" | "topLeft" |
//               "topRight" | "bottomLeft" | "bottomRight" | "topStretch" | "bottomStretch" |
//               "middleStretch" | "leftStretch" | "rightStretch" | "centerStretch",
//     "anchorMin": [x, y], "anchorMax": [x, y],   instead of "anchor"
//     "pivot": [x, y],                            default [0.5, 0.5]
//     "pos": [x, y],                              anchored position
//     "size": [w, h],                             size delta (default 0 on stretched axes, else
//     100) "scale": s | [sx, sy], "rotation": degrees, "image":  { "sprite", "color", "type":
//     "simple"|"sliced"|"filled",
//                 "fillMethod": "horizontal"|"vertical"|"radial360", "fillOrigin", "fillAmount",
//                 "clockwise", "preserveAspect", "nativeSize", "raycast" },
//     "text":   { "text", "font", "size", "color", "align": "middleCenter" (or "upperLeft", ...,
//                 "left", "center", "right"), "wrap", "truncate", "lineSpacing", "raycast",
//                 "outline": width in canvas units, "outlineColor": "#000000D8" },
//     "button": { "onClick": "CloseClick" | "BuyClick(0)", "interactable", "pressedSprite",
//                 "selectedSprite", "disabledSprite", "class": "MyButton" },
//     "slider": { "value", "min", "max", "wholeNumbers", "interactable", "fill": path,
//                 "handle": path },
//     "scrollView": { "content": path, "viewport": path, "vertical", "horizontal",
//                     "movement": "elastic"|"clamped"|"unrestricted", "inertia",
//                     "deceleration", "elasticity" },
//     "canvasGroup": { "alpha", "interactable", "blocksRaycasts", "ignoreParentGroups" },
//     "mask": true | { "showGraphic": false },
//     "raycastArea": true,                        takes input without drawing
//     "dragArea": true,                           raycast area + PointerEvents (steering)
//     "components": [ { "type": "UIShiny", ...props } ],   registered component types
//     "template": "UIPanel/Items/Row",            this node is that file's root, with the keys
//                                                 here overriding and the children appended
//     "children": [ ... ],
//     "panel": { ... }                            root only: kept for the panel class
//     "comment": "..." }
// Colours are "#RRGGBB" or "#RRGGBBAA". Paths inside a block are relative to the node ("" or "."
// is the node itself); a path starting with "/" is relative to the layout's root.
//
// Anything wrong (missing file, malformed JSON, unknown key, unknown sprite, font or component
// type, a path that leads nowhere) throws LayoutError naming the file and the widget. The tree is
// built inactive and activated once complete, so no component wakes up half-built.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/sprite.h"

namespace engine::ui {

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LayoutContext {
public:
    LayoutContext(std::string source, GameObject* root) : source_(std::move(source)), root_(root) {}

    const std::string& source() const { return source_; }
    GameObject* root() const { return root_; }
    // The node's path from the layout root ("SetPanel/frame/btnClose").
    std::string WidgetPath(const GameObject* go) const;
    [[noreturn]] void Fail(const GameObject* at, const std::string& what) const;

    // A path relative to from (see above); throws LayoutError when nothing is there.
    GameObject* Resolve(GameObject* from, const std::string& path) const;
    // A catalogue sprite; throws LayoutError naming the widget when unknown.
    SpritePtr Sprite(const GameObject* at, const std::string& name);
    // Runs after the whole tree exists (resolving paths to later siblings).
    void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }

    const std::vector<std::string>& spritesUsed() const { return sprites_; }

private:
    friend struct LayoutBuilder;
    std::string source_;
    GameObject* root_;
    std::vector<std::function<void()>> deferred_;
    std::vector<std::string> sprites_;
    std::vector<std::string> templateStack_;
};

// Makes a component from a "components" entry (or a button "class"); returns it.
using LayoutComponentFactory =
    std::function<Component*(GameObject* go, const nlohmann::json& props, LayoutContext& ctx)>;
void RegisterLayoutComponent(const std::string& type, LayoutComponentFactory factory);
bool IsLayoutComponentRegistered(const std::string& type);

// Put on every layout's root: where it came from, its "panel" block and the sprites it names.
class LayoutRoot : public Component {
public:
    std::string source;
    std::shared_ptr<const nlohmann::json> panel;  // null when the layout has none
    std::vector<std::string> sprites;
};

// Builds the layout resource under parent (null: the active scene) and returns its root.
GameObject* LoadLayout(const std::string& resourcePath, GameObject* parent);
// The same from JSON text; sourceName is what errors call the file.
GameObject* BuildLayoutFromText(const std::string& jsonText, const std::string& sourceName,
                                GameObject* parent);

}  // namespace engine::ui
