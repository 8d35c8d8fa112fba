/*
 * Builds a tree of widgets from a JSON layout, with templates, and throws LayoutError naming the
 * file and widget when something is wrong. Run drives it: Build makes one object per node, depth
 * first, expanding the node's template, setting its rectangle, adding its components and then
 * building its children. References between widgets wait in the context's deferred list until the
 * whole tree exists. The root stays inactive until its LayoutRoot is filled in, and a failure
 * destroys what was built. Components and button classes come from one registry of factories,
 * which must be filled before a layout names them.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/json_number.h"
#include "engine/resources.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace engine::ui {

using nlohmann::json;

namespace {

// A function-local static, so a factory registered during static initialisation of another unit
// still finds a constructed map. There is no lock around it.
std::map<std::string, LayoutComponentFactory>& Factories() {
    static std::map<std::string, LayoutComponentFactory> f;
    return f;
}

constexpr const char* kSourceKey = "$source";  // marks nodes that came from a template file

// The keys a node may carry once its template is expanded. A misspelt key becomes an error in
// Build instead of being ignored; the source mark is listed because MarkSource adds it to nodes.
const std::set<std::string>& NodeKeys() {
    static const std::set<std::string> keys = {
        "name",        "active",   "anchor",      "anchorMin", "anchorMax",
        "pivot",       "pos",      "size",        "scale",     "rotation",
        "image",       "text",     "button",      "slider",    "scrollView",
        "canvasGroup", "mask",     "raycastArea", "dragArea",  "components",
        "template",    "children", "panel",       "comment",   kSourceKey};
    return keys;
}

// Anchor corners as fractions of the parent, (0, 0) at the bottom left and (1, 1) at the top
// right. Equal min and max on an axis pin the widget to a point; different ones stretch it.
struct AnchorPreset {
    const char* name;
    Vec2 min, max;
};
const AnchorPreset kPresets[] = {
    {"center", {0.5f, 0.5f}, {0.5f, 0.5f}},
    {"stretch", {0, 0}, {1, 1}},
    {"top", {0.5f, 1}, {0.5f, 1}},
    {"bottom", {0.5f, 0}, {0.5f, 0}},
    {"left", {0, 0.5f}, {0, 0.5f}},
    {"right", {1, 0.5f}, {1, 0.5f}},
    {"topLeft", {0, 1}, {0, 1}},
    {"topRight", {1, 1}, {1, 1}},
    {"bottomLeft", {0, 0}, {0, 0}},
    {"bottomRight", {1, 0}, {1, 0}},
    {"topStretch", {0, 1}, {1, 1}},
    {"bottomStretch", {0, 0}, {1, 0}},
    {"middleStretch", {0, 0.5f}, {1, 0.5f}},
    {"leftStretch", {0, 0}, {0, 1}},
    {"rightStretch", {1, 0}, {1, 1}},
    {"centerStretch", {0.5f, 0}, {0.5f, 1}},
};

// Typed reads from one block of one node, with errors that name the file and the widget.
class Reader {
public:
    // Keeps a reference to j but copies of the strings. The reads need the block to be alive,
    // while Fail uses the strings alone, which the deferred steps below rely on.
    Reader(const json& j, std::string file, std::string widget, std::string block)
        : j_(j), file_(std::move(file)), widget_(std::move(widget)), block_(std::move(block)) {}

    [[noreturn]] void Fail(const std::string& what) const {
        std::string where = block_.empty() ? "" : " " + block_;
        throw LayoutError(file_ + ": widget '" + widget_ + "'" + where + ": " + what);
    }
    // Call it after checking that the block is an object: on an array the iterator has no keys and
    // key() throws a JSON exception. "comment" is accepted in any block.
    void Only(std::initializer_list<const char*> keys) const {
        for (auto it = j_.begin(); it != j_.end(); ++it) {
            bool ok = it.key() == "comment";
            for (const char* k : keys) ok = ok || it.key() == k;
            if (!ok) Fail("unknown key '" + it.key() + "'");
        }
    }
    // False when the block is not an object. The typed reads fall back to their default just for
    // an absent key; a present key of the wrong type fails.
    bool Has(const char* k) const { return j_.contains(k); }
    bool Bool(const char* k, bool def) const {
        if (!Has(k)) return def;
        if (!j_[k].is_boolean()) Fail(std::string("'") + k + "' must be true or false");
        return j_[k].get<bool>();
    }
    float Num(const char* k, float def) const {
        if (!Has(k)) return def;
        float v = 0.0f;
        // JsonFloat does the conversion and reports failure, so a number it rejects is an error
        // and not a silently altered value.
        if (!JsonFloat(j_[k], v))
            Fail(std::string("'") + k + "' must be a number within range, not " + j_[k].dump());
        return v;
    }
    std::string Str(const char* k, const std::string& def) const {
        if (!Has(k)) return def;
        if (!j_[k].is_string()) Fail(std::string("'") + k + "' must be a string");
        return j_[k].get<std::string>();
    }
    Vec2 V2(const char* k, Vec2 def) const {
        if (!Has(k)) return def;
        const json& v = j_[k];
        Vec2 out;
        if (!v.is_array() || v.size() != 2 || !JsonFloat(v[0], out.x) || !JsonFloat(v[1], out.y))
            Fail(std::string("'") + k + "' must be [x, y] of numbers within range");
        return out;
    }
    Vec4 Color(const char* k, Vec4 def) const {
        if (!Has(k)) return def;
        Vec4 c;
        // Short-circuit order matters: get<std::string>() would throw its own JSON exception on a
        // value that is not a string.
        if (!j_[k].is_string() || !ParseHexColor(j_[k].get<std::string>(), c))
            Fail(std::string("'") + k + "' must be a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        return c;
    }

private:
    const json& j_;
    std::string file_, widget_, block_;
};

}  // namespace

struct LayoutBuilder {
    LayoutContext& ctx;

    // The file to blame in an error: the template a node came from, or the layout itself for an
    // unmarked node.
    std::string FileOf(const json& node) const {
        if (node.is_object() && node.contains(kSourceKey) && node[kSourceKey].is_string())
            return node[kSourceKey].get<std::string>();
        return ctx.source_;
    }

    // Existing marks are kept, and the whole subtree is marked because children are built later,
    // when the file they came from is no longer at hand.
    static void MarkSource(json& node, const std::string& file) {
        if (!node.is_object()) return;
        if (!node.contains(kSourceKey)) node[kSourceKey] = file;
        if (node.contains("children") && node["children"].is_array())
            for (json& c : node["children"]) MarkSource(c, file);
    }

    json LoadTemplate(const std::string& path, const std::string& file, const std::string& widget) {
        auto fail = [&](const std::string& what) -> json {
            throw LayoutError(file + ": widget '" + widget + "': template '" + path + "': " + what);
        };
        // templateStack_ holds the templates open above this node. A path already on it, or eight
        // open ones, stops the load, so a cycle ends in an error and not in endless recursion.
        if (std::find(ctx.templateStack_.begin(), ctx.templateStack_.end(), path) !=
                ctx.templateStack_.end() ||
            ctx.templateStack_.size() >= 8)
            return fail("includes itself");
        auto text = Resources::LoadText(path);
        if (!text) return fail("not found");
        json t;
        try {
            t = json::parse(*text);
        } catch (const json::exception& e) {  // a syntax error or a number out of range
            return fail(std::string("malformed JSON: ") + e.what());
        }
        if (!t.is_object()) return fail("the root must be an object");
        // Marked before merging, so the template's children still name the template's file after
        // they move into another node.
        MarkSource(t, path);
        return t;
    }

    // Replaces a "template" node by the template's root with this node's keys on top.
    json Expand(const json& node, const std::string& widget) {
        // Works on a copy. Each round removes one template level; the merged node keeps the base's
        // own "template" key, if it has one, so the loop goes on to the next level.
        json cur = node;
        int guard = 0;
        while (cur.contains("template")) {
            std::string file = FileOf(cur);
            if (!cur["template"].is_string())
                throw LayoutError(file + ": widget '" + widget + "': 'template' must be a path");
            std::string path = cur["template"].get<std::string>();
            json base = LoadTemplate(path, file, widget);
            // Stays on the stack while the children are built, so a template used again inside
            // itself is caught. Build takes it off when the node is done.
            ctx.templateStack_.push_back(path);
            if (++guard > 8)
                throw LayoutError(file + ": widget '" + widget + "': templates nest too deep");
            json merged = base;
            for (auto it = cur.begin(); it != cur.end(); ++it) {
                if (it.key() == "template" || it.key() == "children" || it.key() == kSourceKey)
                    continue;
                // Values are replaced whole, not merged inside: if the template has "size": [5, 5]
                // and "image" with a sprite and a colour, a node giving "image" with just a colour
                // loses the sprite and keeps the size.
                merged[it.key()] = it.value();
            }
            if (cur.contains("children")) {
                if (!merged.contains("children")) merged["children"] = json::array();
                // The node's children follow the template's, so they add to the template's list
                // and do not replace it.
                for (const json& c : cur["children"]) merged["children"].push_back(c);
            }
            // The merged root takes the mark of the node that used the template, or none, so its
            // errors name the file that used the template.
            if (cur.contains(kSourceKey))
                merged[kSourceKey] = cur[kSourceKey];
            else
                merged.erase(kSourceKey);
            cur = std::move(merged);
        }
        return cur;
    }

    // Creates one widget and, recursively, its children. The context's root_ being null marks the
    // first call, whose object becomes the root. Work that needs other widgets is deferred, since
    // children and later siblings do not exist yet.
    GameObject* Build(const json& rawNode, GameObject* parent, const std::string& parentPath,
                      size_t templateDepth) {
        if (!rawNode.is_object())
            throw LayoutError(ctx.source_ + ": under '" + parentPath +
                              "': a node must be an object");
        std::string name = rawNode.contains("name") && rawNode["name"].is_string()
                               ? rawNode["name"].get<std::string>()
                               : "";
        // This path is for errors during expansion, before the final name is known: the name may
        // come from the template. Once expanded, the node is named again and the path rebuilt.
        std::string widget = parentPath.empty() ? name : parentPath + "/" + name;
        size_t stackBefore = ctx.templateStack_.size();
        json node = Expand(rawNode, widget.empty() ? parentPath + "/?" : widget);
        std::string file = FileOf(node);
        Reader r(node, file, widget.empty() ? parentPath + "/?" : widget, "");
        if (!node.contains("name") || !node["name"].is_string()) r.Fail("a node needs a 'name'");
        name = node["name"].get<std::string>();
        widget = parentPath.empty() ? name : parentPath + "/" + name;
        Reader rn(node, file, widget, "");
        // '/' separates names in widget paths, so a name that held one could not be looked up.
        if (name.empty() || name.find('/') != std::string::npos)
            rn.Fail("a name must be non-empty and free of '/'");
        for (auto it = node.begin(); it != node.end(); ++it)
            if (!NodeKeys().count(it.key())) rn.Fail("unknown key '" + it.key() + "'");
        // Paths look children up by name, so two siblings with one name would leave the second out
        // of reach. The root is exempt, since its parent belongs to the caller.
        if (ctx.root_ && parent && parent->Find(name)) rn.Fail("a sibling has the same name");
        if (node.contains("panel") && ctx.root_ != nullptr)
            rn.Fail("'panel' belongs on the layout's root");

        GameObject* go;
        if (!ctx.root_) {
            go = GameObject::Create(name, parent);
            // Children are created beneath this inactive object and so stay inactive in the
            // hierarchy too. Run switches the root to its final state.
            go->SetActive(false);  // nothing wakes until the tree is complete
            ctx.root_ = go;
        } else {
            go = GameObject::Create(name, parent);
        }
        RectTransform* rt = go->AddComponent<RectTransform>();

        // Rectangle.
        Vec2 amin(0.5f), amax(0.5f);
        if (node.contains("anchor")) {
            std::string a = rn.Str("anchor", "");
            const AnchorPreset* p = nullptr;
            for (const auto& pr : kPresets)
                if (a == pr.name) p = &pr;
            if (!p) rn.Fail("unknown anchor '" + a + "'");
            amin = p->min;
            amax = p->max;
        }
        // A preset supplies the defaults and explicit corners override it one by one: "top" with
        // "anchorMax": [1, 1] spans from (0.5, 1) to (1, 1).
        amin = rn.V2("anchorMin", amin);
        amax = rn.V2("anchorMax", amax);
        rt->SetAnchors(amin, amax);
        rt->SetPivot(rn.V2("pivot", Vec2(0.5f)));
        // The size is relative to the anchors, so a stretched axis defaults to 0, matching the
        // anchored span, and a pinned one to 100. "topStretch" gives (0, 100).
        Vec2 defSize(amin.x == amax.x ? 100.0f : 0.0f, amin.y == amax.y ? 100.0f : 0.0f);
        rt->SetSizeDelta(rn.V2("size", defSize));
        rt->SetAnchoredPosition(rn.V2("pos", Vec2(0.0f)));
        if (node.contains("scale")) {
            // A single number scales x and y alike; an array gives them separately. z stays 1 in
            // both forms.
            if (node["scale"].is_number()) {
                const float s = rn.Num("scale", 1.0f);
                go->transform().SetLocalScale(Vec3(s, s, 1.0f));
            } else {
                Vec2 s = rn.V2("scale", Vec2(1.0f));
                go->transform().SetLocalScale(Vec3(s, 1.0f));
            }
        }
        if (node.contains("rotation"))
            go->transform().SetLocalEulerAngles(Vec3(0, 0, rn.Num("rotation", 0)));

        if (node.contains("canvasGroup")) {
            // The reader is made before the object check so that the failure names the block;
            // reading begins after the check.
            Reader b(node["canvasGroup"], file, widget, "canvasGroup");
            if (!node["canvasGroup"].is_object()) b.Fail("must be an object");
            b.Only({"alpha", "interactable", "blocksRaycasts", "ignoreParentGroups"});
            auto* g = go->AddComponent<CanvasGroup>();
            g->alpha = std::clamp(b.Num("alpha", 1.0f), 0.0f, 1.0f);
            g->interactable = b.Bool("interactable", true);
            g->blocksRaycasts = b.Bool("blocksRaycasts", true);
            g->ignoreParentGroups = b.Bool("ignoreParentGroups", false);
        }
        if (node.contains("image") && node.contains("text"))
            rn.Fail("a node has an image or a text, not both");
        if (node.contains("image")) BuildImage(go, node["image"], file, widget);
        if (node.contains("text")) BuildText(go, node["text"], file, widget);
        if (node.contains("mask")) {
            const json& m = node["mask"];
            auto* mk = go->AddComponent<Mask>();
            if (m.is_object()) {
                Reader b(m, file, widget, "mask");
                b.Only({"showGraphic"});
                mk->showMaskGraphic = b.Bool("showGraphic", true);
            } else if (!m.is_boolean() || !m.get<bool>()) {
                rn.Fail("'mask' must be true or an object");
            }
        }
        bool raycastArea = rn.Bool("raycastArea", false);
        bool dragArea = rn.Bool("dragArea", false);
        // Pointer events go to graphics, so a widget without one gets an invisible one. An image
        // or text made above is reused, which is why this comes after them.
        if ((raycastArea || dragArea) && !go->GetComponent<Graphic>())
            go->AddComponent<RaycastArea>();
        if (dragArea) go->AddComponent<PointerEvents>();
        if (node.contains("button")) BuildButton(go, node["button"], file, widget);
        if (node.contains("slider")) BuildSlider(go, node["slider"], file, widget);
        if (node.contains("scrollView")) BuildScroll(go, node["scrollView"], file, widget);
        // Runs after the graphic and the built-in controls, so a factory finds them on the object.
        // Children are not made yet, so a factory that needs one must defer that lookup.
        if (node.contains("components")) {
            const json& list = node["components"];
            if (!list.is_array()) rn.Fail("'components' must be an array");
            for (const json& c : list) {
                Reader b(c, file, widget, "components");
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                    b.Fail("each entry needs a 'type'");
                std::string type = c["type"].get<std::string>();
                auto f = Factories().find(type);
                if (f == Factories().end()) b.Fail("unknown component type '" + type + "'");
                try {
                    if (!f->second(go, c, ctx)) b.Fail("component '" + type + "' was not made");
                } catch (const LayoutError&) {
                    throw;
                } catch (const std::exception& e) {
                    b.Fail("component '" + type + "': " + e.what());
                }
            }
        }
        if (node.contains("children")) {
            if (!node["children"].is_array()) rn.Fail("'children' must be an array");
            for (const json& c : node["children"]) Build(c, go, widget, templateDepth);
        }
        // The root's "active" is put in rootActive instead, because switching it here would come
        // before the deferred steps.
        if (!rn.Bool("active", true) && go != ctx.root_) go->SetActive(false);
        if (go == ctx.root_ && node.contains("panel")) {
            auto* lr = go->GetComponent<LayoutRoot>();
            // A component factory may have added the LayoutRoot already, so it is looked up before
            // one is made.
            if (!lr) lr = go->AddComponent<LayoutRoot>();
            lr->panel = std::make_shared<json>(node["panel"]);
        }
        if (go == ctx.root_) rootActive = rn.Bool("active", true);
        // Closes the templates this node opened, so the next sibling may use the same ones. An
        // exception skips this, but then the context is discarded with the build.
        ctx.templateStack_.resize(stackBefore);
        return go;
    }

    // Looks a sprite up and notes its name, which Run hands to the LayoutRoot. A sprite used twice
    // is listed twice, and a failed lookup is not listed.
    SpritePtr SpriteFor(GameObject* go, const Reader& b, const std::string& name) {
        SpritePtr sp = SpriteCatalog::Get(name);
        if (!sp) b.Fail("unknown sprite '" + name + "'");
        ctx.sprites_.push_back(name);
        (void)go;
        return sp;
    }

    void BuildImage(GameObject* go, const json& j, const std::string& file,
                    const std::string& widget) {
        Reader b(j, file, widget, "image");
        if (!j.is_object()) b.Fail("must be an object");
        b.Only({"sprite", "color", "type", "fillMethod", "fillOrigin", "fillAmount", "clockwise",
                "preserveAspect", "nativeSize", "raycast"});
        auto* im = go->AddComponent<Image>();
        std::string sprite = b.Str("sprite", "");
        if (!sprite.empty()) im->SetSprite(SpriteFor(go, b, sprite));
        im->SetColor(b.Color("color", Vec4(1.0f)));
        // Without a "type", the sprite decides: one made for slicing is drawn sliced. That is why
        // the sprite is set before this line.
        std::string type =
            b.Str("type", im->sprite() && im->sprite()->sliced() ? "sliced" : "simple");
        if (type == "simple")
            im->type = Image::Type::Simple;
        else if (type == "sliced")
            im->type = Image::Type::Sliced;
        else if (type == "filled")
            im->type = Image::Type::Filled;
        else
            b.Fail("unknown type '" + type + "'");
        std::string method = b.Str("fillMethod", "horizontal");
        if (method == "horizontal")
            im->fillMethod = Image::FillMethod::Horizontal;
        else if (method == "vertical")
            im->fillMethod = Image::FillMethod::Vertical;
        else if (method == "radial360")
            im->fillMethod = Image::FillMethod::Radial360;
        else
            b.Fail("unknown fillMethod '" + method + "'");
        // The fraction is cut off, so 1.9 means origin 1.
        im->fillOrigin = int(b.Num("fillOrigin", 0));
        im->SetFillAmount(b.Num("fillAmount", 1.0f));
        im->fillClockwise = b.Bool("clockwise", true);
        im->preserveAspect = b.Bool("preserveAspect", false);
        im->raycastTarget = b.Bool("raycast", true);
        // Comes after Build has applied "size", so the sprite's native size replaces it.
        if (b.Bool("nativeSize", false)) {
            if (!im->sprite()) b.Fail("'nativeSize' needs a sprite");
            im->SetNativeSize();
        }
    }

    void BuildText(GameObject* go, const json& j, const std::string& file,
                   const std::string& widget) {
        Reader b(j, file, widget, "text");
        if (!j.is_object()) b.Fail("must be an object");
        b.Only({"text", "font", "size", "color", "align", "wrap", "truncate", "lineSpacing",
                "raycast", "outline", "outlineColor"});
        auto* t = go->AddComponent<Text>();
        t->SetText(b.Str("text", ""));
        std::string font = b.Str("font", kDefaultFont);
        // FontError knows the font but not the widget; turning it into a LayoutError adds the file
        // and path.
        try {
            t->SetFont(font);
        } catch (const FontError& e) {
            b.Fail(e.what());
        }
        float size = b.Num("size", 28);
        if (size < 1 || size > 512) b.Fail("'size' must lie between 1 and 512");
        // The range is tested before rounding: 27.5 becomes 28, while 0.6 is refused although it
        // would round to 1.
        t->fontSize = int(std::lround(size));
        t->SetColor(b.Color("color", Vec4(1.0f)));
        // The short names are the middle row: "left" means middleLeft.
        static const std::map<std::string, TextAnchor> aligns = {
            {"upperLeft", TextAnchor::UpperLeft},       {"upperCenter", TextAnchor::UpperCenter},
            {"upperRight", TextAnchor::UpperRight},     {"middleLeft", TextAnchor::MiddleLeft},
            {"middleCenter", TextAnchor::MiddleCenter}, {"middleRight", TextAnchor::MiddleRight},
            {"lowerLeft", TextAnchor::LowerLeft},       {"lowerCenter", TextAnchor::LowerCenter},
            {"lowerRight", TextAnchor::LowerRight},     {"left", TextAnchor::MiddleLeft},
            {"center", TextAnchor::MiddleCenter},       {"right", TextAnchor::MiddleRight}};
        std::string align = b.Str("align", "middleCenter");
        auto it = aligns.find(align);
        if (it == aligns.end()) b.Fail("unknown align '" + align + "'");
        t->alignment = it->second;
        t->wrap = b.Bool("wrap", true);
        t->truncateVertical = b.Bool("truncate", false);
        t->lineSpacing = b.Num("lineSpacing", 1.0f);
        // Unlike an image, a text lets pointer input through unless the layout asks otherwise.
        t->raycastTarget = b.Bool("raycast", false);
        const float outline = b.Num("outline", 0);
        if (outline < 0 || outline > 16) b.Fail("'outline' must lie between 0 and 16");
        t->outlineWidth = outline;
        // The component's own colour is the default, so leaving the key out keeps it.
        t->outlineColor = b.Color("outlineColor", t->outlineColor);
    }

    void BuildButton(GameObject* go, const json& j, const std::string& file,
                     const std::string& widget) {
        Reader b(j, file, widget, "button");
        if (!j.is_object()) b.Fail("must be an object");
        b.Only({"onClick", "interactable", "pressedSprite", "selectedSprite", "disabledSprite",
                "class"});
        Button* btn = nullptr;
        std::string cls = b.Str("class", "");
        if (cls.empty()) {
            btn = go->AddComponent<Button>();
        } else {
            auto f = Factories().find(cls);
            if (f == Factories().end()) b.Fail("unknown button class '" + cls + "'");
            // The factory gets the whole button block. The cast gives null both for a null result
            // and for a component of another kind, so either one fails; the common settings below
            // then apply to both kinds of button.
            btn = dynamic_cast<Button*>(f->second(go, j, ctx));
            if (!btn) b.Fail("class '" + cls + "' is not a button");
        }
        btn->actionName = b.Str("onClick", "");
        btn->SetInteractable(b.Bool("interactable", true));
        auto sp = [&](const char* key) -> SpritePtr {
            std::string n = b.Str(key, "");
            // No name leaves the slot null, and no lookup is made.
            return n.empty() ? nullptr : SpriteFor(go, b, n);
        };
        btn->spriteState.pressedSprite = sp("pressedSprite");
        btn->spriteState.selectedSprite = sp("selectedSprite");
        btn->spriteState.disabledSprite = sp("disabledSprite");
    }

    void BuildSlider(GameObject* go, const json& j, const std::string& file,
                     const std::string& widget) {
        Reader b(j, file, widget, "slider");
        if (!j.is_object()) b.Fail("must be an object");
        b.Only({"value", "min", "max", "wholeNumbers", "interactable", "fill", "handle"});
        auto* s = go->AddComponent<Slider>();
        s->minValue = b.Num("min", 0.0f);
        s->maxValue = b.Num("max", 1.0f);
        s->wholeNumbers = b.Bool("wholeNumbers", false);
        s->interactable = b.Bool("interactable", true);
        // The value starts at the slider's minimum when it is not given, so "min" must be read
        // first.
        float value = b.Num("value", s->minValue);
        std::string fill = b.Str("fill", ""), handle = b.Str("handle", "");
        Ref<Slider> ref(s);
        // "fill" and "handle" usually name children, which do not exist yet. Everything is
        // captured by value except the builder, because j and the locals are gone when this runs;
        // the builder lives until Run returns.
        ctx.Defer([this, ref, go, fill, handle, value, file, widget] {
            Slider* sl = ref.Get();
            if (!sl) return;
            Reader rb(json::object(), file, widget, "slider");
            if (!fill.empty()) sl->fillRect = RectFor(go, fill, rb);
            if (!handle.empty()) sl->handleRect = RectFor(go, handle, rb);
            // Set after the rectangles are assigned, so the slider already has its fill and handle
            // when the value arrives.
            sl->SetValueWithoutNotify(value);
        });
    }

    void BuildScroll(GameObject* go, const json& j, const std::string& file,
                     const std::string& widget) {
        Reader b(j, file, widget, "scrollView");
        if (!j.is_object()) b.Fail("must be an object");
        b.Only({"content", "viewport", "vertical", "horizontal", "movement", "inertia",
                "deceleration", "elasticity"});
        auto* s = go->AddComponent<ScrollRect>();
        s->vertical = b.Bool("vertical", true);
        s->horizontal = b.Bool("horizontal", false);
        std::string movement = b.Str("movement", "elastic");
        if (movement == "elastic")
            s->movementType = ScrollRect::MovementType::Elastic;
        else if (movement == "clamped")
            s->movementType = ScrollRect::MovementType::Clamped;
        else if (movement == "unrestricted")
            s->movementType = ScrollRect::MovementType::Unrestricted;
        else
            b.Fail("unknown movement '" + movement + "'");
        s->inertia = b.Bool("inertia", true);
        // Out-of-range numbers are pulled in here and not refused: a deceleration of 1.5 becomes
        // 1, an elasticity of -2 becomes 0.
        s->decelerationRate = std::clamp(b.Num("deceleration", 0.135f), 0.0f, 1.0f);
        s->elasticity = std::max(0.0f, b.Num("elasticity", 0.1f));
        std::string content = b.Str("content", ""), viewport = b.Str("viewport", "");
        // A missing path is caught at once; whether it leads to a widget is found out in the
        // deferred step.
        if (content.empty()) b.Fail("needs a 'content' path");
        Ref<ScrollRect> ref(s);
        ctx.Defer([this, ref, go, content, viewport, file, widget] {
            ScrollRect* sr = ref.Get();
            if (!sr) return;
            Reader rb(json::object(), file, widget, "scrollView");
            sr->content = RectFor(go, content, rb);
            if (!viewport.empty()) sr->viewport = RectFor(go, viewport, rb);
        });
    }

    // Resolve throws when the path finds nothing; the check here covers an object that exists but
    // has no RectTransform.
    RectTransform* RectFor(GameObject* from, const std::string& path, const Reader& b) {
        GameObject* g = ctx.Resolve(from, path);
        RectTransform* r = RectOf(g);
        if (!r) b.Fail("'" + path + "' is not a widget");
        return r;
    }

    // The root's "active" key, held back by Build until Run has finished the tree.
    bool rootActive = true;

    // Builds the tree, runs the deferred steps, fills in the LayoutRoot and then sets the root's
    // active state. That order matters: components that wake on activation find their references,
    // source and sprite list in place.
    GameObject* Run(const json& doc, GameObject* parent) {
        GameObject* root = nullptr;
        try {
            root = Build(doc, parent, "", 0);
            for (size_t i = 0; i < ctx.deferred_.size(); ++i) ctx.deferred_[i]();
        } catch (...) {
            // A half-built tree would be found by name later; it goes.
            if (ctx.root_) Destroy(ctx.root_);
            throw;
        }
        auto* lr = root->GetComponent<LayoutRoot>();
        if (!lr) lr = root->AddComponent<LayoutRoot>();
        lr->source = ctx.source_;
        lr->sprites = ctx.sprites_;
        root->SetActive(rootActive);
        return root;
    }
};

// Climbs from go to the layout's root and joins the names, giving for example "Shop/List/Row".
// Stopping at root_ leaves out the objects the layout was loaded under; a null go gives an empty
// path.
std::string LayoutContext::WidgetPath(const GameObject* go) const {
    std::string path;
    for (const GameObject* g = go; g; g = g->parent()) {
        path = path.empty() ? g->name() : g->name() + "/" + path;
        if (g == root_) break;
    }
    return path;
}

void LayoutContext::Fail(const GameObject* at, const std::string& what) const {
    throw LayoutError(source_ + ": widget '" + WidgetPath(at) + "': " + what);
}

// An empty path or "." is the starting widget, a leading '/' starts at the layout's root, and
// other paths go down from the starting widget. From "Shop/List", "Row" finds Shop/List/Row, while
// "/Header" finds Shop/Header.
GameObject* LayoutContext::Resolve(GameObject* from, const std::string& path) const {
    if (path.empty() || path == ".") return from;
    GameObject* base = from;
    std::string rest = path;
    if (rest[0] == '/') {
        base = root_;
        rest = rest.substr(1);
        if (rest.empty()) return base;
    }
    GameObject* g = base->Find(rest);
    if (!g) Fail(from, "no widget at path '" + path + "'");
    return g;
}

// For code that holds just the context, such as a component factory. Like SpriteFor it records the
// name, but its error names the layout's source and a path worked out from the object.
SpritePtr LayoutContext::Sprite(const GameObject* at, const std::string& name) {
    SpritePtr sp = SpriteCatalog::Get(name);
    if (!sp) Fail(at, "unknown sprite '" + name + "'");
    sprites_.push_back(name);
    return sp;
}

// A later registration under the same name replaces the earlier one. Button classes are looked up
// here too.
void RegisterLayoutComponent(const std::string& type, LayoutComponentFactory factory) {
    Factories()[type] = std::move(factory);
}

bool IsLayoutComponentRegistered(const std::string& type) {
    return Factories().count(type) > 0;
}

GameObject* BuildLayoutFromText(const std::string& text, const std::string& source,
                                GameObject* parent) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error or a number out of range
        throw LayoutError(source + ": malformed JSON: " + e.what());
    }
    if (!doc.is_object()) throw LayoutError(source + ": the root must be an object");
    // The null root tells Build that the first object it makes is the root. The builder refers to
    // this context, so both must last until Run is done with the deferred steps.
    LayoutContext ctx(source, nullptr);
    LayoutBuilder b{ctx};
    return b.Run(doc, parent);
}

GameObject* LoadLayout(const std::string& path, GameObject* parent) {
    auto text = Resources::LoadText(path);
    if (!text) throw LayoutError(path + ": layout not found");
    // The path doubles as the source name, so errors and the LayoutRoot show which resource was
    // loaded.
    return BuildLayoutFromText(*text, path, parent);
}

}  // namespace engine::ui
