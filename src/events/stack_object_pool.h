#pragma once
// Typed object pools: one stack per element type for the whole process, no size limit, nothing
// ever discarded. Objects are held by value and moved in and out, so what is reused is what they
// own (a map's buckets, a vector's capacity).
//
//   auto buf = StackObjectPool<std::vector<float>>::GetObject();
//   ...
//   StackObjectPool<std::vector<float>>::PutObject(std::move(buf));
//
// A pooled class that derives IStackObjectInterface gets its hooks called. Main thread only.
#include <any>
#include <stack>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavorix {

class IStackObjectInterface {
public:
    virtual ~IStackObjectInterface() = default;
    // Once, when the pool makes a new object.
    virtual void OnInit() {}
    // Every time the object leaves the pool (after OnInit for a new one).
    virtual void OnPop() {}
    // Every time the object goes back into the pool.
    virtual void OnPush() {}
};

template <class T = void>
class StackObjectPool {
    static_assert(std::is_default_constructible_v<T>, "the pool makes new objects by default");
    static constexpr bool kHooks = std::is_base_of_v<IStackObjectInterface, T>;

public:
    static T GetObject() {
        if (s_pool.empty()) {
            T obj{};
            if constexpr (kHooks) {
                obj.OnInit();
                obj.OnPop();
            }
            return obj;
        }
        T obj = std::move(s_pool.top());
        s_pool.pop();
        if constexpr (kHooks) obj.OnPop();
        return obj;
    }

    static void PutObject(T obj) {
        if constexpr (kHooks) obj.OnPush();
        s_pool.push(std::move(obj));
    }

    static int GetCount() { return static_cast<int>(s_pool.size()); }

private:
    static inline std::stack<T, std::vector<T>> s_pool;
};

// Loose string-keyed bags of values.
using SODict = std::unordered_map<std::string, std::any>;

// The untyped pool: StackObjectPool<>::GetSODict() / PutSODict(dict).
template <>
class StackObjectPool<void> {
public:
    // An empty dictionary, reused when one is in the pool.
    static SODict GetSODict() { return StackObjectPool<SODict>::GetObject(); }
    // Empties the dictionary (keeping its buckets) and returns it to the pool.
    static void PutSODict(SODict dict) {
        dict.clear();
        StackObjectPool<SODict>::PutObject(std::move(dict));
    }
};

}  // namespace tavorix
