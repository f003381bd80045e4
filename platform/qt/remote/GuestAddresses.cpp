#include "platform/qt/remote/GuestAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace jexo::desktop {

std::vector<std::string> guestIpv4Addresses(const ifaddrs* interfaces) {
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        if (address == nullptr || address->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const in_addr ipv4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        // 127.0.0.0/8 on an interface not marked loopback still reaches only this machine.
        if ((ntohl(ipv4.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &ipv4, text, sizeof text) == nullptr) continue;
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.emplace_back(text);
        }
    }
    return addresses;
}

std::vector<std::string> machineGuestIpv4Addresses() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return {};
    std::vector<std::string> addresses = guestIpv4Addresses(interfaces);
    freeifaddrs(interfaces);
    return addresses;
}

std::vector<QString> guestPageAddresses(const std::vector<std::string>& addresses,
                                        std::uint16_t port) {
    std::vector<QString> pages;
    pages.reserve(addresses.size());
    for (const std::string& address : addresses) {
        pages.push_back(QStringLiteral("http://") + QString::fromStdString(address) +
                        QLatin1Char(':') + QString::number(port) + QLatin1Char('/'));
    }
    return pages;
}

}  // namespace jexo::desktop
