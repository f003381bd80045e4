/*
 * Table-driven checks of the HTTP helpers: reading Content-Length from a header block, splitting
 * the request line, picking one query parameter, percent-decoding, and laying out responses. Each
 * row runs under SCOPED_TRACE with its name or its input, so a failing row can be told from the
 * rest. The tables pin down edge cases that the server's routes rely on, such as which duplicate
 * header wins and how malformed escapes are replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/remote/HttpMessage.h"

namespace jexo::core {
namespace {

TEST(HttpMessageTest, ContentLengthRules) {
    struct Case {
        const char* name;
        std::string headers;
        ContentLengthState expected;
    };
    const std::string line = "POST /api/queue HTTP/1.1\r\nHost: x\r\n";
    // Only a header named Content-Length counts, in any letter case. Leading zeros and surrounding
    // tabs or spaces are allowed, while signs, letters, an empty value and inner spaces are
    // refused. 131072 is the largest value accepted. 4294967308 is 2^32 + 12, so a parser that
    // wrapped at 32 bits would wrongly read 12. The first occurrence wins even when a later one is
    // invalid. A bare LF ends a line, and the first line is always skipped as the request line.
    const Case cases[] = {
        {"plain", line + "Content-Length: 12", {12, true, false}},
        {"capitals", line + "CONTENT-LENGTH: 7", {7, true, false}},
        {"space before the colon is another name", line + "Content-Length : 7", {0, false, false}},
        {"zero", line + "Content-Length: 0", {0, true, false}},
        {"largest", line + "Content-Length: 131072", {131072, true, false}},
        {"one past the largest", line + "Content-Length: 131073", {0, false, true}},
        {"many digits never overflow", line + "Content-Length: 4294967308", {0, false, true}},
        {"leading zeros and outer white space",
         line + "Content-Length: \t0012 ",
         {12, true, false}},
        {"plus sign", line + "Content-Length: +5", {0, false, true}},
        {"minus sign", line + "Content-Length: -1", {0, false, true}},
        {"letters", line + "Content-Length: abc", {0, false, true}},
        {"empty", line + "Content-Length:", {0, false, true}},
        {"inner space", line + "Content-Length: 1 2", {0, false, true}},
        {"first line counts", line + "Content-Length: 3\r\ncontent-length: 9", {3, true, false}},
        {"second line never examined",
         line + "Content-Length: 3\r\nContent-Length: x",
         {3, true, false}},
        {"bare LF line ends", "POST / HTTP/1.1\nContent-Length: 4\nX: y", {4, true, false}},
        {"request line is skipped", "Content-Length: 5\r\nHost: x", {0, false, false}},
        {"no header", line, {0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentLengthState state = readContentLength(c.headers);
        EXPECT_EQ(state.contentLength, c.expected.contentLength);
        EXPECT_EQ(state.hasContentLength, c.expected.hasContentLength);
        EXPECT_EQ(state.invalidLength, c.expected.invalidLength);
    }
}

TEST(HttpMessageTest, RequestLineSplitsTargetAtFirstQuestionMark) {
    struct Case {
        std::string request;
        const char* method;
        const char* path;
        const char* query;
    };
    // The target splits at the first '?', so any later one stays in the query. Runs of spaces
    // separate the fields, the path is not percent-decoded, and a trailing '?' gives an empty
    // query. A line with no target, or no line at all, leaves the missing parts empty.
    const Case cases[] = {
        {"GET /api/search?q=a?b&limit=2 HTTP/1.1\r\n", "GET", "/api/search", "q=a?b&limit=2"},
        {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/health", ""},
        {"GET /? HTTP/1.1\r\n", "GET", "/", ""},
        {"GET  /%41  HTTP/1.1\r\n", "GET", "/%41", ""},
        {"GET\r\n", "GET", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const HttpRequestLine line = parseRequestLine(c.request);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.path, c.path);
        EXPECT_EQ(line.query, c.query);
    }
}

TEST(HttpMessageTest, QueryParameterTakesFirstExactMatch) {
    struct Case {
        const char* query;
        const char* key;
        const char* value;
    };
    // Keys match exactly and case-sensitively. A bare key counts as a match with an empty value,
    // so "q&q=abba" gives empty rather than abba. The value is split at its first '=' and then
    // decoded, with '+' as a space. Keys are compared undecoded, so x%71 never matches xq. An
    // absent value and an empty value both give the empty string.
    const Case cases[] = {
        {"a=1&q=abba&q=queen", "q", "abba"},
        {"q&q=abba", "q", ""},
        {"Q=abba", "q", ""},
        {"&&q=x", "q", "x"},
        {"q=a=b", "q", "a=b"},
        {"q=Beyonc%C3%A9+Live", "q", "Beyonc\xC3\xA9 Live"},
        {"x%71=1&q=2", "xq", ""},
        {"", "q", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(queryParameter(c.query, c.key), c.value);
    }
}

TEST(HttpMessageTest, PercentDecode) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
    };
    // The sequence the decoder writes in place of each malformed byte sequence.
    const std::string fffd = "\xEF\xBF\xBD";
    // '+' decodes to a space but %2B decodes to '+'. Escapes accept either hex case, and a '%' not
    // followed by two hex digits stays literal. In %C3%28 only the lead byte is replaced and '('
    // survives. An escaped lead byte never combines with a literal byte after it. An escaped NUL
    // stays in the result, hence std::string(1, '\0') rather than a literal.
    const Case cases[] = {
        {"plus", "a+b", "a b"},
        {"escaped plus", "%2B", "+"},
        {"two escapes one letter", "%C3%A9", "\xC3\xA9"},
        {"either case", "%c3%a9", "\xC3\xA9"},
        {"percent at the end", "50%", "50%"},
        {"percent with one character", "%4", "%4"},
        {"not hexadecimal", "%zz", "%zz"},
        {"malformed escapes", "%C3%28", fffd + "("},
        {"escape does not join literal text", "%C3\xA9", fffd + fffd},
        {"malformed literal byte", "a\xFF", "a" + fffd},
        {"escaped NUL kept", "%00", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentDecode(c.text), c.decoded);
    }
}

TEST(HttpMessageTest, StatusLinesAndLayout) {
    struct Case {
        std::uint32_t status;
        const char* statusLine;
    };
    // 403 and 500 both carry the reason phrase Error.
    const Case cases[] = {
        {200, "HTTP/1.1 200 OK\r\n"},       {400, "HTTP/1.1 400 Bad Request\r\n"},
        {403, "HTTP/1.1 403 Error\r\n"},    {404, "HTTP/1.1 404 Not Found\r\n"},
        {409, "HTTP/1.1 409 Conflict\r\n"}, {413, "HTTP/1.1 413 Content Too Large\r\n"},
        {500, "HTTP/1.1 500 Error\r\n"},    {503, "HTTP/1.1 503 Service Unavailable\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_TRUE(buildJsonResponse(c.status, "{}").starts_with(c.statusLine));
    }
    // Content-Length counts octets, 2 here for a two-octet body. The charset is appended to the
    // given type, and every response closes the connection.
    EXPECT_EQ(buildHttpResponse(200, "text/html", "\xC3\xA9"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n\xC3\xA9");
    // An empty body still gets Content-Length 0 and the blank line that ends the headers.
    EXPECT_EQ(buildJsonResponse(404, ""),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace jexo::core
