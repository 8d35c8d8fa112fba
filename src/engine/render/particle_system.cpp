/*
 * Simulates particle effects: spawns particles from a shape, moves and ages them, and leaves each
 * one's current colour and size ready to read. Update settles a pending awake start, picks the
 * frame time and passes it to Step, which moves the living particles, emits new ones through
 * FireBursts and Emit, and then recolours them. Simulate drives the same Step in small slices. The
 * playback calls mostly change state_ and emitting_: the first decides whether time passes, the
 * second whether new particles appear.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"

namespace engine {

namespace {
std::atomic<uint64_t> g_nextSeed{0x1234ABCDull};
constexpr float kGravity = 9.81f;
constexpr float kDegToRad = 0.01745329252f;
}  // namespace

// Runs at the first Restart or Emit, so randomSeed can still be set after construction. Later
// restarts carry the sequence on instead of repeating it.
void ParticleSystem::SeedOnce() {
    if (!seeded_) {
        random_.Seed(randomSeed ? randomSeed : g_nextSeed.fetch_add(0x9E37ull));
        seeded_ = true;
    }
}

void ParticleSystem::OnEnable() {
    // Decided at the first update, so that code creating an effect can still set playOnAwake
    // (and everything else) before it starts.
    awakePending_ = true;
}

void ParticleSystem::Update() {
    // Play, Stop and Simulate clear this flag, so an explicit call made before the first update is
    // not overridden by the awake start.
    if (awakePending_) {
        awakePending_ = false;
        if (playOnAwake) {
            Clear(false);
            Restart();
        }
    }
    if (state_ == State::Paused) return;
    // A stopped system keeps stepping until its last particle has expired.
    if (state_ == State::Stopped && particles_.empty()) return;
    float dt = useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    Step(dt * simulationSpeed);
}

template <class F>
void ParticleSystem::ForFamily(bool withChildren, F&& f) {
    // With children, f is not called on this system separately; the walk has to reach it too.
    if (!withChildren || !gameObject()) {
        f(this);
        return;
    }
    gameObject()->ForEachComponentInChildren<ParticleSystem>(f, true);
}

// Living particles are kept; callers wanting an empty start clear them first.
void ParticleSystem::Restart() {
    SeedOnce();
    state_ = State::Playing;
    emitting_ = true;
    time_ = 0.0f;
    emitCarry_ = 0.0f;
    delayLeft_ = startDelay;
    cycleStart_ = true;
}

void ParticleSystem::Play(bool withChildren) {
    ForFamily(withChildren, [](ParticleSystem* ps) {
        ps->awakePending_ = false;
        // A paused system resumes where it was, and one still emitting is left alone. One that has
        // finished emitting restarts even while old particles are still fading.
        if (ps->state_ == State::Paused) {
            ps->state_ = State::Playing;
        } else if (ps->state_ == State::Stopped || !ps->emitting_) {
            ps->Restart();
        }
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
    ForFamily(withChildren, [behavior](ParticleSystem* ps) {
        ps->awakePending_ = false;
        ps->state_ = State::Stopped;
        ps->emitting_ = false;
        if (behavior == ParticleStopBehavior::StopEmittingAndClear) ps->particles_.clear();
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForFamily(withChildren, [](ParticleSystem* ps) {
        // Only a playing system pauses; the leftover particles of a stopped one carry on.
        if (ps->state_ == State::Playing) ps->state_ = State::Paused;
    });
}

void ParticleSystem::Clear(bool withChildren) {
    ForFamily(withChildren, [](ParticleSystem* ps) { ps->particles_.clear(); });
}

// Counts t in simulated seconds, without simulationSpeed. The state must be Playing before Step or
// nothing is emitted, and it ends Paused so that Update leaves the result still until Play.
void ParticleSystem::Simulate(float t, bool withChildren, bool restart) {
    ForFamily(withChildren, [t, restart](ParticleSystem* ps) {
        ps->awakePending_ = false;
        if (restart) {
            ps->particles_.clear();
            ps->Restart();
        } else if (ps->state_ != State::Playing) {
            ps->state_ = State::Playing;
        }
        // Small steps keep gravity and drag close to what frame-by-frame play would give.
        float left = std::max(0.0f, t);
        while (left > 0.0f) {
            float dt = std::min(left, 1.0f / 60.0f);
            ps->Step(dt);
            left -= dt;
        }
        ps->state_ = State::Paused;
    });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    auto alive = [](const ParticleSystem* ps) {
        return ps->isEmitting() || !ps->particles_.empty();
    };
    if (!withChildren || !gameObject()) return alive(this);
    bool any = false;
    gameObject()->ForEachComponentInChildren<ParticleSystem>(
        [&](const ParticleSystem* ps) { any = any || alive(ps); }, true);
    return any;
}

Vec3 ParticleSystem::WorldPosition(const Particle& p) const {
    if (simulationSpace == ParticleSpace::World || !gameObject()) return p.position;
    return transform().TransformPoint(p.position);
}

namespace {
std::atomic<float> gCountScale{1.0f};
// A scaled count, kept at one at least where the effect has any, so no effect disappears.
int Scaled(int count) {
    if (count <= 0) return 0;
    // At scale 0.1 a count of 3 rounds to 0 and is raised to 1; a count of 50 gives 5.
    return std::max(1,
                    int(std::lround(float(count) * gCountScale.load(std::memory_order_relaxed))));
}
}  // namespace

float ParticleSystem::countScale() {
    return gCountScale.load(std::memory_order_relaxed);
}

void ParticleSystem::SetCountScale(float scale) {
    gCountScale.store(std::clamp(scale, 0.0f, 1.0f), std::memory_order_relaxed);
}

// The count is taken as given: Step and FireBursts apply the count scale before calling.
void ParticleSystem::Emit(int count) {
    SeedOnce();
    // Room for the burst at once (a system reused from a pool then never grows again).
    const size_t need = particles_.size() + size_t(std::max(0, count));
    if (need > particles_.capacity())
        particles_.reserve(std::min(size_t(std::max(1, maxParticles)),
                                    std::max({need, 2 * particles_.capacity(), size_t(16)})));
    for (int i = 0; i < count; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
    // At the limit the new particle is dropped and the old ones stay. The limit is scaled too: 100
    // at scale 0.5 allows 50.
    if (int(particles_.size()) >= Scaled(maxParticles)) return;
    Particle p;
    Vec3 pos(0.0f), dir(0, 0, 1);
    switch (shape) {
        case ParticleShape::Point:
            break;
        case ParticleShape::Sphere: {
            Vec3 u = random_.InsideUnitSphere();
            pos = u * shapeRadius;
            float l = glm::length(u);
            // Too near the centre the offset gives no usable direction, so a random one replaces
            // the division.
            dir = l > 1e-4f ? u / l : random_.OnUnitSphere();
            break;
        }
        case ParticleShape::Cone: {
            float a = random_.Range(0.0f, 6.2831853f);
            // The square root spreads points evenly over the disc; a plain random radius would
            // crowd the middle.
            float r = std::sqrt(random_.Float01());
            Vec2 disc(std::cos(a) * r, std::sin(a) * r);
            pos = Vec3(disc * shapeRadius, 0.0f);
            // Particles from the rim spread by the full angle, from the middle straight on.
            float tilt = std::tan(std::clamp(shapeAngle, 0.0f, 89.0f) * kDegToRad);
            // At 45 degrees tilt is 1, so a rim particle leaves at 45 degrees and one halfway out
            // at about 27. The clamp to 89 stays clear of the tangent's blow-up at 90.
            dir = glm::normalize(Vec3(disc * tilt, 1.0f));
            break;
        }
        case ParticleShape::Circle: {
            float a = random_.Range(0.0f, 6.2831853f);
            dir = Vec3(std::cos(a), 0.0f, std::sin(a));
            pos = dir * (shapeRadius * std::sqrt(random_.Float01()));
            break;
        }
        case ParticleShape::Box:
            pos = Vec3(random_.Range(-0.5f, 0.5f), random_.Range(-0.5f, 0.5f),
                       random_.Range(-0.5f, 0.5f)) *
                  shapeBox;
            break;
    }
    float speed = startSpeed.Draw(random_);
    // World-space particles are placed once here and no longer follow the object; local ones stay
    // relative to it.
    if (simulationSpace == ParticleSpace::World && gameObject()) {
        pos = transform().TransformPoint(pos);
        dir = transform().rotation() * dir;
    }
    p.position = pos;
    p.velocity = dir * speed;
    // Step divides age by lifetime, so it must stay above zero.
    p.lifetime = std::max(1e-4f, startLifetime.Draw(random_));
    p.startSize = startSize.Draw(random_);
    p.rotation = startRotation.Draw(random_);
    // A negative x in startColorMax means there is no second colour. One draw serves all channels,
    // keeping the result on the line between the two.
    if (startColorMax.x >= 0.0f) {
        float f = random_.Float01();
        p.startColor = startColor + (startColorMax - startColor) * f;
    } else {
        p.startColor = startColor;
    }
    // Set here as well as in Step, so a particle from a direct Emit call looks right before the
    // next step.
    p.color = p.startColor;
    p.size = p.startSize;
    if (colorOverLifetimeEnabled) p.color *= colorOverLifetime.Evaluate(0.0f);
    if (sizeOverLifetimeEnabled) p.size *= sizeOverLifetimeStart;
    particles_.push_back(p);
}

// The half-open range makes a burst on the boundary between two steps fire once, in the later one.
void ParticleSystem::FireBursts(float from, float to) {
    // Fires every burst repeat whose time lies in [from, to).
    for (auto& b : bursts)
        for (int c = 0; c < std::max(1, b.cycles); ++c) {
            float t = b.time + float(c) * b.interval;
            if (t >= from && t < to) Emit(Scaled(b.count));
        }
}

void ParticleSystem::Step(float dt) {
    if (dt < 0.0f) dt = 0.0f;
    // Age and move what is already there.
    Vec3 gravity(0.0f, -kGravity * gravityModifier, 0.0f);
    // Local velocities are in the object's frame, so gravity is turned into it to keep pulling
    // along world down.
    if (simulationSpace == ParticleSpace::Local && gameObject())
        gravity = glm::inverse(transform().rotation()) * gravity;
    // Drag 2 over 0.1 s keeps 0.8 of the velocity; the floor at zero stops a long step from
    // reversing it.
    float keep = drag > 0.0f ? std::max(0.0f, 1.0f - drag * dt) : 1.0f;
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity = (p.velocity + gravity * dt) * keep;
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

    // Emission comes after the ageing pass, so new particles start at age 0 and first move in the
    // next step.
    if (state_ == State::Playing && emitting_) {
        float run = dt;
        if (delayLeft_ > 0.0f) {
            float used = std::min(delayLeft_, run);
            delayLeft_ -= used;
            run -= used;
        }
        const float d = std::max(duration, 1e-3f);
        // Each pass covers one stretch of a cycle. With duration 1, time_ 0.9 and run 0.3, a
        // looping system emits for 0.9 to 1.0, then 0 to 0.2.
        while (run > 0.0f) {
            float end = std::min(time_ + run, d);
            // A cycle's opening bursts (time 0) fire in its first step.
            FireBursts(cycleStart_ ? -1.0f : time_, end);
            cycleStart_ = false;
            // The fraction is carried over: 10 per second at 60 steps a second adds about 0.17 a
            // step, or one particle roughly every sixth step.
            emitCarry_ += rateOverTime * countScale() * (end - time_);
            int n = int(emitCarry_);
            emitCarry_ -= float(n);
            Emit(n);
            run -= end - time_;
            time_ = end;
            if (time_ < d) break;
            if (!looping) {
                emitting_ = false;
                break;
            }
            time_ = 0.0f;
            cycleStart_ = true;
        }
    }

    // Colour and size follow age.
    for (auto& p : particles_) {
        float f = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        p.color = p.startColor;
        if (colorOverLifetimeEnabled) p.color *= colorOverLifetime.Evaluate(f);
        p.size = p.startSize;
        if (sizeOverLifetimeEnabled)
            p.size *= sizeOverLifetimeStart + (sizeOverLifetimeEnd - sizeOverLifetimeStart) * f;
    }
    // A finished one-shot stays Playing until its last particle is gone.
    if (state_ == State::Playing && !emitting_ && particles_.empty()) state_ = State::Stopped;
}

}  // namespace engine
