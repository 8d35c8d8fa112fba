/*
 * Routes property names either to the material's own fields or to maps of extra values. The
 * aliases of a built-in property share one field, so a value written under one name is read back
 * under the other.
 */
#include "engine/render/material.h"

namespace engine {

std::shared_ptr<Material> Material::Create(const std::string& name, const Vec4& baseColor) {
    auto m = std::make_shared<Material>(name);
    m->baseColor = baseColor;
    return m;
}

void Material::SetColor(const std::string& property, const Vec4& color) {
    if (property == "_BaseColor" || property == "_Color")
        baseColor = color;
    else if (property == "_EmissionColor")
        emissive = Vec3(color);
    else
        extraColors_[property] = color;
}

// Emission is stored without alpha: setting (1, 0.5, 0, 0.3) reads back as (1, 0.5, 0, 1). An
// unknown name gives transparent black and is not added to the map; HasColor tells it from a
// stored zero.
Vec4 Material::GetColor(const std::string& property) const {
    if (property == "_BaseColor" || property == "_Color") return baseColor;
    if (property == "_EmissionColor") return Vec4(emissive, 1.0f);
    auto it = extraColors_.find(property);
    return it == extraColors_.end() ? Vec4(0.0f) : it->second;
}

bool Material::HasColor(const std::string& property) const {
    return property == "_BaseColor" || property == "_Color" || property == "_EmissionColor" ||
           extraColors_.count(property) != 0;
}

// A null base map returns the material to plain colour; under another name, null is stored but
// reads back like a missing entry.
void Material::SetTexture(const std::string& property, std::shared_ptr<Texture> texture) {
    if (property == "_BaseMap" || property == "_MainTex")
        baseMap = std::move(texture);
    else
        extraTextures_[property] = std::move(texture);
}

std::shared_ptr<Texture> Material::GetTexture(const std::string& property) const {
    if (property == "_BaseMap" || property == "_MainTex") return baseMap;
    auto it = extraTextures_.find(property);
    return it == extraTextures_.end() ? nullptr : it->second;
}

}  // namespace engine
