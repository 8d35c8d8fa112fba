/*
 * Turns JSON descriptions of textures, materials and object trees into templates that can be
 * copied into the scene many times. AssetLibrary::Load has to come first, because nodes look up
 * their materials by name while they are parsed. A SceneTemplate then parses its JSON once into a
 * tree of Nodes, where particle and trail settings become functions that configure a component,
 * and Instantiate walks that tree to create the game objects. Custom components go through a table
 * of factories shared by all templates, and a type must be in it before a node that uses it is
 * parsed. The parsers report bad input through AssetReader::Fail and rely on it not returning.
 */
#include "gameplay/scene_template.h"

#include "engine/core/game_object.h"
#include "engine/render/animator.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/trail_renderer.h"

namespace tavorix {
namespace {

// The table is created on first use, so a component can be registered from another file's static
// initialiser, whatever order those run in.
std::map<std::string, SceneTemplate::Factory>& Factories() {
    static std::map<std::string, SceneTemplate::Factory> f;
    return f;
}

// Leaves out untouched when the name is unknown, so the caller has to test the result.
bool MeshKindFromName(const std::string& s, engine::MeshKind& out) {
    using K = engine::MeshKind;
    static const std::map<std::string, K> kinds = {
        {"Box", K::Box},   {"Sphere", K::Sphere}, {"Star", K::Star},         {"Crown", K::Crown},
        {"Quad", K::Quad}, {"Ground", K::Ground}, {"Cylinder", K::Cylinder},
    };
    auto it = kinds.find(s);
    if (it == kinds.end()) return false;
    out = it->second;
    return true;
}

// Reads either a pair or a single number: [0.2, 0.5] gives a range from 0.2 to 0.5, and 0.3 goes
// to the one-value constructor. An array of another length falls through to Number as it is.
engine::FloatRange Range(const nlohmann::json& v, const AssetReader& r, const std::string& where) {
    if (v.is_array() && v.size() == 2)
        return engine::FloatRange(r.Number(v[0], where), r.Number(v[1], where));
    return engine::FloatRange(r.Number(v, where));
}

// The checked settings of a particles block, applied to each copy's system (components
// themselves are not copyable).
std::function<void(engine::ParticleSystem&)> CopyParticleSettings(
    const engine::ParticleSystem& proto) {
    // The values below are matched to these members by position alone. Swapping two floats or two
    // bools would still compile and mix up the settings, so a new setting has to be added at the
    // same place in both lists, and to the function returned below.
    struct Settings {
        float duration, startDelay, gravity, rate, radius, angle, drag;
        bool looping, playOnAwake, colorOverLifetimeEnabled, sizeOverLifetimeEnabled;
        engine::FloatRange lifetime, speed, size;
        engine::Vec4 color, color2;
        int maxParticles;
        engine::Vec3 box;
        std::vector<engine::ParticleBurst> bursts;
        engine::ParticleShape shape;
        engine::ParticleRenderMode render;
        engine::ParticleSpace space;
        engine::Gradient colorOverLifetime;
        float sizeEnd;
        std::shared_ptr<engine::Material> material;
    } s{proto.duration,
        proto.startDelay,
        proto.gravityModifier,
        proto.rateOverTime,
        proto.shapeRadius,
        proto.shapeAngle,
        proto.drag,
        proto.looping,
        proto.playOnAwake,
        proto.colorOverLifetimeEnabled,
        proto.sizeOverLifetimeEnabled,
        proto.startLifetime,
        proto.startSpeed,
        proto.startSize,
        proto.startColor,
        proto.startColorMax,
        proto.maxParticles,
        proto.shapeBox,
        proto.bursts,
        proto.shape,
        proto.renderMode,
        proto.simulationSpace,
        proto.colorOverLifetime,
        proto.sizeOverLifetimeEnd,
        proto.material};
    // Captures the settings by value, since the prototype is a local of ParseParticles and is gone
    // by the time a copy is built. Bursts and gradients are copied into each system, while the
    // material pointer is shared by all of them.
    return [s](engine::ParticleSystem& ps) {
        ps.duration = s.duration;
        ps.startDelay = s.startDelay;
        ps.gravityModifier = s.gravity;
        ps.rateOverTime = s.rate;
        ps.shapeRadius = s.radius;
        ps.shapeAngle = s.angle;
        ps.drag = s.drag;
        ps.looping = s.looping;
        ps.playOnAwake = s.playOnAwake;
        ps.colorOverLifetimeEnabled = s.colorOverLifetimeEnabled;
        ps.sizeOverLifetimeEnabled = s.sizeOverLifetimeEnabled;
        ps.startLifetime = s.lifetime;
        ps.startSpeed = s.speed;
        ps.startSize = s.size;
        ps.startColor = s.color;
        ps.startColorMax = s.color2;
        ps.maxParticles = s.maxParticles;
        ps.shapeBox = s.box;
        ps.bursts = s.bursts;
        ps.shape = s.shape;
        ps.renderMode = s.render;
        ps.simulationSpace = s.space;
        ps.colorOverLifetime = s.colorOverLifetime;
        ps.sizeOverLifetimeEnd = s.sizeEnd;
        ps.material = s.material;
    };
}

// One curve of an animator state: a colour, or a position, rotation, scale or active flag.
void AddCurve(engine::AnimationClip& clip, const nlohmann::json& c, const AssetReader& r,
              const std::string& sw) {
    const std::string prop = r.Text(r.Require(c, "property", sw), sw + ".property");
    // An empty path is the default when the curve names no target; it is handed to the clip as it
    // is.
    const std::string cpath = c.value("path", "");
    const auto& keys = r.Require(c, "keys", sw);
    if (!keys.is_array() || keys.empty()) r.Fail(sw + ".keys", "expected keys");
    // Colours are handled before the property table because they have four components and their
    // own call on the clip; the others share one three-component key type.
    if (prop == "Color") {
        std::vector<std::pair<float, engine::Vec4>> ks;
        for (auto& k : keys) ks.push_back({r.Number(k.at(0), sw), r.Color(k.at(1), sw)});
        clip.AddColor(cpath, ks);
        return;
    }
    using P = engine::AnimProperty;
    static const std::map<std::string, P> props = {{"Position", P::Position},
                                                   {"Rotation", P::Rotation},
                                                   {"Scale", P::Scale},
                                                   {"Active", P::Active}};
    if (!props.count(prop)) r.Fail(sw + ".property", "unknown property " + prop);
    std::vector<std::pair<float, engine::Vec3>> ks;
    // Each key is a [time, value] pair. Active is read as a Vec3 here too, like the position,
    // rotation and scale keys.
    for (auto& k : keys) {
        if (!k.is_array() || k.size() != 2) r.Fail(sw + ".keys", "expected [t, v]");
        ks.push_back({r.Number(k[0], sw), r.Vec3(k[1], sw)});
    }
    clip.Add(cpath, props.at(prop), ks, engine::KeyEase::Smooth);
}

}  // namespace

// ---- Library ---------------------------------------------------------------------------------

void AssetLibrary::Load(const nlohmann::json& file, const AssetReader& r) {
    // Textures are loaded before materials because a material's map is resolved by name at once. A
    // name that is already there is replaced.
    if (auto it = file.find("textures"); it != file.end()) {
        if (!it->is_object()) r.Fail("textures", "expected an object");
        for (auto& [name, def] : it->items()) {
            auto tex = PaintTexture(name, def, r);
            engine::Textures::Register(tex);
            textures[name] = tex;
        }
    }
    if (auto it = file.find("materials"); it != file.end()) {
        if (!it->is_object()) r.Fail("materials", "expected an object");
        for (auto& [name, def] : it->items()) {
            const std::string where = "materials." + name;
            if (!def.is_object()) r.Fail(where, "expected an object");
            // Colour, map, emissive and tiling are written only when the JSON has them; otherwise
            // the material keeps what Create gave it.
            auto m = engine::Material::Create(name);
            if (auto c = def.find("color"); c != def.end())
                m->baseColor = r.Color(*c, where + ".color");
            if (auto c = def.find("map"); c != def.end()) {
                const std::string tex = r.Text(*c, where + ".map");
                // Finds textures painted just above, those of an earlier Load and those passed to
                // AddTexture, so the last kind must be added before the file that names them is
                // loaded.
                m->baseMap = Texture(tex);
                if (!m->baseMap) r.Fail(where + ".map", "unknown texture \"" + tex + "\"");
            }
            if (auto c = def.find("emissive"); c != def.end())
                m->emissive = engine::Vec3(r.Color(*c, where + ".emissive"));
            if (auto c = def.find("tiling"); c != def.end()) {
                if (!c->is_array() || c->size() != 2) r.Fail(where + ".tiling", "expected [u, v]");
                m->mainTextureScale =
                    engine::Vec2(r.Number((*c)[0], where), r.Number((*c)[1], where));
            }
            // Without these entries a material is lit, takes fog and sits in queue 0.
            m->unlit = def.value("unlit", false);
            m->receivesFog = def.value("fog", true);
            m->renderQueue = def.value("queue", 0);
            const std::string blend = def.value("blend", "Opaque");
            if (blend == "Opaque")
                m->blend = engine::BlendMode::Opaque;
            else if (blend == "Alpha")
                m->blend = engine::BlendMode::Alpha;
            else if (blend == "Additive")
                m->blend = engine::BlendMode::Additive;
            else
                r.Fail(where + ".blend", "unknown blend \"" + blend + "\"");
            // Stored only after every field has been read, so a material that fails a check does
            // not get into the library.
            materials[name] = m;
        }
    }
}

// Gives null for an unknown name and leaves the error to the caller, which knows where in the JSON
// the name stood.
std::shared_ptr<engine::Texture> AssetLibrary::Texture(const std::string& name) const {
    auto it = textures.find(name);
    return it == textures.end() ? nullptr : it->second;
}

// Null for an unknown name, as with Texture; the node parsers turn that into an error with the
// path of the block.
std::shared_ptr<engine::Material> AssetLibrary::Material(const std::string& name) const {
    auto it = materials.find(name);
    return it == materials.end() ? nullptr : it->second;
}

void AssetLibrary::AddTexture(std::shared_ptr<engine::Texture> tex) {
    engine::Textures::Register(tex);
    // Reading the name here is fine although tex is moved in the same statement: std::move is just
    // a cast, and the pointer is taken over within the assignment, after the key has been looked
    // up.
    textures[tex->name()] = std::move(tex);
}

// ---- Nodes -------------------------------------------------------------------------------------

struct SceneTemplate::Node {
    std::string name;
    bool active = true;
    engine::Vec3 position{0.0f}, rotation{0.0f}, scale{1.0f};
    bool hasMesh = false;
    engine::MeshKind mesh = engine::MeshKind::Box;
    std::shared_ptr<engine::Material> material;
    // Kept apart from the settings function, which hides its material, so that SharedMaterial can
    // still return it.
    std::shared_ptr<engine::Material> particleMaterial;
    // An empty function means the node has no such block; Build tests this and trail before adding
    // the component.
    std::function<void(engine::ParticleSystem&)> particles;
    std::function<void(engine::TrailRenderer&)> trail;
    std::shared_ptr<engine::AnimatorController> animator;
    // The type name with the component's whole JSON object, which is passed to the factory each
    // time a copy is built.
    std::vector<std::pair<std::string, nlohmann::json>> components;
    std::vector<std::unique_ptr<Node>> children;

