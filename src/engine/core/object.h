#pragma once
// Base of every scene object and component, and the weak handle that can be asked whether the
// object still exists. An object counts as gone from the moment it is destroyed (not only once
// its memory is released at the end of the frame), so nothing calls into a dying object.
#include <memory>

namespace engine {

struct LifeToken {
    bool destroyed = false;
};

class Object {
public:
    Object() : life_(std::make_shared<LifeToken>()) {}
    virtual ~Object() { life_->destroyed = true; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    bool IsAlive() const { return !life_->destroyed; }
    const std::shared_ptr<LifeToken>& Life() const { return life_; }

protected:
    void MarkDestroyed() { life_->destroyed = true; }

private:
    std::shared_ptr<LifeToken> life_;
};

// Weak handle to an Object. Never keeps the object alive; Get() is null once it is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p) {
        if (p) life_ = p->Life();
    }
    template <class U>
    Ref(const Ref<U>& other) : ptr_(other.Raw()), life_(other.Token()) {}

    bool Alive() const {
        auto l = life_.lock();
        return l && !l->destroyed;
    }
    T* Get() const { return Alive() ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Alive(); }
    void Reset() {
        ptr_ = nullptr;
        life_.reset();
    }

    // Identity that survives the object's death (used as a key by tables of listeners).
    T* Raw() const { return ptr_; }
    const std::weak_ptr<LifeToken>& Token() const { return life_; }
    bool Is(const void* p) const { return ptr_ == p; }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<LifeToken> life_;
};

}  // namespace engine
