/*
 * Formats durations as clock text and songs as artist-title text, building durations in a
 * std::string with std::to_chars before turning them into a QString.
 */
#include "platform/qt/lists/SongTexts.h"

#include <charconv>

namespace jexo::desktop {
namespace {

void appendNumber(std::string& out, std::int64_t value, bool twoDigits) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // Pads a single digit with one leading zero: 5 becomes "05", while 42 stays "42".
    if (twoDigits && end - digits < 2) out += '0';
    out.append(digits, end);
}

}  // namespace

void appendDuration(std::string& out, std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = seconds / 3600;
    if (hours == 0) {
        appendNumber(out, seconds / 60, false);
    } else {
        appendNumber(out, hours, false);
        out += ':';
        // Minutes within the hour: 3725 seconds gives hours 1, then (3725 - 3600) / 60 = 2, and
        // 3725 % 60 = 5, so "1:02:05".
        appendNumber(out, (seconds - hours * 3600) / 60, true);
    }
    out += ':';
    appendNumber(out, seconds % 60, true);
}

QString formatDuration(std::int64_t seconds) {
    std::string text;
    appendDuration(text, seconds);
    // fromLatin1 is enough because the text holds only digits and colons.
    return QString::fromLatin1(text);
}

QString songArtistTitleText(const jexo::core::Song& song) {
    const QString artist = QString::fromUtf8(song.artist);
    const QString title = QString::fromUtf8(song.title);
    if (!artist.isEmpty() && !title.isEmpty()) return artist + QStringLiteral(" - ") + title;
    if (title.isEmpty()) return artist;
    return title;
}

}  // namespace jexo::desktop
