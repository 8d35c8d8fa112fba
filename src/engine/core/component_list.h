#pragma once
// Every component of one kind, in the order they were made, for the passes of a frame that visit
// all of a kind (the meshes, particle systems and trails a frame draws): no walk of the scene,
// no list built per object and no type test per component. A kind takes part with a member
//   ComponentList<MeshRenderer>::Entry listed_{this};
// and the frame reads ComponentList<MeshRenderer>::All(). An entry leaves the list when its
// component's memory is released; one destroyed and not yet released is still listed (ask
// IsAlive). Main thread only, like the scene itself.
#include <cstddef>
#include <vector>

namespace engine {

template <class T>
class ComponentList {
public:
    class Entry {
    public:
        explicit Entry(T* item) {
            Registry& r = Reg();
            index_ = r.items.size();
            r.items.push_back(item);
            r.entries.push_back(this);
        }
        ~Entry() {
            Registry& r = Reg();
            r.items[index_] = nullptr;
            r.entries[index_] = nullptr;
            ++r.holes;
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        friend class ComponentList;
        size_t index_ = 0;
    };

    // The listed components, oldest first.
    static const std::vector<T*>& All() {
        Registry& r = Reg();
        if (r.holes) Compact(r);
        return r.items;
    }

private:
    struct Registry {
        std::vector<T*> items;
        std::vector<Entry*> entries;
        size_t holes = 0;
    };
    static Registry& Reg() {
        // Lives for the process: components released at exit (a world torn down by a static
        // object's destructor) still find it.
        static Registry* r = new Registry;
        return *r;
    }
    static void Compact(Registry& r) {
        size_t w = 0;
        for (size_t i = 0; i < r.items.size(); ++i) {
            if (!r.items[i]) continue;
            r.items[w] = r.items[i];
            r.entries[w] = r.entries[i];
            r.entries[w]->index_ = w;
            ++w;
        }
        r.items.resize(w);
        r.entries.resize(w);
        r.holes = 0;
    }
};

}  // namespace engine