    static std::unique_ptr<Node> Parse(const nlohmann::json& j, const AssetLibrary& lib,
                                       const AssetReader& r, const std::string& parentPath);
    // The blocks of a node, one parser each; where names the block in error messages.
    void ParseMesh(const nlohmann::json& m, const AssetLibrary& lib, const AssetReader& r,
                   const std::string& where);
    void ParseParticles(const nlohmann::json& p, const AssetLibrary& lib, const AssetReader& r,
                        const std::string& where);
    void ParseTrail(const nlohmann::json& t, const AssetLibrary& lib, const AssetReader& r,
                    const std::string& where);
    void ParseAnimator(const nlohmann::json& a, const AssetReader& r, const std::string& where);
    void ParseComponents(const nlohmann::json& list, const AssetReader& r,
                         const std::string& where);
    engine::GameObject* Build(engine::GameObject* parent, bool forceInactive) const;
};

// Parses a node and, by recursion, its children, carrying the path along for error messages. A
// root "Ball" with a child "Glow" gives "Ball/Glow", and a bad mesh kind there is reported at
// "Ball/Glow.mesh.kind". Before the name is known, errors can give only the parent's path.
std::unique_ptr<SceneTemplate::Node> SceneTemplate::Node::Parse(const nlohmann::json& j,
                                                                const AssetLibrary& lib,
                                                                const AssetReader& r,
                                                                const std::string& parentPath) {
    if (!j.is_object()) r.Fail(parentPath, "a node must be an object");
    auto n = std::make_unique<Node>();
    n->name = r.Text(r.Require(j, "name", parentPath), parentPath + ".name");
    const std::string path = parentPath.empty() ? n->name : parentPath + "/" + n->name;
    n->active = j.value("active", true);
    if (auto it = j.find("position"); it != j.end()) n->position = r.Vec3(*it, path + ".position");
    if (auto it = j.find("rotation"); it != j.end()) n->rotation = r.Vec3(*it, path + ".rotation");
    if (auto it = j.find("scale"); it != j.end()) n->scale = r.Vec3(*it, path + ".scale");
    // One parser per block; each checks every value now, so that building a copy never fails.
    if (auto it = j.find("mesh"); it != j.end()) n->ParseMesh(*it, lib, r, path + ".mesh");
    if (auto it = j.find("particles"); it != j.end())
        n->ParseParticles(*it, lib, r, path + ".particles");
    if (auto it = j.find("trail"); it != j.end()) n->ParseTrail(*it, lib, r, path + ".trail");
    if (auto it = j.find("animator"); it != j.end()) n->ParseAnimator(*it, r, path + ".animator");
    if (auto it = j.find("components"); it != j.end())
        n->ParseComponents(*it, r, path + ".components");
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) r.Fail(path + ".children", "expected a list");
        for (auto& c : *it) n->children.push_back(Parse(c, lib, r, path));
    }
    return n;
}

