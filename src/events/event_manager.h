#pragma once
// The typed publish/subscribe bus between scene objects that do not know each other.
//
//   EventManager<GameSceneEvent>::Instance().AddListener(GameSceneEvent::Death, this,
//       [this](engine::Component* sender) { OnDeath(); });
//   EventManager<GameSceneEvent, bool>::Instance().PostNotification(GameSceneEvent::GameStart,
//       this, false);
//
// Every (E) and (E, P) combination is its own bus with its own table: a post on the (E, bool)
// bus never reaches handlers of the (E) bus, even for the same event value.
//
// Subscriptions die with their owner: a destroyed owner is skipped by every post, and its
// entries are swept out whenever a scene is unloaded. Main thread only; other threads reach the
// bus through Loom.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "events/event_types.h"

namespace tavorix {

// A caller's mistake on the bus: RemoveCallback for an event without a list, a null owner or
// handler.
class EventBusError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A handler added or removed entries of the very list that was being posted. The post stops at
// once (the change itself stays made); what() names the event.
class ListenerListModifiedError : public EventBusError {
public:
    using EventBusError::EventBusError;
};

namespace detail {
template <class E>
std::string EventLabel(E e) {
    if constexpr (requires { EventName(e); })
        return EventName(e);
    else
        return std::string(typeid(E).name()) + "(" +
               std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<E>>(e))) +
               ")";
}
}  // namespace detail

template <class E, class... P>
class EventManager {
    static_assert(std::is_enum_v<E>, "events are enumeration values");
    static_assert(sizeof...(P) <= 1, "a bus carries no payload or exactly one");

public:
    // (sender) or (sender, payload); the payload is copied into each call.
    using Action = std::function<void(engine::Component* sender, P... param)>;

    struct ListenerInfo {
        engine::Ref<engine::Component> owner;
        Action action;
    };

    // The process-wide bus of this shape, created on first use.
    static EventManager& Instance() {
        // Never destroyed: objects torn down at exit may still unsubscribe or post.
        static EventManager* m_instance = new EventManager();
        return *m_instance;
    }

    // Appends (owner, callback) to the event's list. No duplicate test: every entry is called.
    void AddListener(E eventName, engine::Component* owner, Action callback) {
        if (!owner)
            throw EventBusError("AddListener(" + detail::EventLabel(eventName) +
                                "): owner is null");
        if (!callback)
            throw EventBusError("AddListener(" + detail::EventLabel(eventName) +
                                "): handler is empty");
        auto& slot = listeners[eventName];
        if (!slot) slot = std::make_shared<List>();
        slot->Edit().push_back(
            ListenerInfo{engine::Ref<engine::Component>(owner), std::move(callback)});
    }

    // Every entry of owner, from every event list of this bus.
    void RemoveListener(engine::Component* owner) {
        for (auto& [e, list] : listeners)
            list->RemoveIf([&](auto& l) { return l.owner.Is(owner); });
    }

    // The entries of owner from one event's list; the event must have a list on this bus.
    void RemoveCallback(E eventName, engine::Component* owner) {
        auto it = listeners.find(eventName);
        if (it == listeners.end())
            throw EventBusError("RemoveCallback(" + detail::EventLabel(eventName) +
                                "): the event has no listener list on this bus");
        it->second->RemoveIf([&](auto& l) { return l.owner.Is(owner); });
    }

    // Calls, in subscription order, every entry of the event whose owner still exists. A handler
    // may post (posts nest); a handler's exception stops the walk and reaches the caller.
    void PostNotification(E eventName, engine::Component* sender, P... param) {
        auto it = listeners.find(eventName);
        if (it == listeners.end()) return;
        // Hold the list and its current entries: whatever a handler does to the table, the walk
        // never touches freed memory, and the version tells whether this list was changed.
        std::shared_ptr<List> list = it->second;
        std::shared_ptr<const std::vector<ListenerInfo>> entries = list->entries;
        const uint64_t version = list->version;
        for (const ListenerInfo& entry : *entries) {
            if (!entry.owner.Alive()) continue;
            entry.action(sender, param...);
            if (list->version != version)
                throw ListenerListModifiedError("EventManager: the listener list of " +
                                                detail::EventLabel(eventName) +
                                                " was changed by one of its handlers during a "
                                                "post of it; the post was stopped");
        }
    }

    // Drops entries whose owner is gone, and events whose list is then empty. Runs by itself on
    // every scene unload.
    void RemoveRedundancies() {
        for (auto it = listeners.begin(); it != listeners.end();) {
            it->second->RemoveIf([](auto& l) { return !l.owner.Alive(); });
            if (it->second->entries->empty())
                it = listeners.erase(it);
            else
                ++it;
        }
    }

    // Inspection (tests, diagnostics): whether the event has a list, and its entries counting
    // those whose owner is gone but not yet swept.
    bool HasList(E eventName) const { return listeners.count(eventName) != 0; }
    size_t ListenerCount(E eventName) const {
        auto it = listeners.find(eventName);
        return it == listeners.end() ? 0 : it->second->entries->size();
    }

private:
    EventManager() {
        engine::SceneManager::AddSceneUnloadedListener(
            [this](const std::string&) { RemoveRedundancies(); });
    }

    // One event's entries. A post holds a reference to the entries it walks; a change made
    // meanwhile copies them first (the walk keeps its own) and bumps the version.
    struct List {
        std::shared_ptr<std::vector<ListenerInfo>> entries =
            std::make_shared<std::vector<ListenerInfo>>();
        uint64_t version = 0;

        std::vector<ListenerInfo>& Edit() {
            if (entries.use_count() > 1)
                entries = std::make_shared<std::vector<ListenerInfo>>(*entries);
            ++version;
            return *entries;
        }
        template <class Pred>
        void RemoveIf(Pred pred) {
            bool any = false;
            for (auto& l : *entries)
                if (pred(l)) {
                    any = true;
                    break;
                }
            if (any) std::erase_if(Edit(), pred);
        }
    };

    std::map<E, std::shared_ptr<List>> listeners;
};

// The buses of the event table, by payload.
using GameSceneBus = EventManager<GameSceneEvent>;            // Death, Restart, OverGame, ...
using GameSceneBoolBus = EventManager<GameSceneEvent, bool>;  // GameStart, Resurrect (revived)
template <class Tile>
using NoteTriggerBus = EventManager<GameSceneEvent, Tile>;    // NoteTrigger (the tile landed on)
using MainSceneBus = EventManager<MainSceneEvent>;            // RefreshCoinLife, ReScene, ...
using MainSceneBoolBus = EventManager<MainSceneEvent, bool>;  // PayBgm, OverShowBottom
template <class Song, class Clip>
using GamePlayBus = EventManager<MainSceneEvent, GamePlayPayload<Song, Clip>>;
template <class Song>
using FavoriteBus = EventManager<DataEvent, FavoritePayload<Song>>;

}  // namespace tavorix
