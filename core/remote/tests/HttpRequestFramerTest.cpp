/*
 * Feeds raw octets to HttpRequestFramer and checks where it decides a request ends and how it caps
 * its buffer. Feeding in pieces of 1, of 3 and of the whole input must give the same result, so
 * the framer's state has to carry across appends. nextReadSize tells the caller how much to read
 * next and append reports how many octets it kept. Once finished or too large, the framer takes
 * nothing more.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/remote/HttpRequestFramer.h"

namespace jexo::core {
namespace {

// Stops feeding as soon as the framer is finished, so octets past the request's end are never
// offered to it.
HttpRequestFramer framedInPieces(const std::string& octets, std::size_t piece) {
    HttpRequestFramer framer;
    for (std::size_t at = 0; at < octets.size() && !framer.finished(); at += piece) {
        framer.append(std::string_view(octets).substr(at, piece));
    }
    return framer;
}

TEST(HttpRequestFramerTest, StopsWhereTheRequestEnds) {
    struct Case {
        const char* name;
        std::string octets;
        bool finished;
        std::string request;
    };
    const std::string get = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string post = "POST /api/queue HTTP/1.1\r\nContent-Length: 4\r\n\r\n";
    // Without Content-Length the request ends at the blank line and a second request is cut off.
    // With Content-Length 4, the body is the two escaped bytes plus "ab", four octets in all, and
    // the trailing GET is dropped. A refused length ends the request at the blank line and leaves
    // its body unread.
    const Case cases[] = {
        {"no blank line yet", "GET /health HTTP/1.1\r\n", false, "GET /health HTTP/1.1\r\n"},
        {"complete without length; a second request is dropped", get + get, true, get},
        {"body counted in octets",
         post + "\xC3\xA9"
                "ab"
                "GET",
         true,
         post + "\xC3\xA9"
                "ab"},
        {"body still arriving", post + "ab", false, post + "ab"},
        {"refused length stops at the blank line",
         "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\nbody", true,
         "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
        {"blank line only", "\r\n\r\n", true, "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A piece size equal to the input's size feeds everything in one append.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.octets.size()}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const HttpRequestFramer framer = framedInPieces(c.octets, piece);
            EXPECT_EQ(framer.finished(), c.finished);
            EXPECT_EQ(framer.request(), c.request);
        }
    }
}

TEST(HttpRequestFramerTest, CapsTheBufferAtTheLargestRequest) {
    const std::string header = "POST /api/queue HTTP/1.1\r\nContent-Length: 131072\r\n\r\n";
    HttpRequestFramer framer;
    // The header announces a 131072-octet body, which together with the header is more than the
    // framer keeps.
    std::size_t taken = framer.append(header);
    while (!framer.finished()) {
        EXPECT_LE(framer.nextReadSize(), kRemoteReadChunkBytes);
        // Each append offers seven octets more than were asked for, so the count that append
        // returns is the only measure of what was kept.
        taken += framer.append(std::string(framer.nextReadSize() + 7, 'x'));
    }
    // Exactly kMaxRemoteRequestUnits octets are kept, and the request is marked too large instead
    // of being cut silently.
    EXPECT_EQ(framer.request().size(), kMaxRemoteRequestUnits);
    EXPECT_EQ(taken, kMaxRemoteRequestUnits);
    EXPECT_TRUE(framer.tooLarge());
    // Once too large, the framer asks for nothing and accepts nothing.
    EXPECT_EQ(framer.nextReadSize(), 0u);
    EXPECT_EQ(framer.append("more"), 0u);

    HttpRequestFramer noBlankLine;
    // Ten octets past the cap with no blank line also finish the framer, so a caller never waits
    // forever for the end of the headers.
    noBlankLine.append(std::string(kMaxRemoteRequestUnits + 10, 'a'));
    EXPECT_TRUE(noBlankLine.finished());
    EXPECT_TRUE(noBlankLine.tooLarge());
    EXPECT_FALSE(noBlankLine.hasBlankLine());
}

TEST(HttpRequestFramerTest, RequestOneOctetShortOfTheCapIsAccepted) {
    const std::string start = "POST /api/queue HTTP/1.1\r\nContent-Length: ";
    for (const std::size_t total :
         {std::size_t{kMaxRemoteRequestUnits} - 1, std::size_t{kMaxRemoteRequestUnits}}) {
        SCOPED_TRACE(total);
        // Content-Length is six digits for every body this size.
        const std::size_t bodySize = total - start.size() - 6 - 4;
        // bodySize is total minus the 42 octets of start, the six digits and the four-octet blank
        // line, so the assembled request is exactly total octets long.
        const std::string octets =
            start + std::to_string(bodySize) + "\r\n\r\n" + std::string(bodySize, 'b');
        ASSERT_EQ(octets.size(), total);
        // Reads in pieces of the server's own chunk size.
        const HttpRequestFramer framer = framedInPieces(octets, kRemoteReadChunkBytes);
        EXPECT_TRUE(framer.finished());
        EXPECT_EQ(framer.body().size(), bodySize);
        // Only the request that reaches the cap exactly is too large; one octet less is accepted
        // with its full body.
        EXPECT_EQ(framer.tooLarge(), total == kMaxRemoteRequestUnits);
    }
}

}  // namespace
}  // namespace jexo::core
