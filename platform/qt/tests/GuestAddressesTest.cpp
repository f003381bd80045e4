// The address a host gives the guests: the machine's IPv4 addresses that others can reach, as
// pages on the server's port.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

#include "platform/qt/remote/GuestAddresses.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

// A list of interfaces as getifaddrs gives it, made of the entries added.
class Interfaces {
  public:
    Interfaces& ipv4(const char* name, const char* address, unsigned flags) {
        sockaddr_in& in = ipv4_.emplace_back();
        in.sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, address, &in.sin_addr), 1) << address;
        return add(name, reinterpret_cast<sockaddr*>(&in), flags);
    }
    Interfaces& ipv6(const char* name, const char* address, unsigned flags) {
        sockaddr_in6& in = ipv6_.emplace_back();
        in.sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, address, &in.sin6_addr), 1) << address;
        return add(name, reinterpret_cast<sockaddr*>(&in), flags);
    }
    // An interface with no address at all, as a link without one is listed.
    Interfaces& bare(const char* name, unsigned flags) { return add(name, nullptr, flags); }
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front(); }

  private:
    Interfaces& add(const char* name, sockaddr* address, unsigned flags) {
        ifaddrs& entry = entries_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = address;
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
        return *this;
    }
    // Deques keep their elements where they are as they grow.
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> ipv4_;
    std::deque<sockaddr_in6> ipv6_;
};

TEST(GuestAddressesTest, OnlyAddressesOthersCanReachAreOffered) {
    Interfaces interfaces;
    interfaces.ipv4("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK)
        .bare("eth0", IFF_UP)
        .ipv4("eth0", "192.168.1.20", IFF_UP)
        .ipv6("eth0", "fe80::1", IFF_UP)
        .ipv4("wlan0", "10.0.0.7", 0)
        .ipv4("eth0:1", "192.168.1.20", IFF_UP)
        .ipv4("odd", "127.0.1.1", IFF_UP)
        .ipv4("docker0", "172.17.0.1", IFF_UP);
    EXPECT_EQ(guestIpv4Addresses(interfaces.list()),
              (std::vector<std::string>{"192.168.1.20", "172.17.0.1"}));
    EXPECT_TRUE(guestIpv4Addresses(nullptr).empty());

    EXPECT_EQ(guestPageAddresses({"192.168.1.20", "172.17.0.1"}, 8090),
              (std::vector<QString>{QStringLiteral("http://192.168.1.20:8090/"),
                                    QStringLiteral("http://172.17.0.1:8090/")}));
}

}  // namespace
}  // namespace jexo::desktop
