/*
 * Splits a media file stem into artist and title by trying rules in a fixed order and keeping the
 * first that yields both halves non-empty: spaced separators split on every occurrence, then " by
 * ", then a lone '_' or '-'. Multi-part splits pass through buildArtistTitle, which may drop a
 * leading code and joins the remaining parts back into the title.
 */
#include "core/media/ArtistTitle.h"

#include "core/base/Text.h"

namespace jexo::core {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isCodePunctuation(char c) { return c == '-' || c == '.' || c == '_'; }

// A catalogue or track code such as "01", "SC8125-01" or "1.2": short, made of
// letters, digits and '-', '.', '_', with a digit, and either punctuation or no
// letter at all (so "ABC123" stays an artist).
bool isLeadingCode(std::string_view part) {
    // The 18-byte cap keeps long words out; "01" and "1.2" qualify, "SC8125-01" qualifies through
    // its '-', and "ABC123" fails for having a letter without punctuation.
    if (part.empty() || part.size() > 18) return false;
    bool digit = false;
    bool letter = false;
    bool punctuation = false;
    for (char c : part) {
        if (isAsciiDigit(c)) {
            digit = true;
        } else if (isAsciiLetter(c)) {
            letter = true;
        } else if (isCodePunctuation(c)) {
            punctuation = true;
        } else {
            return false;
        }
    }
    return digit && (punctuation || !letter);
}

bool isPair(const ArtistTitle& result) { return !result.artist.empty() && !result.title.empty(); }

}  // namespace

std::vector<std::string> splitOnSeparator(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) break;
        parts.push_back(trimAsciiWhitespace(text.substr(start, found - start)));
        start = found + separator.size();
    }
    parts.push_back(trimAsciiWhitespace(text.substr(start)));
    return parts;
}

std::string joinParts(const std::vector<std::string>& parts, std::size_t first,
                      std::string_view separator) {
    std::string joined;
    for (std::size_t i = first; i < parts.size(); ++i) {
        // Empty parts are skipped, so a separator is never doubled where an occurrence stood at an
        // end or next to another.
        if (parts[i].empty()) continue;
        if (!joined.empty()) joined.append(separator);
        joined += parts[i];
    }
    return trimAsciiWhitespace(joined);
}

ArtistTitle buildArtistTitle(const std::vector<std::string>& parts, std::string_view separator) {
    if (parts.size() < 2) return {};
    // "SC8125-01 - Artist - Title" gives three parts and drops the code, leaving Artist and Title;
    // "01 - Title" has only two parts, so 01 stays the artist.
    const std::size_t artistIndex = parts.size() >= 3 && isLeadingCode(parts[0]) ? 1 : 0;
    ArtistTitle result{parts[artistIndex], joinParts(parts, artistIndex + 1, separator)};
    return isPair(result) ? result : ArtistTitle{};
}

ArtistTitle parseArtistTitle(std::string_view stem) {
    const std::string text = trimAsciiWhitespace(stem);
    if (text.empty()) return {};

    for (std::string_view separator : {" - ", " -- ", " / ", " | "}) {
        ArtistTitle result = buildArtistTitle(splitOnSeparator(text, separator), separator);
        if (isPair(result)) return result;
    }

    if (text.size() >= 4) {
        // The lowercased copy has the same length, so its index fits text as well: in "Song by
        // Band" the match is at 4, the title is bytes 0 to 3 and the artist starts at 8.
        const std::size_t by = asciiLowercase(text).find(" by ");
        if (by != std::string::npos) {
            ArtistTitle result{trimAsciiWhitespace(std::string_view(text).substr(by + 4)),
                               trimAsciiWhitespace(std::string_view(text).substr(0, by))};
            if (isPair(result)) return result;
        }
    }

    for (std::string_view separator : {"_", "-"}) {
        const std::vector<std::string> parts = splitOnSeparator(text, separator);
        // Only an exact two-way split counts, so "a_b_c" moves on; with just two parts no code is
        // ever dropped.
        if (parts.size() != 2) continue;
        ArtistTitle result = buildArtistTitle(parts, separator);
        if (isPair(result)) return result;
    }

    return {"", text};
}

}  // namespace jexo::core
