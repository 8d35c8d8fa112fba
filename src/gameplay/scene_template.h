#pragma once
// Templates of scene objects described as data: a tree of named nodes with a position, rotation
// and scale, an optional mesh, particle effect, trail or animator, the game's own behaviours,
// and children. A template is read and checked once; Instantiate builds a fresh copy each time.
//
// Node format (JSON):
//   { "name": "Ball", "active": true, "position": [x, y, z], "rotation": [x, y, z] (degrees),
//     "scale": s or [x, y, z],
//     "mesh": { "kind": "Sphere", "material": "ballBody" },
//     "particles": { "duration": 1, "looping": false, "lifetime": [0.3, 0.6], "speed": 2,
//                    "size": 0.1, "color": C, "rate": 0, "bursts": [[time, count]],
//                    "shape": "Sphere", "radius": 0.2, "angle": 25, "gravity": 0,
//                    "playOnAwake": false, "fade": true, "shrink": true, "material": "spark",
//                    "render": "Billboard", "space": "World", "max": 200 },
//     "trail": { "time": 0.3, "startWidth": 0.15, "endWidth": 0, "colors": [C, C],
//                "material": "trail" },
//     "animator": { "default": "idle", "states": [ { "name": "idle", "length": 1, "loop": true,
//                   "next": "", "curves": [ { "path": "a/b", "property": "Position",
//                   "keys": [[t, [x, y, z]], ...] } ] } ] },
//     "components": [ { "type": "Block" }, { "type": "Ball", "meshType": 1 } ],
//     "children": [ ... ] }
// Materials and textures are named in the asset file's library and shared by every copy, so a
// colour written into a library material recolours every object that uses it.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "gameplay/asset_json.h"

namespace engine {
class GameObject;
class ParticleSystem;
class AnimatorController;
}  // namespace engine

namespace tavorix {

// The shared textures and materials of one asset file.
class AssetLibrary {
public:
    // "textures": { name: texture definition }, "materials": { name: { "color": C, "map": tex,
    // "unlit": bool, "blend": "Opaque|Alpha|Additive", "tiling": [u, v], "emissive": C,
    // "fog": bool, "queue": n } }. Textures are registered with the engine under their names.
    void Load(const nlohmann::json& file, const AssetReader& reader);

    std::shared_ptr<engine::Texture> Texture(const std::string& name) const;  // null if unknown
    std::shared_ptr<engine::Material> Material(const std::string& name) const;
    // Adds a generated texture (tile and ball sets).
    void AddTexture(std::shared_ptr<engine::Texture> tex);

    std::map<std::string, std::shared_ptr<engine::Texture>> textures;
    std::map<std::string, std::shared_ptr<engine::Material>> materials;
};

class SceneTemplate {
public:
    // Parses and checks a node tree; throws AssetError naming the file and the node.
    SceneTemplate(const nlohmann::json& node, std::shared_ptr<const AssetLibrary> library,
                  const AssetReader& reader);
    ~SceneTemplate();

    const std::string& name() const;
    // A new copy under parent (null: at the top of the active scene), active as the template
    // says. Behaviours see the whole copy (children included) when they wake.
    engine::GameObject* Instantiate(engine::GameObject* parent) const;

    // The library material a node draws with (its mesh's, else its particles'), by path below
    // the root ("a/b"; "" is the root). Null when the node or the material is missing. Changing
    // it changes every copy, made before or after.
    std::shared_ptr<engine::Material> SharedMaterial(const std::string& path) const;

    // Behaviours that templates name in "components". The factory adds the component to the
    // object and applies the node's parameters; the object is not yet active at that point.
    using Factory = std::function<void(engine::GameObject*, const nlohmann::json& params)>;
    static void RegisterComponent(const std::string& type, Factory factory);
    static bool HasComponent(const std::string& type);

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::shared_ptr<const AssetLibrary> library_;
};

using TemplatePtr = std::shared_ptr<const SceneTemplate>;

}  // namespace tavorix