// The kind is required and is written straight into mesh. The material is optional and stays null
// if absent, but a name the library doesn't have is an error.
void SceneTemplate::Node::ParseMesh(const nlohmann::json& m, const AssetLibrary& lib,
                                    const AssetReader& r, const std::string& where) {
    hasMesh = true;
    const std::string kind = r.Text(r.Require(m, "kind", where), where + ".kind");
    if (!MeshKindFromName(kind, mesh)) r.Fail(where + ".kind", "unknown mesh " + kind);
    if (auto it = m.find("material"); it != m.end()) {
        const std::string name = r.Text(*it, where + ".material");
        material = lib.Material(name);
        if (!material) r.Fail(where + ".material", "unknown material \"" + name + "\"");
    }
}

// Fills a local ParticleSystem that belongs to no game object, using it as a holder for the
// settings, and turns it into a function for Build at the end.
void SceneTemplate::Node::ParseParticles(const nlohmann::json& p, const AssetLibrary& lib,
                                         const AssetReader& r, const std::string& where) {
    if (!p.is_object()) r.Fail(where, "expected an object");
    // Gives the default d when the key is absent; a value that is present still goes through the
    // reader, so errors name the exact key.
    auto num = [&](const char* k, float d) {
        auto f = p.find(k);
        return f == p.end() ? d : r.Number(*f, where + "." + k);
    };
    engine::ParticleSystem proto;
    proto.duration = num("duration", 1.0f);
    proto.looping = p.value("looping", false);
    proto.playOnAwake = p.value("playOnAwake", false);
    proto.startDelay = num("delay", 0.0f);
    if (p.contains("lifetime"))
        proto.startLifetime = Range(p["lifetime"], r, where + ".lifetime");
    else
        proto.startLifetime = engine::FloatRange(0.5f);
    if (p.contains("speed"))
        proto.startSpeed = Range(p["speed"], r, where + ".speed");
    else
        proto.startSpeed = engine::FloatRange(1.0f);
    if (p.contains("size"))
        proto.startSize = Range(p["size"], r, where + ".size");
    else
        proto.startSize = engine::FloatRange(0.1f);
    // Without these keys the engine's own start colours stay, unlike the settings above, which get
    // their defaults here.
    if (p.contains("color")) proto.startColor = r.Color(p["color"], where + ".color");
    if (p.contains("color2")) proto.startColorMax = r.Color(p["color2"], where + ".color2");
    proto.gravityModifier = num("gravity", 0.0f);
    proto.rateOverTime = num("rate", 0.0f);
    // Read as a float and cut to a whole number, so 12.9 becomes 12. Burst counts below are
    // treated the same way.
    proto.maxParticles = int(num("max", 200.0f));
    proto.shapeRadius = num("radius", 0.2f);
    proto.shapeAngle = num("angle", 25.0f);
    proto.drag = num("drag", 0.0f);
    if (p.contains("box")) proto.shapeBox = r.Vec3(p["box"], where + ".box");
    if (auto b = p.find("bursts"); b != p.end()) {
        if (!b->is_array()) r.Fail(where + ".bursts", "expected [[time, count], ...]");
        for (auto& e : *b) {
            // Entries after the first two in a burst are accepted and ignored.
            if (!e.is_array() || e.size() < 2) r.Fail(where + ".bursts", "expected [time, count]");
            engine::ParticleBurst burst;
            burst.time = r.Number(e[0], where + ".bursts");
            burst.count = int(r.Number(e[1], where + ".bursts"));
            proto.bursts.push_back(burst);
        }
    }
    const std::string shape = p.value("shape", "Sphere");
    using S = engine::ParticleShape;
    static const std::map<std::string, S> shapes = {{"Point", S::Point},
                                                    {"Sphere", S::Sphere},
                                                    {"Cone", S::Cone},
                                                    {"Circle", S::Circle},
                                                    {"Box", S::Box}};
    if (!shapes.count(shape)) r.Fail(where + ".shape", "unknown shape " + shape);
    proto.shape = shapes.at(shape);
    const std::string render = p.value("render", "Billboard");
    using M = engine::ParticleRenderMode;
    static const std::map<std::string, M> modes = {
        {"Billboard", M::Billboard}, {"Horizontal", M::Horizontal}, {"Vertical", M::Vertical}};
    if (!modes.count(render)) r.Fail(where + ".render", "unknown render mode " + render);
    proto.renderMode = modes.at(render);
    // Any text other than "World" means Local, whereas an unknown shape or render mode is an
    // error.
    proto.simulationSpace = p.value("space", "Local") == "World" ? engine::ParticleSpace::World
                                                                 : engine::ParticleSpace::Local;
    // Fading is on unless the JSON turns it off. Alpha stays at 1 up to 60% of a particle's life
    // and then falls to 0: with the default lifetime of 0.5 s, it is full until 0.3 s and gone at
    // 0.5 s. The colour key is white throughout.
    if (p.value("fade", true)) {
        proto.colorOverLifetimeEnabled = true;
        proto.colorOverLifetime = engine::Gradient({{engine::Vec3(1.0f), 0.0f}},
                                                   {{1.0f, 0.0f}, {1.0f, 0.6f}, {0.0f, 1.0f}});
    }
    // Off by default; when set, the size at the end of a particle's life is 0.
    if (p.value("shrink", false)) {
        proto.sizeOverLifetimeEnabled = true;
        proto.sizeOverLifetimeEnd = 0.0f;
    }
    if (auto m = p.find("material"); m != p.end()) {
        const std::string name = r.Text(*m, where + ".material");
        proto.material = lib.Material(name);
        if (!proto.material) r.Fail(where + ".material", "unknown material \"" + name + "\"");
        particleMaterial = proto.material;
    }
    // This takes a snapshot of proto, so it has to come last: a setting changed afterwards would
    // not reach the copies.
    particles = CopyParticleSettings(proto);
}

