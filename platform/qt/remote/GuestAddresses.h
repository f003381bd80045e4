#pragma once

// The address a host gives the guests for the remote page: "http://" and an IPv4 address of the
// machine, the port and "/". Loopback addresses reach only the machine itself, and IPv6 ones are
// too long to read out in a room, so neither is offered.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

namespace jexo::desktop {

// The IPv4 addresses of the interfaces in `interfaces` (a list as getifaddrs gives it) that are
// up and not loopback, in the list's order, each once.
std::vector<std::string> guestIpv4Addresses(const ifaddrs* interfaces);
// The same for the machine's interfaces now; empty when the system cannot list them.
std::vector<std::string> machineGuestIpv4Addresses();
// One "http://ADDRESS:PORT/" per address, in order.
std::vector<QString> guestPageAddresses(const std::vector<std::string>& addresses,
                                        std::uint16_t port);

}  // namespace jexo::desktop
