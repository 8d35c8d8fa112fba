#pragma once
// Particle effects, simulated on the CPU every frame whether or not anything draws them, so game
// code can ask how many particles are alive and whether an effect has finished.
//
// An effect runs for `duration` seconds (again and again when `looping`), emitting
// `rateOverTime` particles per second plus its bursts. Each particle lives startLifetime seconds,
// leaves the emitter shape with startSpeed, falls with gravityModifier x 9.81, and takes its
// colour and size from the start values times the over-lifetime gradient and size ramp.
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_list.h"
#include "engine/render/gradient.h"
#include "engine/render/material.h"

namespace engine {

struct ParticleBurst {
    float time = 0.0f;  // seconds into the cycle
    int count = 10;
    int cycles = 1;          // how many times it fires in one cycle
    float interval = 0.01f;  // seconds between its repeats
};

enum class ParticleShape {
    Point,   // from the origin along +z
    Sphere,  // from inside a sphere, outwards
    Cone,    // from a disc of shapeRadius in the x-y plane, within shapeAngle of +z
    Circle,  // from a circle in the x-z plane, outwards along the ground
    Box,     // from inside shapeBox, along +z
};

enum class ParticleSpace { Local, World };
enum class ParticleRenderMode {
    Billboard,   // faces the camera
    Horizontal,  // lies flat, facing up (rings on the track)
    Vertical,    // stands upright, turned towards the camera about y
};
enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };

struct Particle {
    Vec3 position;  // in the system's space (local or world)
    Vec3 velocity;
    Vec4 startColor;
    float startSize = 1.0f;
    float rotation = 0.0f;  // degrees, about the view axis
    float lifetime = 1.0f;
    float age = 0.0f;
    Vec4 color{1.0f};  // current colour and size (start values times the over-lifetime ramps)
    float size = 1.0f;
};

class ParticleSystem : public Component {
public:
    // Main
    float duration = 5.0f;
    bool looping = true;
    bool playOnAwake = true;  // start when enabled (decided at the first update after)
    float startDelay = 0.0f;
    FloatRange startLifetime{5.0f};
    FloatRange startSpeed{5.0f};
    FloatRange startSize{1.0f};
    FloatRange startRotation{0.0f};
    Vec4 startColor{1.0f};
    Vec4 startColorMax{-1.0f};  // when set (x >= 0), each particle draws between the two colours
    float gravityModifier = 0.0f;
    float simulationSpeed = 1.0f;
    ParticleSpace simulationSpace = ParticleSpace::Local;
    bool useUnscaledTime = false;
    int maxParticles = 1000;
    // Emission
    float rateOverTime = 10.0f;
    std::vector<ParticleBurst> bursts;
    // Shape
    ParticleShape shape = ParticleShape::Cone;
    float shapeRadius = 1.0f;
    float shapeAngle = 25.0f;  // degrees
    Vec3 shapeBox{1.0f};
    // Over lifetime
    bool colorOverLifetimeEnabled = false;
    Gradient colorOverLifetime;
    bool sizeOverLifetimeEnabled = false;
    float sizeOverLifetimeStart = 1.0f, sizeOverLifetimeEnd = 1.0f;  // multipliers, linear
    float drag = 0.0f;  // fraction of speed lost per second
    // Rendering (null material: a soft round spot, additive)
    std::shared_ptr<Material> material;
    ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
    // 0 picks a seed from a process-wide counter (the same on every run of the program).
    uint64_t randomSeed = 0;

    void OnEnable() override;
    void Update() override;

    // Starts (or resumes) the effect; a stopped effect starts again from the beginning.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true,
              ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Pause(bool withChildren = true);
    void Clear(bool withChildren = true);
    // Emits count particles at once, playing or not (exactly count: the count scale is for the
    // effect's own emission).
    void Emit(int count);

    // Scales every effect's own emission (rate, bursts) and its particle cap: the quality
    // setting's share of particles, 1 at full quality. Clamped to 0..1.
    static float countScale();
    static void SetCountScale(float scale);
    // Advances the simulation by t seconds now (restart: from the beginning, cleared).
    void Simulate(float t, bool withChildren = true, bool restart = true);
    // Advances by dt seconds of effect time (the frame update calls this).
    void Step(float dt);

    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    bool isStopped() const { return state_ == State::Stopped && particles_.empty(); }
    bool isEmitting() const { return state_ == State::Playing && emitting_; }
    int particleCount() const { return int(particles_.size()); }
    float time() const { return time_; }
    // Still emitting or with particles alive (with children: any of them).
    bool IsAlive(bool withChildren = true) const;
    const std::vector<Particle>& particles() const { return particles_; }
    // Particle positions in world space (for drawing and tests).
    Vec3 WorldPosition(const Particle& p) const;

private:
    enum class State { Stopped, Playing, Paused };
    // f(ParticleSystem*) for this system and, withChildren, every one below it.
    template <class F>
    void ForFamily(bool withChildren, F&& f);
    void EmitOne();
    void FireBursts(float from, float to);
    void Restart();
    void SeedOnce();

    State state_ = State::Stopped;
    bool emitting_ = false;
    float time_ = 0.0f;  // seconds into the current cycle
    float delayLeft_ = 0.0f;
    float emitCarry_ = 0.0f;
    bool cycleStart_ = false;
    bool seeded_ = false;
    bool awakePending_ = false;
    std::vector<Particle> particles_;
    EffectRandom random_;
    ComponentList<ParticleSystem>::Entry listed_{this};  // the frame finds it without a scene walk
};

}  // namespace engine
