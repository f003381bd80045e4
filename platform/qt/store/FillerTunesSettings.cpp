/*
 * Keeps the filler tunes' settings as seven durable strings: every playlist flattened into one
 * text split by two control characters, the current playlist again as lines, and the mode,
 * shuffle, index and volume as plain texts. Loading reads each key, leaves a field alone when its
 * key is missing, and repairs what it finds so that the current name is a key of the map and the
 * index points into its tracks. Saving first copies the working tracks into the map, then hands
 * all seven keys to the background writer; only after that write succeeds are the four text keys
 * compared with the local settings and the changed ones mirrored there.
 */
#include "platform/qt/store/FillerTunesSettings.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {
namespace {

// The record and unit separators are kept out of names and storable paths, so splitting the stored
// text on them gives back the same parts.
constexpr QChar kRecordSeparator(0x1E);
constexpr QChar kUnitSeparator(0x1F);
constexpr QChar kLineFeed(0x0A);

const QString kNameKey = QStringLiteral("fillerPlaylistName");
const QString kPlaylistsKey = QStringLiteral("fillerPlaylists");
const QString kPlaylistKey = QStringLiteral("fillerPlaylist");
const QString kModeKey = QStringLiteral("fillerMode");
const QString kShuffleKey = QStringLiteral("fillerShuffle");
const QString kIndexKey = QStringLiteral("fillerCurrentIndex");
const QString kVolumeKey = QStringLiteral("fillerVolume");

bool isNameSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Trims only these four characters, not every kind of Unicode white space.
QString trimNameSpace(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNameSpace(text[begin])) ++begin;
    while (end > begin && isNameSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// The playlist's tracks without empty paths and without repeats.
QStringList distinctTracks(const QStringList& parts) {
    QStringList tracks;
    for (const QString& part : parts) {
        // Keeps the first position of each path: ["a", "", "b", "a"] gives ["a", "b"].
        if (!part.isEmpty() && !tracks.contains(part)) tracks.append(part);
    }
    return tracks;
}

}  // namespace

// Compares code unit values one by one, and a proper prefix comes first: "Ab" before "Abc", "Z"
// (0x5A) before "a" (0x61).
bool Utf16Order::operator()(const QString& left, const QString& right) const {
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend(),
                                        [](QChar a, QChar b) { return a.unicode() < b.unicode(); });
}

QString defaultFillerPlaylistName() { return QStringLiteral("Default"); }

QString normalizeFillerPlaylistName(const QString& name) {
    QString kept = name;
    // A separator inside a name would split it when the playlists are read
    // back.
    kept.remove(kRecordSeparator);
    kept.remove(kUnitSeparator);
    kept = trimNameSpace(kept);
    if (kept.size() > kFillerPlaylistNameMaxUnits) {
        qsizetype cut = kFillerPlaylistNameMaxUnits;
        // When unit 80 is a high surrogate, its low half would be cut off, so the pair is dropped
        // and 79 units are kept.
        if (kept[cut - 1].isHighSurrogate()) --cut;
        // The cut may bare a space that the next normalisation would trim,
        // turning the name into another key.
        kept = trimNameSpace(kept.left(cut));
    }
    return kept.isEmpty() ? defaultFillerPlaylistName() : kept;
}

QString normalizeFillerMode(const QString& mode) {
    QString lower = mode;
    for (QChar& unit : lower) unit = unit.toLower();
    // The comparison runs after lower-casing, so "Between Singers" also gives "between".
    if (lower == u"between singers" || lower == u"between") return QStringLiteral("between");
    if (lower == u"continuous") return QStringLiteral("continuous");
    if (lower == u"manual") return QStringLiteral("manual");
    return QStringLiteral("off");
}

QString serializeFillerPlaylists(const FillerPlaylists& playlists) {
    QString text;
    bool first = true;
    for (const auto& [name, tracks] : playlists) {
        // Playlists A with tracks x and y, and B with none, give "A", U+001F, "x", U+001F, "y",
        // U+001E, "B"; a playlist without tracks is only its name.
        if (!first) text += kRecordSeparator;
        first = false;
        text += name;
        for (const QString& track : tracks) {
            text += kUnitSeparator;
            text += track;
        }
    }
    return text;
}

FillerPlaylists parseFillerPlaylists(const QString& text) {
    FillerPlaylists playlists;
    // Split keeps at least one part for a non-empty record, so takeFirst always has a name;
    // operator[] lets a later record of the same name replace an earlier one.
    for (const QString& record : text.split(kRecordSeparator, Qt::SkipEmptyParts)) {
        QStringList parts = record.split(kUnitSeparator);
        const QString name = normalizeFillerPlaylistName(parts.takeFirst());
        playlists[name] = distinctTracks(parts);
    }
    // Keeps the map non-empty, so the fallback to begin() in loadFillerTunesSettings has an entry.
    if (playlists.empty()) playlists.emplace(defaultFillerPlaylistName(), QStringList());
    return playlists;
}

