/*
 * Turns the JSON asset files into one in-memory bundle of templates, painted textures, colours and
 * sprite names. GameResources::Get hands out a cached bundle and calls Load when there is none or
 * the resource root has changed. Load reads the main file, then follows the paths it names to the
 * theme files and the ball file, so one call brings in the whole set. The main file and the theme
 * files each load their asset library first, because templates, textures and materials are
 * resolved against it. A field that fails its check ends the load with an exception, so a
 * half-filled bundle is not returned.
 */
#include "gameplay/game_resources.h"

#include <mutex>

#include "engine/json_number.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "gameplay/game_manager.h"

namespace tavorix {
namespace {

// The cached bundle and, below it, the resource root it was read under. The two are set and
// cleared together, since Get trusts the bundle only while its root equals the current one.
std::shared_ptr<GameResources> g_bundle;
std::string g_bundleRoot;

// Keeps a parsed file together with the reader that carries its path, so a bad field in the ball
// file is reported against that file and not against the main one.
struct AssetFile {
    nlohmann::json json;
    AssetReader reader;
};

AssetFile ReadAsset(const std::string& resourcePath) {
    AssetFile f;
    f.reader.source = resourcePath;
    std::optional<std::string> text = engine::Resources::LoadText(resourcePath);
    if (!text)
        throw AssetError(resourcePath + ": asset file not found under " + engine::ResourceRoot());
    // Parser errors are rethrown as AssetError, so a missing file and a malformed one reach the
    // caller as the same type, each with the path in its message.
    try {
        f.json = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw AssetError(resourcePath + ": not valid JSON: " + e.what());
    }
    // Callers look fields up by key straight away, which needs an object at the top level. A file
    // holding just [1, 2] is valid JSON but stops here.
    if (!f.json.is_object()) throw AssetError(resourcePath + ": expected a JSON object");
    return f;
}

// Resolves a required texture name through lib, so the library must be loaded before this is
// called. An unknown name fails here rather than leaving a null texture in the theme.
std::shared_ptr<engine::Texture> TextureField(const nlohmann::json& obj, const char* key,
                                              const AssetLibrary& lib, const AssetReader& r) {
    const std::string name = r.Text(r.Require(obj, key, ""), key);
    auto tex = lib.Texture(name);
    if (!tex) r.Fail(key, "unknown texture \"" + name + "\"");
    return tex;
}

// Resolves the material names once, at load time, and keeps the pairs in file order. An empty list
// is accepted and gives an empty result; a malformed second entry of "colorConfig" is reported as
// "colorConfig[1]".
SceneColor ReadSceneColor(const nlohmann::json& list, const AssetLibrary& lib, const AssetReader& r,
                          const std::string& where) {
    SceneColor sc;
    if (!list.is_array()) r.Fail(where, "expected [[material, colour], ...]");
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        const std::string w = where + "[" + std::to_string(i) + "]";
        if (!e.is_array() || e.size() != 2) r.Fail(w, "expected [material, colour]");
        const std::string name = r.Text(e[0], w);
        auto mat = lib.Material(name);
        if (!mat) r.Fail(w, "unknown material \"" + name + "\"");
        sc.materialStructs.emplace_back(mat, r.Color(e[1], w));
    }
    return sc;
}

// The run finds these parts of the scenery by name; a theme without them cannot scroll.
void CheckScenery(const nlohmann::json& scene, const AssetReader& r) {
    // Looks at direct children only and returns the first one with a matching name. The pointer
    // refers into the JSON passed in, so it is good only while that document lives.
    auto child = [&](const nlohmann::json& node, const char* name) -> const nlohmann::json* {
        if (auto it = node.find("children"); it != node.end() && it->is_array())
            for (auto& c : *it)
                if (c.is_object() && c.value("name", "") == name) return &c;
        return nullptr;
    };
    for (const char* name : {"ground", "part1", "part2"})
        if (!child(scene, name)) r.Fail("scene", std::string("no child \"") + name + "\"");
    const nlohmann::json* particle = child(scene, "particle");
    // Fail has to throw here: the loop below dereferences particle without another test.
    if (!particle) r.Fail("scene", "no child \"particle\"");
    for (const char* name : {"line", "feverLine"})
        if (!child(*particle, name))
            r.Fail("scene/particle", std::string("no child \"") + name + "\"");
    const nlohmann::json* p1 = child(scene, "part1");
    const nlohmann::json* p2 = child(scene, "part2");
    // A part without a "position" counts as standing at z = 0.
    auto depth = [&](const nlohmann::json* n) {
        auto it = n->find("position");
        return it == n->end() ? 0.0f : r.Vec3(*it, "scene").z;
    };
    // Equal depths fail too. With part1 at 0, a part2 at 20 passes, while a part2 that leaves out
    // its position also gets 0 and is rejected.
    if (depth(p2) <= depth(p1)) r.Fail("scene", "\"part2\" must stand ahead of \"part1\"");
}

// Builds one theme around a library of its own, separate from the bundle's. That library is filled
// before anything below is read, as the templates and the texture and material lookups take it as
// input.
std::shared_ptr<SceneAsset> ReadScene(const std::string& path) {
    AssetFile f = ReadAsset(path);
    const AssetReader& r = f.reader;
    auto s = std::make_shared<SceneAsset>();
    s->library = std::make_shared<AssetLibrary>();
    s->library->Load(f.json, r);
    const auto& idx = r.Require(f.json, "index", "");
    // The type test turns away 2.0 and "2"; JsonInt then turns away whole numbers that do not fit.
    // The index becomes the theme's key in SceneDictionary.
    if (!idx.is_number_integer() || !engine::JsonInt(idx, s->index))
        r.Fail("index", "expected a whole number within range");
    s->title = f.json.value("title", "");
    const auto& scenery = r.Require(f.json, "scene", "");
    CheckScenery(scenery, r);
    s->scene = std::make_shared<SceneTemplate>(scenery, s->library, r);
    s->block = std::make_shared<SceneTemplate>(r.Require(f.json, "block", ""), s->library, r);
    // This template is optional: without the field the pointer stays null, so test it before use.
    if (f.json.contains("brokenBlock"))
        s->brokenBlock = std::make_shared<SceneTemplate>(f.json["brokenBlock"], s->library, r);
    s->daySprite = TextureField(f.json, "daySprite", *s->library, r);
    s->nightSprite = TextureField(f.json, "nightSprite", *s->library, r);
    s->tapEffectTexture = TextureField(f.json, "tapEffectTexture", *s->library, r);
    s->colorConfig =
        ReadSceneColor(r.Require(f.json, "colorConfig", ""), *s->library, r, "colorConfig");
    s->feverConfig =
        ReadSceneColor(r.Require(f.json, "feverConfig", ""), *s->library, r, "feverConfig");
    s->dayFogColor = r.Color(r.Require(f.json, "dayFogColor", ""), "dayFogColor");
    s->nightFogColor = r.Color(r.Require(f.json, "nightFogColor", ""), "nightFogColor");
    s->brokenColor = r.Color(r.Require(f.json, "brokenColor", ""), "brokenColor");
    s->feverBrokenColor = r.Color(r.Require(f.json, "feverBrokenColor", ""), "feverBrokenColor");

    const auto& bc = r.Require(f.json, "blockColor", "");
    // The index and kind keep texture names apart. Theme 2 gets scene2_tile0 to scene2_tile8 for
    // the ordinary palette and scene2_cbtile0 to scene2_cbtile8 for the colour-blind one.
    const std::string prefix = "scene" + std::to_string(s->index) + "_";
    // Both palettes are painted up front, so a change on the settings screen costs the next
    // run nothing.
    const auto paint = [&](BlockColor& out, const std::string& kind,
                           const std::array<engine::Vec4, 9>& colors) {
        auto tiles =
            PaintColorSet(prefix + kind + "tile", r.Require(bc, "tile", "blockColor"), r, colors);
        auto longs =
            PaintColorSet(prefix + kind + "long", r.Require(bc, "long", "blockColor"), r, colors);
        // Splits the nine tiles into three groups of three: entries 0 to 2, 3 to 5 and 6 to 8. For
        // c = 1 the groups receive tiles 1, 4 and 7. The long tiles stay together as one set of
        // nine.
        for (int c = 0; c < 3; ++c) {
            out.colorsGroup1[size_t(c)] = tiles[size_t(c)];
            out.colorsGroup2[size_t(c)] = tiles[size_t(c + 3)];
            out.colorsGroup3[size_t(c)] = tiles[size_t(c + 6)];
        }
        out.longBlockTexts = longs;
        for (auto& t : tiles) s->library->AddTexture(t);
        for (auto& t : longs) s->library->AddTexture(t);
    };
    paint(s->blockColor, "", GameManager::noteColorArr);
    paint(s->colourBlindBlockColor, "cb", GameManager::colourBlindColorArr);
    return s;
}

TemplatePtr Tpl(const nlohmann::json& templates, const char* key,
                const std::shared_ptr<AssetLibrary>& lib, const AssetReader& r) {
    return std::make_shared<SceneTemplate>(r.Require(templates, key, "templates"), lib, r);
}

}  // namespace