// Reads the values into locals and checks them now, then keeps them in a function that Build
// applies to each new TrailRenderer.
void SceneTemplate::Node::ParseTrail(const nlohmann::json& t, const AssetLibrary& lib,
                                     const AssetReader& r, const std::string& where) {
    if (!t.is_object()) r.Fail(where, "expected an object");
    const float time = t.contains("time") ? r.Number(t["time"], where + ".time") : 0.3f;
    const float sw = t.contains("startWidth") ? r.Number(t["startWidth"], where) : 0.15f;
    const float ew = t.contains("endWidth") ? r.Number(t["endWidth"], where) : 0.0f;
    // With no colours given, the trail goes from opaque white to transparent white. A given pair
    // replaces both, and the alpha of each colour ends up in the gradient's separate alpha keys.
    engine::Vec4 c0(1.0f), c1(1.0f, 1.0f, 1.0f, 0.0f);
    if (auto c = t.find("colors"); c != t.end()) {
        if (!c->is_array() || c->size() != 2) r.Fail(where + ".colors", "expected two colours");
        c0 = r.Color((*c)[0], where + ".colors");
        c1 = r.Color((*c)[1], where + ".colors");
    }
    std::shared_ptr<engine::Material> mat;
    if (auto m = t.find("material"); m != t.end()) {
        mat = lib.Material(r.Text(*m, where + ".material"));
        if (!mat) r.Fail(where + ".material", "unknown material " + m->dump());
    }
    // Copies the locals, as they are gone when the function runs. The material is a shared
    // pointer, so all trails of this template use the same one, or null if none was named.
    trail = [=](engine::TrailRenderer& tr) {
        tr.time = time;
        tr.startWidth = sw;
        tr.endWidth = ew;
        // Fixed for all trails; the JSON has no key for it.
        tr.minVertexDistance = 0.05f;
        // Two colour keys: the first follows the ball's colour, the second stays.
        tr.colorGradient = engine::Gradient({{engine::Vec3(c0), 0.0f}, {engine::Vec3(c1), 1.0f}},
                                            {{c0.a, 0.0f}, {c1.a, 1.0f}});
        tr.material = mat;
    };
}