bool isStorableFillerTrackPath(const QString& path) {
    return !path.isEmpty() && !path.contains(kRecordSeparator) && !path.contains(kUnitSeparator) &&
           !path.contains(kLineFeed);
}

QString fillerVolumeText(double volume) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, volume, std::chars_format::fixed, 6);
    // On a conversion error the default volume's text is stored instead.
    if (result.ec != std::errc()) return QStringLiteral("0.450000");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

void syncCurrentFillerPlaylist(FillerTunesState& state) {
    state.playlistName = normalizeFillerPlaylistName(state.playlistName);
    state.playlists[state.playlistName] = state.currentTracks;
}

void loadFillerTunesSettings(FillerTunesState& state) {
    QString name;
    QString playlistsText;
    QString singlePlaylist;
    QString mode;
    // The Bool, Int and Double readers leave their field unchanged when the text is no value.
    const bool hasName = readDurableString(kNameKey, name);
    const bool hasPlaylists = readDurableString(kPlaylistsKey, playlistsText);
    readDurableString(kPlaylistKey, singlePlaylist);
    readDurableString(kModeKey, mode);
    readDurableBool(kShuffleKey, state.shuffle);
    readDurableInt(kIndexKey, state.currentIndex);
    // Reads into a copy, so a failed read keeps state.volume; a stored 1.7 becomes 1.0.
    if (double volume = state.volume; readDurableDouble(kVolumeKey, volume)) {
        state.volume = std::clamp(volume, 0.0, 1.0);
    }

    // A missing or empty mode normalises the mode already held.
    state.mode = normalizeFillerMode(mode.isEmpty() ? state.mode : mode);
    if (hasName) state.playlistName = normalizeFillerPlaylistName(name);
    if (hasPlaylists) state.playlists = parseFillerPlaylists(playlistsText);

    const auto current = state.playlists.find(state.playlistName);
    // The older key fills only a current playlist that is missing or empty; its lines are split on
    // line feeds, empty lines skipped, and repeated paths are kept.
    if (!singlePlaylist.isEmpty() &&
        (current == state.playlists.end() || current->second.isEmpty())) {
        state.playlists[state.playlistName] = singlePlaylist.split(kLineFeed, Qt::SkipEmptyParts);
    }
    if (!state.playlists.contains(state.playlistName)) {
        state.playlistName = state.playlists.begin()->first;
    }
    state.currentTracks = state.playlists[state.playlistName];
    // With 3 tracks an index of 7 becomes 2; with no tracks the upper bound is still 0.
    const std::int32_t last =
        std::max<std::int32_t>(static_cast<std::int32_t>(state.currentTracks.size()) - 1, 0);
    state.currentIndex = std::clamp(state.currentIndex, 0, last);
}

void saveFillerTunesSettings(FillerTunesState& state, UiDispatcher* dispatcher,
                             std::function<void(bool)> stored) {
    // Must run first, so the serialized map holds any edits made to currentTracks.
    syncCurrentFillerPlaylist(state);
    const QString playlistsText = serializeFillerPlaylists(state.playlists);
    const QString singlePlaylist = state.currentTracks.join(kLineFeed);
    const DurableStringMap strings = {
        {kNameKey, state.playlistName},
        {kPlaylistsKey, playlistsText},
        {kPlaylistKey, singlePlaylist},
        {kModeKey, state.mode},
        {kShuffleKey, state.shuffle ? QStringLiteral("true") : QStringLiteral("false")},
        {kIndexKey, QString::number(state.currentIndex)},
        {kVolumeKey, fillerVolumeText(std::clamp(state.volume, 0.0, 1.0))},
    };
    const std::map<QString, LocalSettingValue> texts = {
        {kNameKey, state.playlistName},
        {kPlaylistsKey, playlistsText},
        {kPlaylistKey, singlePlaylist},
        {kModeKey, state.mode},
    };
    storeDurableStringsInBackground(
        strings, dispatcher, [texts, stored = std::move(stored)](bool written) {
            if (written) {
                const LocalSettings local;
                // Every filler change would otherwise rewrite the file
                // for texts it holds already.
                std::map<QString, LocalSettingValue> changed;
                for (const auto& [key, text] : texts) {
                    // Only keys whose local text differs are handed over, with no dispatcher and
                    // no callback, so nothing reports the mirror's outcome.
                    if (local.lookup(key) != text) changed.emplace(key, text);
                }
                if (!changed.empty()) storeLocalSettingsInBackground(changed, nullptr, {});
            }
            if (stored) stored(written);
        });
}

}  // namespace jexo::desktop