std::array<std::shared_ptr<engine::Texture>, 9> PaintColorSet(const std::string& prefix,
                                                              const nlohmann::json& style,
                                                              const AssetReader& r) {
    return PaintColorSet(prefix, style, r, GameManager::noteColorArr);
}

// Paints the same style nine times, once for each base colour. Shade fields are numbers that are
// turned into concrete colours before PaintTexture sees the definition.
std::array<std::shared_ptr<engine::Texture>, 9> PaintColorSet(
    const std::string& prefix, const nlohmann::json& style, const AssetReader& r,
    const std::array<engine::Vec4, 9>& colors) {
    static const char* const kColorKeys[] = {"fill",       "edge", "shine", "a",     "b",
                                             "background", "dot",  "inner", "outer", "color"};
    if (!style.is_object()) r.Fail(prefix, "expected a texture style object");
    std::array<std::shared_ptr<engine::Texture>, 9> out;
    for (size_t i = 0; i < 9; ++i) {
        const engine::Vec4 base = colors[i];
        // Each pass edits a fresh copy, so the shade fields removed for one colour are still in
        // the style for the next. Fields without a shade pass through unchanged.
        nlohmann::json def = style;
        for (const char* key : kColorKeys) {
            const std::string shadeKey = std::string(key) + "Shade";
            // "fillShade" is replaced by a four-number "fill" derived from the base colour. If the
            // style has both fields, the shaded value overwrites the plain one.
            if (auto it = style.find(shadeKey); it != style.end()) {
                const engine::Vec4 c = Shade(base, r.Number(*it, prefix + "." + shadeKey));
                def[key] = {c.r, c.g, c.b, c.a};
                def.erase(shadeKey);
            }
        }
        // The list form of the same step: three shades become three colours under "stops", in the
        // same order, replacing any "stops" already in the style.
        if (auto it = style.find("stopShades"); it != style.end()) {
            nlohmann::json stops = nlohmann::json::array();
            for (auto& v : *it) {
                const engine::Vec4 c = Shade(base, r.Number(v, prefix + ".stopShades"));
                stops.push_back({c.r, c.g, c.b, c.a});
            }
            def["stops"] = stops;
            def.erase("stopShades");
        }
        out[i] = PaintTexture(prefix + std::to_string(i), def, r);
    }
    return out;
}