// Builds one controller with a clip per state. Build hands the same controller to the Animator of
// each copy, so a change made to it through one copy is seen by the others.
void SceneTemplate::Node::ParseAnimator(const nlohmann::json& a, const AssetReader& r,
                                        const std::string& where) {
    auto ctl = std::make_shared<engine::AnimatorController>();
    const auto& states = r.Require(a, "states", where);
    if (!states.is_array() || states.empty()) r.Fail(where + ".states", "expected a list");
    for (auto& st : states) {
        const std::string sname = r.Text(r.Require(st, "name", where), where + ".name");
        const std::string sw = where + "." + sname;
        // A state without a length lasts 1 s and does not loop.
        auto clip = std::make_shared<engine::AnimationClip>(
            sname, st.contains("length") ? r.Number(st["length"], sw + ".length") : 1.0f,
            st.value("loop", false));
        if (auto cs = st.find("curves"); cs != st.end())
            for (auto& c : *cs) AddCurve(*clip, c, r, sw);
        // The next state is stored by name, with an empty string when the JSON has none, so a
        // state may name one that comes later in the list.
        ctl->AddState(sname, clip, st.value("next", ""));
    }
    ctl->defaultState = a.value("default", "");
    animator = ctl;
}

void SceneTemplate::Node::ParseComponents(const nlohmann::json& list, const AssetReader& r,
                                          const std::string& where) {
    if (!list.is_array()) r.Fail(where, "expected a list");
    for (auto& c : list) {
        const std::string type = r.Text(r.Require(c, "type", where), where + ".type");
        // Checked here because Build looks the factory up with at(), which throws for a missing
        // type. The component's other values are not looked at until its factory gets them.
        if (!SceneTemplate::HasComponent(type))
            r.Fail(where, "unknown component type \"" + type + "\"");
        components.emplace_back(type, c);
    }
}

