/*
 * Erases the callable's type through a table of four functions: the constructor places the
 * callable in buf_, or a pointer to a heap copy there, and points ops_ at the table that knows
 * which. Calls, copies, moves and destruction then go through ops_ alone. A null ops_ is what
 * marks a holder as empty, so ops_ and the contents of buf_ must change together.
 */
#pragma once
// A callable holder like std::function whose room for the callable is inside the object
// (kInlineBytes), so a callback capturing a few pointers and values is kept without a heap
// allocation; a larger callable goes to the heap as with std::function. Copyable, movable,
// empty when default-made or set to nullptr.
//
//   engine::InlineFunction<void()> done = [this, tile, fever] { Release(tile, fever); };
//   if (done) done();
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

template <class Sig>
class InlineFunction;

template <class R, class... A>
class InlineFunction<R(A...)> {
public:
    static constexpr size_t kInlineBytes = 48;

    InlineFunction() noexcept = default;
    InlineFunction(std::nullptr_t) noexcept {}
    // Excluding InlineFunction itself keeps the copy of a non-const holder on the copy
    // constructor; otherwise this template would match better and nest one holder in another.
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, InlineFunction> &&
                                       std::is_invocable_r_v<R, D&, A...>>>
    InlineFunction(F&& f) {
        // A null pointer or an empty std::function leaves ops_ null, so the bool test reports the
        // holder as empty.
        if constexpr (std::is_same_v<D, std::function<R(A...)>> || std::is_pointer_v<D> ||
                      std::is_member_pointer_v<D>) {
            if (!f) return;
        }
        if constexpr (Fits<D>()) {
            ::new (static_cast<void*>(buf_)) D(std::forward<F>(f));
            ops_ = &InlineOps<D>::ops;
        } else {
            *reinterpret_cast<D**>(buf_) = new D(std::forward<F>(f));
            ops_ = &HeapOps<D>::ops;
        }
    }
    InlineFunction(const InlineFunction& o) {
        if (o.ops_) {
            o.ops_->copy(buf_, o.buf_);
            ops_ = o.ops_;
        }
    }
    InlineFunction(InlineFunction&& o) noexcept {
        if (o.ops_) {
            // move also ends the source's callable, so o must lose its ops_ or its destructor
            // would destroy it a second time.
            o.ops_->move(buf_, o.buf_);
            ops_ = std::exchange(o.ops_, nullptr);
        }
    }
    InlineFunction& operator=(const InlineFunction& o) {
        if (this != &o) {
            // The copy is made before the old callable is dropped: if copying throws, this holder
            // is unchanged.
            InlineFunction copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    InlineFunction& operator=(InlineFunction&& o) noexcept {
        if (this != &o) {
            Reset();
            if (o.ops_) {
                o.ops_->move(buf_, o.buf_);
                ops_ = std::exchange(o.ops_, nullptr);
            }
        }
        return *this;
    }
    InlineFunction& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, InlineFunction> &&
                                       std::is_invocable_r_v<R, D&, A...>>>
    InlineFunction& operator=(F&& f) {
        *this = InlineFunction(std::forward<F>(f));
        return *this;
    }
    ~InlineFunction() { Reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    R operator()(A... a) const {
        if (!ops_) throw std::bad_function_call();
        // The call is const, yet the callable may change its own captures, as with std::function.
        return ops_->call(const_cast<unsigned char*>(buf_), std::forward<A>(a)...);
    }

private:
    struct Ops {
        R (*call)(void*, A&&...);
        void (*copy)(void* dst, const void* src);
        void (*move)(void* dst, void* src) noexcept;
        void (*destroy)(void*) noexcept;
    };
    template <class D>
    static constexpr bool Fits() {
        // A callable whose move might throw goes to the heap whatever its size, because the
        // holder's own move is noexcept. A 48-byte capture can stay inside, a 56-byte one cannot.
        return sizeof(D) <= kInlineBytes && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<D>;
    }
    template <class D>
    struct InlineOps {
        static R Call(void* p, A&&... a) { return std::invoke(*static_cast<D*>(p), std::forward<A>(a)...); }
        static void Copy(void* dst, const void* src) { ::new (dst) D(*static_cast<const D*>(src)); }
        static void Move(void* dst, void* src) noexcept {
            ::new (dst) D(std::move(*static_cast<D*>(src)));
            static_cast<D*>(src)->~D();
        }
        static void Destroy(void* p) noexcept { static_cast<D*>(p)->~D(); }
        static constexpr Ops ops{Call, Copy, Move, Destroy};
    };
    template <class D>
    struct HeapOps {
        static D*& Ptr(void* p) { return *static_cast<D**>(p); }
        static R Call(void* p, A&&... a) { return std::invoke(*Ptr(p), std::forward<A>(a)...); }
        static void Copy(void* dst, const void* src) {
            *static_cast<D**>(dst) = new D(**static_cast<D* const*>(src));
        }
        // Moving hands over the pointer alone, so nothing here can throw whatever D's own move
        // does.
        static void Move(void* dst, void* src) noexcept {
            *static_cast<D**>(dst) = Ptr(src);
            Ptr(src) = nullptr;
        }
        static void Destroy(void* p) noexcept { delete Ptr(p); }
        static constexpr Ops ops{Call, Copy, Move, Destroy};
    };
    void Reset() noexcept {
        if (ops_) {
            // ops_ is cleared before the destructor runs, so one that reaches back into this
            // holder finds it empty.
            const Ops* o = std::exchange(ops_, nullptr);
            o->destroy(buf_);
        }
    }

    alignas(std::max_align_t) unsigned char buf_[kInlineBytes];
    const Ops* ops_ = nullptr;
};

}  // namespace engine
