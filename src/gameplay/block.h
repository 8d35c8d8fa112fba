#pragma once
// A tile of the track: an ordinary note tile, a wide colour-change tile, a lead-in tile or a
// decoy beside a real tile. The layout code places and colours tiles; the tile itself carries
// what the landing rules read, the star (or crown) of a star tile, and its sideways sliding.
#include <array>
#include <memory>

#include "data/note_data.h"
#include "engine/core/component.h"
#include "engine/render/texture.h"

namespace engine {
class GameObject;
class MeshRenderer;
class ParticleSystem;
}  // namespace engine

namespace tavorix {

// The tile textures of one scene: three groups of three colours (indexed by ColorType), and the
// nine wide-tile textures indexed by colour + 3 x group.
struct BlockColor {
    using Group = std::array<std::shared_ptr<engine::Texture>, 3>;
    Group colorsGroup1, colorsGroup2, colorsGroup3;
    std::array<std::shared_ptr<engine::Texture>, 9> longBlockTexts;

    const Group& ColorsGroup(int groupIndex) const;  // 0..2
};

// The textures of one ball skin, in the same three groups.
struct BallColor {
    using Group = std::array<std::shared_ptr<engine::Texture>, 3>;
    Group colorsGroup1, colorsGroup2, colorsGroup3;

    const Group& ColorsGroup(int groupIndex) const;  // 0..2
};

class Block : public engine::Component {
public:
    static constexpr float kSideLimit = 0.6f;  // the slide turns at the outer lanes
    static constexpr float kStarScale = 0.13f;

    NoteType Type = NoteType::Normal;
    bool IsChangeColorBlock = false;
    ColorType BallColor = ColorType::Blue;
    int BrokenIndex = 0;
    float brokenPosX = 0.0f;
    float Speed = 0.0f;
    bool moveFlag = true;
    engine::GameObject* star = nullptr;
    engine::MeshRenderer* meshFilter = nullptr;
    engine::ParticleSystem* longTapEffect = nullptr;
    // On a decoy: the tile it stands beside (its decoys go back to the pool with it).
    Block* decoyOf = nullptr;

    void InitBlock(NoteType noteType, ColorType color, float moveSpeed, bool isChangeColor,
                   int brokenIndex);
    void SetStarActive(bool active);
    void PlayLongTapEffect();
    void PlayLongTapEffectGood();

    // One step of the slide (the frame update calls it with the frame time while the run plays).
    void Slide(float dt);

    void Update() override;

private:
    void PrepareStar();
};

}  // namespace tavorix