std::shared_ptr<GameResources> GameResources::Get() {
    const std::string root = engine::ResourceRoot();
    if (!g_bundle || g_bundleRoot != root) {
        // The root is recorded only after Load succeeds. If it throws, the old bundle and root
        // stay as they were, and the next call under the new root tries again.
        g_bundle = Load(kResourcePath);
        g_bundleRoot = root;
    }
    return g_bundle;
}

// Lets go of the cache's own reference only; a bundle still held elsewhere lives until its last
// holder releases it.
void GameResources::Reset() {
    g_bundle.reset();
    g_bundleRoot.clear();
}

std::shared_ptr<GameResources> GameResources::Load(const std::string& resourcePath) {
    // Registration comes before the first template is built, because the asset files may name
    // these behaviours.
    RegisterGameplayComponents();
    AssetFile f = ReadAsset(resourcePath);
    const AssetReader& r = f.reader;
    auto g = std::make_shared<GameResources>();
    g->library = std::make_shared<AssetLibrary>();
    g->library->Load(f.json, r);
    const auto& t = r.Require(f.json, "templates", "");
    g->starTemplate = Tpl(t, "star", g->library, r);
    g->coinTemplate = Tpl(t, "coin", g->library, r);
    g->extraCoin = Tpl(t, "extraCoin", g->library, r);
    g->tapSystem = Tpl(t, "tapSystem", g->library, r);
    g->tapFeverSystem = Tpl(t, "tapFeverSystem", g->library, r);
    g->starSystem = Tpl(t, "starSystem", g->library, r);
    g->kidSystem = Tpl(t, "kidSystem", g->library, r);
    g->clearSystem = Tpl(t, "clearSystem", g->library, r);
    g->allComboSystem = Tpl(t, "allComboSystem", g->library, r);
    g->coinSystem = Tpl(t, "coinSystem", g->library, r);
    g->feverTail = Tpl(t, "feverTail", g->library, r);
    g->brokenAnimator = Tpl(t, "brokenAnimator", g->library, r);
    g->longBlock = Tpl(t, "longBlock", g->library, r);
    g->ballTemplate = Tpl(t, "ball", g->library, r);
    g->kidTemplate = Tpl(t, "kid", g->library, r);
    g->comboEffects[0] = Tpl(t, "combo0", g->library, r);
    g->comboEffects[1] = Tpl(t, "combo1", g->library, r);
    g->tapStar = Tpl(t, "tapStar", g->library, r);
    g->starMesh = engine::Mesh::Builtin(engine::MeshKind::Star);
    g->crownMesh = engine::Mesh::Builtin(engine::MeshKind::Crown);

    const auto& fever = r.Require(f.json, "feverImages", "");
    // The size is checked before indexing because feverImages is a fixed array of two.
    if (!fever.is_array() || fever.size() != 2) r.Fail("feverImages", "expected two image sets");
    for (size_t i = 0; i < 2; ++i) {
        const std::string w = "feverImages[" + std::to_string(i) + "]";
        g->feverImages[i].progressBar = r.Text(r.Require(fever[i], "progressBar", w), w);
        g->feverImages[i].collect = r.Text(r.Require(fever[i], "collect", w), w);
        g->feverImages[i].bg = r.Text(r.Require(fever[i], "bg", w), w);
    }
    g->feverFogColor = r.Color(r.Require(f.json, "feverFogColor", ""), "feverFogColor");
    const auto& sprites = r.Require(f.json, "sprites", "");
    g->starBrightSprite = r.Text(r.Require(sprites, "starBright", "sprites"), "sprites.starBright");
    g->starDarkSprite = r.Text(r.Require(sprites, "starDark", "sprites"), "sprites.starDark");
    g->crownBrightSprite =
        r.Text(r.Require(sprites, "crownBright", "sprites"), "sprites.crownBright");
    g->crownDarkSprite = r.Text(r.Require(sprites, "crownDark", "sprites"), "sprites.crownDark");
    g->defaultAvatar =
        r.Text(r.Require(sprites, "defaultAvatar", "sprites"), "sprites.defaultAvatar");
    g->endlessSpeed = r.Text(r.Require(f.json, "endlessSpeed", ""), "endlessSpeed");
    // Looks in the bundle's own library, not in a theme's, so both materials must be defined by
    // the main file.
    auto mat = [&](const char* key) {
        const std::string name = r.Text(r.Require(f.json, key, ""), key);
        auto m = g->library->Material(name);
        if (!m) r.Fail(key, "unknown material \"" + name + "\"");
        return m;
    };
    g->brokenMaterial = mat("brokenMaterial");
    g->feverBrokenMaterial = mat("feverBrokenMaterial");

    const auto& scenes = r.Require(f.json, "scenes", "");
    // An empty list is refused, so a loaded bundle holds at least one theme.
    if (!scenes.is_array() || scenes.empty()) r.Fail("scenes", "expected a list of scene files");
    for (auto& s : scenes) g->sceneObjects.push_back(ReadScene(r.Text(s, "scenes")));

    const std::string ballsPath = r.Text(r.Require(f.json, "balls", ""), "balls");
    AssetFile bf = ReadAsset(ballsPath);
    const auto& balls = bf.reader.Require(bf.json, "balls", "");
    if (!balls.is_array()) bf.reader.Fail("balls", "expected a list");
    for (size_t i = 0; i < balls.size(); ++i) {
        const std::string w = "balls[" + std::to_string(i) + "]";
        const auto& id = bf.reader.Require(balls[i], "id", w);
        int idValue = 0;
        // The id must match the position, since BallColorOf finds a skin by arithmetic and not by
        // searching. Entry 0 must be 1001 and entry 2 must be 1003; a gap, a duplicate or a swap
        // fails.
        if (!id.is_number_integer() || !engine::JsonInt(id, idValue) || idValue != 1001 + int(i))
            bf.reader.Fail(w + ".id", "skins must be listed as 1001, 1002, ... in order");
        // Runs once for each palette, which keeps both vectors the same length and lets one index
        // serve either. Skin 1001 yields names such as ball1001_0 and ball1001_cb0.
        const auto paint = [&](const std::string& kind, const std::array<engine::Vec4, 9>& colors) {
            auto set = PaintColorSet("ball" + std::to_string(idValue) + "_" + kind,
                                     bf.reader.Require(balls[i], "style", w), bf.reader, colors);
            BallColor bc;
            for (size_t c = 0; c < 3; ++c) {
                bc.colorsGroup1[c] = set[c];
                bc.colorsGroup2[c] = set[c + 3];
                bc.colorsGroup3[c] = set[c + 6];
            }
            for (auto& tex : set) g->library->AddTexture(tex);
            return bc;
        };
        g->ballColors.push_back(paint("", GameManager::noteColorArr));
        g->colourBlindBallColors.push_back(paint("cb", GameManager::colourBlindColorArr));
    }
    // Needs the complete scene list, because a dictionary that already has entries is not filled
    // again.
    g->OnEnable();
    engine::LogInfoF("GameResources: ", g->sceneObjects.size(), " scenes, ", g->ballColors.size(),
                     " ball skins");
    return g;
}

void GameResources::OnEnable() {
    if (!SceneDictionary.empty()) return;
    // The dictionary holds plain pointers, while sceneObjects owns the themes, so removing one
    // there leaves its entry dangling. If two themes share an index, emplace keeps the first.
    for (auto& s : sceneObjects) SceneDictionary.emplace(s->index, s.get());
}

// Returns null for an index with no theme, so callers must check.
SceneAsset* GameResources::Scene(int index) const {
    auto it = SceneDictionary.find(index);
    return it == SceneDictionary.end() ? nullptr : it->second;
}

const BallColor* GameResources::BallColorOf(int skinId, bool colourBlind) const {
    const std::vector<BallColor>& set = colourBlind ? colourBlindBallColors : ballColors;
    // Skin 1001 gives 1 - 1 = 0, the first entry, and 2001 gives 0 as well because only the
    // remainder counts. Skin 1000 gives -1 and returns null, as does an index past the end. The
    // result points into the bundle's vector and must not outlive it.
    const int i = skinId % 1000 - 1;
    if (i < 0 || i >= int(set.size())) return nullptr;
    return &set[size_t(i)];
}

}  // namespace tavorix