// Creates the node's object, then its children, then its own components, so a component's factory
// finds the whole subtree below it in place. forceInactive is set just for the root; children
// follow their own active flag.
engine::GameObject* SceneTemplate::Node::Build(engine::GameObject* parent,
                                               bool forceInactive) const {
    engine::GameObject* go = engine::GameObject::Create(name, parent);
    // The root stays inactive while it is built, so that behaviours wake with everything there.
    if (forceInactive || !active) go->SetActive(false);
    auto& tr = go->transform();
    tr.SetLocalPosition(position);
    tr.SetLocalEulerAngles(rotation);
    tr.SetLocalScale(scale);
    // Passing false lets active children be active at once in their own right, while the inactive
    // root above them still holds them back until Instantiate switches it on.
    for (auto& child : children) child->Build(go, false);
    if (hasMesh) go->AddComponent<engine::MeshRenderer>(mesh, material);
    if (particles) particles(*go->AddComponent<engine::ParticleSystem>());
    if (trail) trail(*go->AddComponent<engine::TrailRenderer>());
    if (animator) go->AddComponent<engine::Animator>()->controller = animator;
    // Factories run last, so they can use the renderers, particle system, trail and animator added
    // above. The lookup is made for each copy, so a factory registered again under the same type
    // also applies to templates parsed before.
    for (auto& [type, params] : components) Factories().at(type)(go, params);
    return go;
}

