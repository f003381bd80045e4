/*
 * Parses the server's HTTP requests and builds its replies, all as free functions over string
 * views. readContentLength and headerValue share one line walker that skips the request line and
 * stops as soon as its callback returns true, so each lookup sees at most one matching line.
 * parseRequestLine splits off the query, and queryParameter picks one item from it and hands that
 * to percentDecode, which repairs each run of bytes with toValidUtf8. buildHttpResponse takes its
 * status text from reasonPhrase and sets Content-Length from the body's size.
 */
#include "core/remote/HttpMessage.h"

#include "core/base/Text.h"

namespace jexo::core {
namespace {

// Calls `visit(name, value)` for each header line after the request line that
// holds a ":", with the name lowered and the value untrimmed, until it returns
// true.
template <typename Visit>
void visitHeaderLines(std::string_view headerBlock, Visit visit) {
    bool requestLine = true;
    std::size_t start = 0;
    // Using <= lets the text after the last "\n" be visited as a line; then start becomes size + 1
    // and the loop ends. For "GET\nA:1" the passes see "GET" (start 4) and then "A:1" (start 8).
    while (start <= headerBlock.size()) {
        std::size_t end = headerBlock.find('\n', start);
        if (end == std::string_view::npos) end = headerBlock.size();
        std::string_view line = headerBlock.substr(start, end - start);
        start = end + 1;
        // Only one trailing CR is removed, so CRLF and bare LF line ends give the same line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (requestLine) {
            requestLine = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The value begins right after the first colon, so "Host: a:b" passes " a:b" with its
        // later colon kept; callers trim it.
        if (visit(asciiLowercase(line.substr(0, colon)), line.substr(colon + 1))) return;
    }
}

// The -1 for a non-hexadecimal character is what makes percentDecode keep a "%" literally.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ContentLengthState readContentLength(std::string_view headerBlock) {
    ContentLengthState state;
    visitHeaderLines(headerBlock, [&](const std::string& name, std::string_view rawValue) {
        if (name != "content-length") return false;
        const std::string value = trimAsciiWhitespace(rawValue);
        std::uint32_t number = 0;
        // An empty trimmed value is refused rather than read as 0.
        bool valid = !value.empty();
        for (const char c : value) {
            if (c < '0' || c > '9') {
                valid = false;
                break;
            }
            // Checked after every digit, so no run of digits can overflow.
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
            // Before each multiply the number is at most 131072, so number * 10 + 9 fits in 32
            // bits. "131073" fails at its last digit, while "000131072" passes.
            if (number > kMaxRemoteRequestUnits) {
                valid = false;
                break;
            }
        }
        if (valid) {
            state.contentLength = number;
            state.hasContentLength = true;
        } else {
            state.invalidLength = true;
        }
        return true;
    });
    return state;
}

std::optional<std::string> headerValue(std::string_view headerBlock, std::string_view lowerName) {
    std::optional<std::string> found;
    visitHeaderLines(headerBlock, [&](const std::string& name, std::string_view value) {
        if (name != lowerName) return false;
        found = trimAsciiWhitespace(value);
        return true;
    });
    return found;
}

HttpRequestLine parseRequestLine(std::string_view request) {
    std::string_view line = request.substr(0, request.find("\r\n"));
    const auto nextWord = [&line]() {
        std::size_t begin = 0;
        while (begin < line.size() && isAsciiWhitespace(line[begin])) ++begin;
        std::size_t end = begin;
        while (end < line.size() && !isAsciiWhitespace(line[end])) ++end;
        const std::string_view word = line.substr(begin, end - begin);
        // Dropping everything up to the word's end makes the next call skip the whitespace that
        // follows and return the next word.
        line.remove_prefix(end);
        return std::string(word);
    };
    HttpRequestLine parsed;
    parsed.method = nextWord();
    parsed.target = nextWord();
    const std::size_t question = parsed.target.find('?');
    // Without a "?", find gives npos and the whole target becomes the path, leaving the query
    // empty; "/jobs?id=3" gives path "/jobs" and query "id=3".
    parsed.path = parsed.target.substr(0, question);
    if (question != std::string::npos) parsed.query = parsed.target.substr(question + 1);
    return parsed;
}

std::string queryParameter(std::string_view query, std::string_view key) {
    std::size_t start = 0;
    // An empty query still yields one empty item, and the empty check below skips it.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view item = query.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = item.find('=');
        // With no "=", the whole item is its name, so key "a" matches item "a". The empty check
        // keeps an empty key from matching the empty item between "&&".
        if (item.substr(0, equals) != key || item.empty()) continue;
        return equals == std::string_view::npos ? std::string()
                                                : percentDecode(item.substr(equals + 1));
    }
    return {};
}

std::string percentDecode(std::string_view text) {
    // Escaped octets and literal text are checked as separate runs, so an
    // escape can never complete a literal sequence or the other way round.
    std::string out;
    out.reserve(text.size());
    std::string run;
    bool runIsEscaped = false;
    // A run goes through toValidUtf8 only when its kind changes, so consecutive escapes such as
    // "%C3%A9" are checked together as one octet sequence.
    const auto switchRun = [&](bool escaped) {
        if (escaped == runIsEscaped) return;
        out += toValidUtf8(run);
        run.clear();
        runIsEscaped = escaped;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The bound i + 2 < size requires both digits to be present; a trailing "%4" falls through
        // and is kept as literal text.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            switchRun(true);
            run += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            switchRun(false);
            // Only a literal "+" becomes a space; "%2B" decodes to "+".
            run += c == '+' ? ' ' : c;
        }
    }
    // The final run is flushed here because no change of kind follows it; empty input flushes an
    // empty run.
    out += toValidUtf8(run);
    return out;
}

std::string_view reasonPhrase(std::uint32_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

std::string buildHttpResponse(std::uint32_t status, std::string_view contentType,
                              std::string_view body) {
    std::string reply;
    reply.reserve(body.size() + 128);
    reply += "HTTP/1.1 ";
    // The number is written as given even when the phrase falls back, so 500 gives "HTTP/1.1 500
    // Error".
    reply += std::to_string(status);
    reply += ' ';
    reply += reasonPhrase(status);
    reply += "\r\nContent-Type: ";
    reply += contentType;
    reply += "; charset=utf-8\r\nContent-Length: ";
    reply += std::to_string(body.size());
    reply += "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

std::string buildJsonResponse(std::uint32_t status, std::string_view body) {
    return buildHttpResponse(status, "application/json", body);
}

}  // namespace jexo::core
