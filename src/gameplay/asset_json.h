#pragma once
// Reading the run's asset files: colours, vectors and the procedural textures that give tiles,
// balls and skies their looks. Every reader names the file and the field in its error.
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/core/transform.h"
#include "engine/render/texture.h"

namespace tavorix {

// A malformed asset file: what() names the file and the field.
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AssetReader {
    std::string source;  // the file, for messages

    [[noreturn]] void Fail(const std::string& field, const std::string& why) const;
    const nlohmann::json& Require(const nlohmann::json& obj, const char* key,
                                  const std::string& where) const;
    // [r, g, b] or [r, g, b, a] in 0..1, or "#RRGGBB" / "#RRGGBBAA".
    engine::Vec4 Color(const nlohmann::json& v, const std::string& where) const;
    engine::Vec3 Vec3(const nlohmann::json& v, const std::string& where) const;
    float Number(const nlohmann::json& v, const std::string& where) const;
    std::string Text(const nlohmann::json& v, const std::string& where) const;
};

// Paints a texture from its definition:
//   {"kind": "solid", "color": C}
//   {"kind": "gradient", "stops": [C, C, ...]}            top to bottom ("horizontal": true)
//   {"kind": "tile", "fill": C, "edge": C, "edgeWidth": 0.12, "shine": C}
//   {"kind": "stripes", "a": C, "b": C, "count": 6, "angle": 45}
//   {"kind": "dots", "background": C, "dot": C, "count": 4, "radius": 0.3}
//   {"kind": "checker", "a": C, "b": C, "cells": 8}
//   {"kind": "radial", "inner": C, "outer": C}
// with "size": [w, h] (default 64 x 64).
std::shared_ptr<engine::Texture> PaintTexture(const std::string& name, const nlohmann::json& def,
                                              const AssetReader& reader);

// Colour helpers for generated looks.
engine::Vec4 Shade(const engine::Vec4& c, float factor);  // darker below 1, lighter above
engine::Vec4 Mix(const engine::Vec4& a, const engine::Vec4& b, float t);

}  // namespace tavorix