// ---- Template ----------------------------------------------------------------------------------

SceneTemplate::SceneTemplate(const nlohmann::json& node,
                             std::shared_ptr<const AssetLibrary> library, const AssetReader& reader)
    : library_(std::move(library)) {
    // Uses library_ because the parameter has been moved from and is null by now. The empty parent
    // path makes the root's name the start of every path below it.
    root_ = Node::Parse(node, *library_, reader, "");
}

// Defaulted here, where Node is a complete type, so that the node tree can be deleted.
SceneTemplate::~SceneTemplate() = default;

const std::string& SceneTemplate::name() const {
    return root_->name;
}

// Follows a path of child names down from the root, whose own name is not part of it. For
// "Glow/Core" the first round takes "Glow" and moves start to 5, and the second takes "Core" and
// moves start to 10, past the end. An empty path means the root itself, and a name that isn't
// found gives null.
std::shared_ptr<engine::Material> SceneTemplate::SharedMaterial(const std::string& path) const {
    const Node* n = root_.get();
    size_t start = 0;
    while (n && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        const Node* next = nullptr;
        for (auto& c : n->children)
            if (c->name == part) {
                // When several children have the same name, the first one in the JSON is taken.
                next = c.get();
                break;
            }
        n = next;
        start = end + 1;
    }
    if (!n) return nullptr;
    // The mesh's material comes before the particles'; a trail's material is not considered. This
    // is the library's own object, so changing it shows in all copies, and in other templates that
    // use the same material.
    return n->material ? n->material : n->particleMaterial;
}

// Builds the root inactive and switches it on only once the whole tree exists. A template whose
// root is marked inactive is returned inactive, and the caller has to activate it.
engine::GameObject* SceneTemplate::Instantiate(engine::GameObject* parent) const {
    engine::GameObject* go = root_->Build(parent, true);
    if (root_->active) go->SetActive(true);
    return go;
}

// A second registration under the same type replaces the first.
void SceneTemplate::RegisterComponent(const std::string& type, Factory factory) {
    Factories()[type] = std::move(factory);
}

// ParseComponents calls this, so the answer depends on what has been registered by the time a
// template is constructed.
bool SceneTemplate::HasComponent(const std::string& type) {
    return Factories().count(type) != 0;
}

}  // namespace tavorix
