/*
 * Decides whether an HTTP request's headers show it came from a page served by this machine. The
 * Host header is split into a lowercased host and a port (80 when not written), and the host must
 * be an IP literal, "localhost" or this machine's name. A request a browser marks cross-site is
 * refused, and an Origin header, when present, must give the same host and port. The same
 * host-and-port split serves both headers; for an Origin, the scheme first sets the default port.
 */
#include "core/remote/RemoteRequestGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/base/Text.h"
#include "core/remote/HttpMessage.h"

namespace jexo::core {
namespace {

struct Authority {
    std::string host;
    unsigned port = 0;
};

bool isIpLiteral(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    // The size check keeps "[]" from counting as an IPv6 literal.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1;
    }
    return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// Splits "host[:port]" (the host possibly a bracketed IPv6 literal); the port
// defaults to `defaultPort`. Nullopt for an empty host or a port that is not
// 1 to 5 digits.
std::optional<Authority> parseAuthority(std::string_view text, unsigned defaultPort) {
    std::size_t hostEnd = text.size();
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        hostEnd = close + 1;
        // After the closing bracket only ":" may follow, so "[::1]x" is refused.
        if (hostEnd < text.size() && text[hostEnd] != ':') return std::nullopt;
    } else {
        // With no colon, find gives npos, which min turns into the whole text.
        hostEnd = std::min(text.find(':'), text.size());
    }
    Authority authority{asciiLowercase(text.substr(0, hostEnd)), defaultPort};
    if (authority.host.empty()) return std::nullopt;
    if (hostEnd == text.size()) return authority;
    const std::string_view port = text.substr(hostEnd + 1);
    // A trailing ":" with no digits is refused; five digits keep the value at most 99999, so the
    // sum cannot overflow.
    if (port.empty() || port.size() > 5) return std::nullopt;
    // An explicit port replaces the default.
    authority.port = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        authority.port = authority.port * 10 + static_cast<unsigned>(c - '0');
    }
    return authority;
}

std::optional<Authority> parseOrigin(std::string_view origin) {
    const std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = asciiLowercase(origin.substr(0, separator));
    unsigned defaultPort = 0;
    if (scheme == "http") {
        defaultPort = 80;
    } else if (scheme == "https") {
        defaultPort = 443;
    } else {
        return std::nullopt;
    }
    std::string_view rest = origin.substr(separator + 3);
    rest = rest.substr(0, rest.find('/'));
    return parseAuthority(rest, defaultPort);
}

bool namesThisMachine(const std::string& host, std::string_view hostName) {
    if (host == "localhost" || isIpLiteral(host)) return true;
    const std::string ownName = asciiLowercase(hostName);
    // The empty check stops a Host of bare ".local" from matching an unknown name.
    return !ownName.empty() && (host == ownName || host == ownName + ".local");
}

}  // namespace

bool isRequestFromOwnSite(std::string_view headerBlock, std::string_view hostName) {
    const std::optional<std::string> hostHeader = headerValue(headerBlock, "host");
    if (!hostHeader) return false;
    const std::optional<Authority> host = parseAuthority(*hostHeader, 80);
    if (!host || !namesThisMachine(host->host, hostName)) return false;
    // A browser says so itself when another site's page sent the request,
    // also where it sends no Origin (a form posted across sites).
    const std::optional<std::string> fetchSite = headerValue(headerBlock, "sec-fetch-site");
    if (fetchSite && asciiLowercase(*fetchSite) == "cross-site") return false;
    const std::optional<std::string> originHeader = headerValue(headerBlock, "origin");
    // Without an Origin, and not marked cross-site, the request is let through.
    if (!originHeader) return true;
    const std::optional<Authority> origin = parseOrigin(*originHeader);
    return origin && origin->host == host->host && origin->port == host->port;
}

}  // namespace jexo::core
