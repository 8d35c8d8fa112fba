/*
 * Swaps a null material for one shared default, and copies the shared material only when
 * material() is first called.
 */
#include "engine/render/mesh_renderer.h"

namespace engine {

MeshRenderer::MeshRenderer(MeshKind kind, std::shared_ptr<Material> material)
    : mesh_(Mesh::Builtin(kind)), material_(material ? std::move(material) : DefaultMaterial()) {}

void MeshRenderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    material_ = material ? std::move(material) : DefaultMaterial();
    // Without this, material() would hand out the newly shared material itself and edits would
    // reach its other users.
    ownsMaterial_ = false;
}

Material& MeshRenderer::material() {
    if (!ownsMaterial_) {
        material_ = material_->Clone();
        material_->name += " (Instance)";
        ownsMaterial_ = true;
    }
    return *material_;
}

std::shared_ptr<Material> MeshRenderer::DefaultMaterial() {
    static auto m = Material::Create("Default");
    return m;
}

}  // namespace engine
