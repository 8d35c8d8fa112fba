#pragma once
// Whether the machine has a network attached (not whether any server answers):
//
//   switch (engine::net::Reachability()) {
//       case engine::net::NetworkReachability::NotReachable: ...
//       case engine::net::NetworkReachability::ReachableViaCarrierDataNetwork: ...
//       case engine::net::NetworkReachability::ReachableViaLocalAreaNetwork: ...
//   }
//
// A desktop has no carrier data: any interface other than loopback that is up and running
// counts as the local network. The environment variable TAVORIX_NETWORK ("none", "wifi",
// "carrier"; anything else or unset: ask the system) and SetReachabilityOverride() let tests and
// people trying the offline paths choose the answer; the override wins over the variable.
#include <optional>

namespace engine::net {

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};

NetworkReachability Reachability();
void SetReachabilityOverride(std::optional<NetworkReachability> value);

}  // namespace engine::net
