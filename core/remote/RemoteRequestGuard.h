#pragma once

// Keeps other web sites out of the remote queue's API: a page a guest opens
// elsewhere must not be able to reach the event through the guest's browser,
// neither across sites nor by rebinding a name of its own to this machine.

#include <string_view>

namespace jexo::core {

// True when the request's Host names this machine directly (an IPv4 or
// bracketed IPv6 literal, "localhost", `hostName`, or `hostName` + ".local",
// letter case ignored, with an optional decimal port) and its Origin, when it
// carries one, names the same host and port (80 for "http" and 443 for "https"
// when not written). A request a browser marks as sent from another site
// ("Sec-Fetch-Site: cross-site") is refused whether or not it carries an
// Origin, as is one without Host, or with a malformed Host or Origin.
bool isRequestFromOwnSite(std::string_view headerBlock, std::string_view hostName);

}  // namespace jexo::core
