#pragma once
// Draws a mesh with a material at its object's transform. Drawn while the component is enabled
// and its object active in the hierarchy.
#include <memory>

#include "engine/core/component.h"
#include "engine/core/component_list.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class MeshRenderer : public Component {
public:
    MeshRenderer() : MeshRenderer(MeshKind::Box) {}
    explicit MeshRenderer(MeshKind kind, std::shared_ptr<Material> material = nullptr);

    void SetMesh(MeshKind kind) { mesh_ = Mesh::Builtin(kind); }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { mesh_ = std::move(mesh); }
    const std::shared_ptr<const Mesh>& mesh() const { return mesh_; }
    MeshKind meshKind() const { return mesh_ ? mesh_->kind : MeshKind::Custom; }

    // The shared material: changing it changes every renderer that shares it.
    const std::shared_ptr<Material>& sharedMaterial() const { return material_; }
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // This renderer's own material: the first call copies the shared one so that later changes
    // reach this renderer only.
    Material& material();

    // Draw order among transparent renderers; higher draws later (on top).
    int sortingOrder = 0;

    // The material every renderer starts with when given none (white, lit).
    static std::shared_ptr<Material> DefaultMaterial();

private:
    std::shared_ptr<const Mesh> mesh_;
    std::shared_ptr<Material> material_;
    bool ownsMaterial_ = false;
    ComponentList<MeshRenderer>::Entry listed_{this};  // the frame finds it without a scene walk
};

}  // namespace engine
