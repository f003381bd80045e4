#pragma once

// The remote queue server's wire format: the Content-Length rules of a header
// block, the request line, query values, and the layout of every reply. All
// functions are pure and accept any bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jexo::core {

// The largest request the server reads, and the largest Content-Length value
// it accepts at all.
inline constexpr std::uint32_t kMaxRemoteRequestUnits = 131072;

// What the header rules found in a header block.
struct ContentLengthState {
    std::uint32_t contentLength = 0;
    bool hasContentLength = false;
    bool invalidLength = false;
};

// Applies the header rules to `headerBlock` (the request before its first
// blank line). The first line is the request line and is skipped; of the
// others only the first whose name, lowered, is exactly "content-length" counts
// (white space around the name is kept, so "Content-Length :" never matches).
// Its value, trimmed, must be one or more decimal digits whose number is at
// most kMaxRemoteRequestUnits; leading zeros are allowed. Anything else sets
// `invalidLength`. Later Content-Length lines are never examined.
ContentLengthState readContentLength(std::string_view headerBlock);

// The trimmed value of the first header line of `headerBlock` whose name,
// lowered, equals `lowerName`; nullopt when there is none. The request line
// is skipped.
std::optional<std::string> headerValue(std::string_view headerBlock, std::string_view lowerName);

// The request line split into its words and the target into path and query.
struct HttpRequestLine {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
};

// Reads the text before the first "\r\n" of `request` (all of it without
// one): method and target are its first two white-space separated words (empty
// when missing); the target splits at its first "?" into path and query. The
// path is never percent-decoded.
HttpRequestLine parseRequestLine(std::string_view request);

// The value of the first "&"-separated item of `query` whose name (the text
// before its first "=") equals `key` exactly, passed through percentDecode;
// empty when no item matches or the item has no "=".
std::string queryParameter(std::string_view query, std::string_view key);

// Decodes "+" as a space and "%" followed by two hexadecimal digits as one
// octet; every other byte, including a "%" without two hexadecimal digits, is
// kept. The result is always valid UTF-8: each malformed sequence, decoded or
// literal, becomes U+FFFD.
std::string percentDecode(std::string_view text);

// The reason phrase of the status line: "OK", "Bad Request", "Not Found",
// "Conflict", "Content Too Large", "Service Unavailable", and "Error" for any
// other status.
std::string_view reasonPhrase(std::uint32_t status);

// The complete reply: status line, Content-Type with "; charset=utf-8",
// Content-Length (the body's octets), "Connection: close", a blank line and
// the body. No other header is ever sent.
std::string buildHttpResponse(std::uint32_t status, std::string_view contentType,
                              std::string_view body);

// buildHttpResponse with the content type "application/json".
std::string buildJsonResponse(std::uint32_t status, std::string_view body);

}  // namespace jexo::core
