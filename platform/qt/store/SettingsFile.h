#pragma once

// The settings file jexo.json: a version 1 JSON document with the sections
// "media", "application", "appearance", "playback", "search" and "remote",
// the durable strings, and any other root members, which every write keeps.
// Settings are read leniently and written strictly: a missing, mistyped or
// unacceptable member leaves that one setting alone when read; numbers are
// rounded (halves away from zero) and clamped; writers normalise first.
//
// A file that exists but is no readable version 1 document (a half-finished
// hand edit, a file over the cap, a newer version) is never replaced by a
// document built from nothing: every write then fails and leaves it as it is.
// No function here throws or shows anything. UI thread only.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Records.h"

namespace jexo::desktop {

// Largest settings file read and largest text written, both inclusive.
inline constexpr std::uint64_t kSettingsFileMaxBytes = 262144;
// Longest accepted media folder, in UTF-8 bytes.
inline constexpr std::size_t kMediaFolderMaxBytes = 131072;
inline constexpr std::int32_t kDefaultRemotePort = 8090;
// What a common filename word limit of 0 (no value) is written as.
inline constexpr std::uint64_t kDefaultCommonFilenameWords = 25000;

// The operator's preferences as one plain value. Skin maps a colour role to a
// colour text; commonFilenameWords 0 means no value.
struct ApplicationSettings {
    std::string mediaFolder;
    QString theme = QStringLiteral("system");
    QString accent = QStringLiteral("blue");
    QString skinPreset = QStringLiteral("default");
    QHash<QString, QString> skin;
    bool doubleClickRequiredForPlayStop = true;
    bool moveSingerToBottomWhenLive = false;
    bool proMode = true;
    bool backspaceDeletesQueueItem = false;
    std::int32_t fontSize = 14;
    QString commandLabels = QStringLiteral("both");
    bool diagnosticsEnabled = false;
    std::uint64_t commonFilenameWords = 0;
    double musicVolume = jexo::core::kDefaultMusicVolume;
    bool remoteServerEnabled = true;
    std::int32_t remotePort = kDefaultRemotePort;

    bool operator==(const ApplicationSettings&) const = default;
};

// The root of the settings file when it is a readable version 1 document
// (1 to kSettingsFileMaxBytes bytes, a JSON object, "version" the number 1).
std::optional<QJsonObject> readSettingsDocument();

// The document to change and write back, with "version" set to 1: the
// existing root with all its members, or an empty object when no file exists
// yet. Nothing when there is no settings path or a file stands there that is
// no readable document; the caller must then not write.
std::optional<QJsonObject> loadSettingsDocumentForUpdate();

// Replaces the settings file by `root`'s compact JSON text through the
// verified writer, creating its folder first. False, with the file unchanged,
// when there is no path, the folder cannot be made or is a link, the target is
// neither missing nor a regular file (or changes kind meanwhile), the text is
// over kSettingsFileMaxBytes, or the write fails.
bool writeSettingsDocument(const QJsonObject& root);

// The member as an object; an empty object when missing or of another type.
QJsonObject getNamedObjectOrEmpty(const QJsonObject& object, const QString& name);

// Overwrites each field whose member is present and acceptable; true when a
// version 1 document was read (false leaves the record untouched).
bool readSettingsFile(ApplicationSettings& settings);

// Replaces the six sections of the settings file by the normalised record,
// keeping every other root member. A remote "port" member that reads as the
// record's port is kept as written (a port out of range or written as text
// is the host's to correct, not the program's to rewrite). False, with the
// file unchanged, when the media folder is not acceptable or the document
// cannot be read or written.
bool writeSettingsFile(const ApplicationSettings& settings);

// The remote "port" member of the settings file as written (compact JSON)
// when it is there but not a whole number from 1024 to 65535, so that the
// port in force is not the one it names; nothing otherwise, and nothing
// without a readable settings file.
std::optional<QString> unusableRemotePortText();

// Exactly "text", "icon" or "both".
bool isCommandLabelMode(const QString& text);
// Exactly "canvas", "surface", "raised", "border", "textPrimary",
// "textSecondary" or "accent".
bool isSkinColorRole(const QString& text);
// "#" and exactly six hexadecimal digits.
bool isHexColorText(const QString& text);
// Every UTF-16 unit upper-cased on its own; the length never changes.
QString toUpperText(const QString& text);
// Exactly "Ready", "Away" or "Skipped".
bool isSingerStateText(std::string_view text);
// Empty, or an absolute path of at most kMediaFolderMaxBytes bytes without a
// NUL byte.
bool isAcceptableMediaFolder(std::string_view folder);

// The settings file's last-write time in 100-ns ticks since 1601-01-01 UTC;
// nothing when there is no settings path or its status cannot be read (a
// missing file included).
std::optional<std::int64_t> settingsFileWriteTicks();
// The settings file's last-write time as it was right after this process last
// wrote it (a settings save or a durable string); 0 before the first write.
// Lets the settings watch tell the program's own writes from outside edits.
std::int64_t lastOwnSettingsWriteTicks();

// Member readers shared by the settings file and the legacy appearance file.
// Each leaves a field unchanged when its member is missing, of another JSON
// type, or not accepted by its rule.

// "theme", "accent", "skinPreset" (a known spelling, stored normalised) and
// "skin": its members are walked in order, each valid role and colour stored
// upper-cased; the first value that is not a string ends the walk, and the
// skin map is not cleared first.
void readAppearanceMembers(const QJsonObject& object, ApplicationSettings& settings);
// "doubleClickRequiredForPlayStop", "moveSingerToBottomWhenLive", "proMode"
// and "backspaceDeletesQueueItem".
void readPlaybackFlagMembers(const QJsonObject& object, ApplicationSettings& settings);
// A finite number, rounded, then clamped to 12..30 as a whole.
void readFontSizeMember(const QJsonObject& object, const QString& name, std::int32_t& field);
// A command label mode.
void readCommandLabelsMember(const QJsonObject& object, const QString& name, QString& field);

}  // namespace jexo::desktop
