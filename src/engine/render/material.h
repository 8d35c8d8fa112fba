#pragma once
// A material: base colour, base map, and how it is shaded and blended. Renderers hold materials
// through shared pointers, so one material may be shared by many renderers (changing it changes
// them all) or copied for one renderer alone (MeshRenderer::material()).
#include <map>
#include <memory>
#include <string>

#include "engine/core/transform.h"
#include "engine/render/texture.h"

namespace engine {

enum class BlendMode {
    Opaque,    // alpha ignored, depth written
    Alpha,     // blended over what is behind, drawn back to front
    Additive,  // glows: adds its colour (times alpha) to what is behind
};

class Material {
public:
    Material() = default;
    explicit Material(std::string name) : name(std::move(name)) {}
    static std::shared_ptr<Material> Create(const std::string& name = "material",
                                            const Vec4& baseColor = Vec4(1.0f));
    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }

    std::string name = "material";
    Vec4 baseColor{1.0f};              // RGBA, 0..1; multiplies the base map
    std::shared_ptr<Texture> baseMap;  // null: plain colour
    Vec2 mainTextureScale{1.0f};
    Vec2 mainTextureOffset{0.0f};
    Vec3 emissive{0.0f};  // added after lighting
    bool unlit = false;   // ignores the lights (sky pictures, effects, UI in the world)
    bool receivesFog = true;
    BlendMode blend = BlendMode::Opaque;
    int renderQueue = 0;  // within a blend group, lower draws first

    // The named colour properties the game writes: "_BaseColor" and "_Color" are the base
    // colour, "_EmissionColor" the emissive colour; others are kept for the game to read back.
    void SetColor(const std::string& property, const Vec4& color);
    Vec4 GetColor(const std::string& property) const;
    bool HasColor(const std::string& property) const;
    // "_BaseMap" and "_MainTex" are the base map.
    void SetTexture(const std::string& property, std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> GetTexture(const std::string& property) const;

    // Whether it ends up blended (an Opaque material with alpha below 1 draws as Alpha).
    bool IsTransparent() const { return blend != BlendMode::Opaque || baseColor.a < 0.999f; }

private:
    std::map<std::string, Vec4> extraColors_;
    std::map<std::string, std::shared_ptr<Texture>> extraTextures_;
};

}  // namespace engine
