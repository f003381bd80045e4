#pragma once

// The filler tunes' state as one plain value, the text forms in which their
// playlists are stored, and reading and writing them in the settings file's
// durable strings (mirrored into the local settings). Nothing here plays a
// tune or touches a window. UI thread only; no function throws.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>

namespace jexo::desktop {

class UiDispatcher;

// Orders playlist names by their UTF-16 code units, as the stored form does.
struct Utf16Order {
    bool operator()(const QString& left, const QString& right) const;
};

// Playlist name to its tracks, in play order.
using FillerPlaylists = std::map<QString, QStringList, Utf16Order>;

inline constexpr int kFillerPlaylistNameMaxUnits = 80;
inline constexpr double kDefaultFillerVolume = 0.45;

// The playlist nobody named: the one a new or emptied state holds.
QString defaultFillerPlaylistName();

struct FillerTunesState {
    // Key of the playlist being played and edited; always normalised.
    QString playlistName = defaultFillerPlaylistName();
    // Working copy of that playlist's tracks; the map catches up on sync.
    QStringList currentTracks;
    FillerPlaylists playlists{{defaultFillerPlaylistName(), {}}};
    // "off", "manual", "between" or "continuous".
    QString mode = QStringLiteral("manual");
    std::int32_t currentIndex = 0;
    double volume = kDefaultFillerVolume;
    // Stored, shown and saved; no play order depends on it.
    bool shuffle = false;
    // A tune was started and has not ended, failed, been stopped or paused.
    bool playing = false;
};

// Without the record and unit separators; without leading and trailing
// space, tab, carriage return and line feed; at most 80 UTF-16 units, never
// ending inside a surrogate pair, and trimmed again after the cut so that
// normalising twice changes nothing. "Default" when nothing is left.
QString normalizeFillerPlaylistName(const QString& name);

// Lower-cased unit by unit: "between singers" and "between" give "between";
// "continuous" and "manual" stay; anything else gives "off".
QString normalizeFillerMode(const QString& mode);

// Each playlist in map order: its name, then U+001F and a path per track;
// playlists separated by U+001E.
QString serializeFillerPlaylists(const FillerPlaylists& playlists);

// The reverse of serializeFillerPlaylists: empty records and empty paths are
// skipped, names normalised, a path repeated within a playlist kept once, and
// a later record of the same name replaces an earlier one. Never empty: a
// text without playlists gives one "Default" playlist without tracks.
FillerPlaylists parseFillerPlaylists(const QString& text);

// False for a path that would break the stored forms: empty, or holding the
// record separator, the unit separator or a line feed.
bool isStorableFillerTrackPath(const QString& path);

// The volume as "%f" writes it in the C locale ("0.450000"), whatever the
// process locale.
QString fillerVolumeText(double volume);

// Stores the working copy of the current playlist in the map under its
// normalised name.
void syncCurrentFillerPlaylist(FillerTunesState& state);

// Puts the stored filler settings into `state`: keys that are missing leave
// their field alone; the volume is clamped to 0..1, the mode and name
// normalised, the older single-playlist key fills an empty current playlist,
// a name the map lacks gives way to the map's first, and the index is
// clamped to the current tracks.
void loadFillerTunesSettings(FillerTunesState& state);

// Syncs the current playlist, then hands the seven filler keys to the file
// writer as durable strings, written in one write of the settings file so
// that they change together or not at all; only after that write succeeded
// are the four text keys handed over to the local settings. `stored` gets
// whether the settings file was written, on the UI thread through
// `dispatcher`; without a dispatcher neither it nor the mirror runs.
void saveFillerTunesSettings(FillerTunesState& state, UiDispatcher* dispatcher,
                             std::function<void(bool)> stored = {});

}  // namespace jexo::desktop
