#pragma once

// Reading a resource named by a web address (http:// or https://) whole, over libavformat's
// network protocols (loaded at run time, as for the durations). Blocking: for a background
// thread.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace jexo::desktop {

enum class WebFetchOutcome {
    Read,
    // Not an http:// or https:// address.
    NotWebAddress,
    // libavformat, or its network protocols, could not be loaded.
    Unavailable,
    // No answer with the resource: no connection, an error status, a refused redirect, an
    // https:// server whose certificate is not trusted or names another host.
    Unreachable,
    TooLarge,
    TimedOut,
    Cancelled,
};

struct WebFetch {
    WebFetchOutcome outcome = WebFetchOutcome::Unreachable;
    // The resource, when it was read.
    QByteArray bytes;
};

struct WebFetchLimits {
    // A resource of more bytes than this is not read.
    std::int64_t maxBytes = 32 * 1024 * 1024;
    // From the start of the fetch to its last byte; name resolution can take longer, as the
    // system resolver cannot be cut short.
    std::chrono::milliseconds timeout{20000};
    // The certificate authorities (a PEM file) an https:// server's certificate must be signed
    // by; the certificate must also name the address's host. The system's by default, as
    // Debian's ca-certificates keeps them.
    std::string caFile = "/etc/ssl/certs/ca-certificates.crt";
};

// Reads the resource at "url" whole, following redirects to http:// and https:// addresses
// only, and only from servers that pass the certificate check of https://. Stops as soon as
// "cancelled" becomes true. Never throws.
WebFetch fetchWebResource(const QString& url, const WebFetchLimits& limits,
                          const std::atomic<bool>& cancelled);

// True for a text that starts with "http://" or "https://" (letter case as written).
bool isWebAddress(const QString& text);

}  // namespace jexo::desktop
