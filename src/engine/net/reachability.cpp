/*
 * Answers from the first source that has an opinion: the override, then the environment variable,
 * then a scan of the system's interfaces. Nothing is cached, so each call sees the current state.
 * A mutex guards the override, the only state kept between calls.
 */
#include "engine/net/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace engine::net {
namespace {

std::mutex g_mutex;
// Empty means no override; a stored NotReachable still counts as one.
std::optional<NetworkReachability> g_override;

NetworkReachability FromSystem() {
    ifaddrs* list = nullptr;
    // A failed query is reported as no network.
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool attached = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs() may list an interface without an address; such an entry does not count as
        // attached.
        if (!a->ifa_addr) continue;
        unsigned flags = a->ifa_flags;
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
            attached = true;
            break;
        }
    }
    freeifaddrs(list);
    return attached ? NetworkReachability::ReachableViaLocalAreaNetwork
                    : NetworkReachability::NotReachable;
}

}  // namespace

NetworkReachability Reachability() {
    {
        std::lock_guard lock(g_mutex);
        if (g_override) return *g_override;
    }
    if (const char* env = std::getenv("TAVORIX_NETWORK")) {
        if (std::strcmp(env, "none") == 0) return NetworkReachability::NotReachable;
        if (std::strcmp(env, "wifi") == 0) return NetworkReachability::ReachableViaLocalAreaNetwork;
        if (std::strcmp(env, "carrier") == 0)
            return NetworkReachability::ReachableViaCarrierDataNetwork;
    }
    return FromSystem();
}

// Passing nullopt removes the override.
void SetReachabilityOverride(std::optional<NetworkReachability> value) {
    std::lock_guard lock(g_mutex);
    g_override = value;
}

}  // namespace engine::net
