/*
 * Reads and writes the settings document on disk and converts it to and from an
 * ApplicationSettings record. readSettingsDocument loads the capped file and accepts only a
 * version 1 object. readSettingsFile copies each acceptable member into its field.
 * writeSettingsFile normalises the record, loads the existing root through
 * loadSettingsDocumentForUpdate, replaces the six sections with insertSections and hands the root
 * to writeSettingsDocument. Each successful write stores the file's new write time in one atomic,
 * which lastOwnSettingsWriteTicks reads back for comparison with settingsFileWriteTicks. The text
 * checks for label modes, colour roles, hex colours and media folders serve both reading and
 * normalising.
 */
#include "platform/qt/store/SettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <initializer_list>

#include "core/base/FileSystem.h"
#include "platform/qt/store/AppearanceKeys.h"
#include "platform/qt/store/PlatformJson.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/VerifiedFile.h"

namespace jexo::desktop {
namespace {

// Write time, in 100-ns ticks, of this process's last successful settings write. It is 0 before
// any write, and also after a write whose status could not be read back.
std::atomic<std::int64_t> lastOwnWriteTicks{0};

// Exact, case-sensitive comparison of UTF-16 units, so "Both" is not accepted where "both" is.
bool equalsAny(const QString& text, std::initializer_list<const char16_t*> accepted) {
    return std::any_of(accepted.begin(), accepted.end(),
                       [&text](const char16_t* value) { return text == QStringView(value); });
}

// A finite number member rounded half away from zero and clamped to
// low..high; nothing when missing, not a number or not finite.
std::optional<double> roundedClamped(const QJsonObject& object, const QString& name, double low,
                                     double high) {
    // std::round takes halves away from zero before the clamp, so with 12..30 the value 29.5 gives
    // 30, 12.4 gives 12, -0.5 gives -1 and then 12, and 1e300 gives 30. NaN and infinities give
    // nothing.
    const std::optional<double> number = jsonTryGetNumber(object, name);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return std::clamp(std::round(*number), low, high);
}

void readBoolMember(const QJsonObject& object, const QString& name, bool& field) {
    // A member that is absent or not a JSON bool leaves the field as it was.
    if (const std::optional<bool> value = jsonTryGetBool(object, name)) field = *value;
}

void readRoundedMember(const QJsonObject& object, const QString& name, std::int32_t low,
                       std::int32_t high, std::int32_t& field) {
    // The result is clamped to low..high, which are int32 values, so the cast cannot overflow.
    if (const std::optional<double> value = roundedClamped(object, name, low, high)) {
        field = static_cast<std::int32_t>(*value);
    }
}

void readAppearanceKeyMember(const QJsonObject& object, const QString& name,
                             bool (*isKnown)(const QString&), QString (*normalize)(const QString&),
                             QString& field) {
    const std::optional<QString> value = jsonTryGetString(object, name);
    // An unknown spelling leaves the field unchanged; a known one is stored in its normalised
    // form.
    if (value && isKnown(*value)) field = normalize(*value);
}

void readMediaFolderMember(const QJsonObject& object, const QString& name, std::string& field) {
    const std::optional<QString> text = jsonTryGetString(object, name);
    if (!text) return;
    // Converted before the check because the folder limit counts UTF-8 bytes. A folder that fails
    // the check keeps the previous value.
    std::string folder = toUtf8Text(*text);
    if (isAcceptableMediaFolder(folder)) field = std::move(folder);
}

// Brings every field into the form the writer stores. A font size of 40 gives 30, and an unknown
// label mode gives "both". The skin map is rebuilt with only valid role and colour pairs,
// upper-cased. Volume is clamped to 0..1 and the port to 1024..65535. The media folder is not
// touched here.
ApplicationSettings normalized(ApplicationSettings settings) {
    settings.fontSize = std::clamp(settings.fontSize, 12, 30);
    if (!isCommandLabelMode(settings.commandLabels)) {
        settings.commandLabels = QStringLiteral("both");
    }
    settings.theme = normalizeThemeMode(settings.theme);
    settings.accent = normalizeAccent(settings.accent);
    settings.skinPreset = normalizeSkinPreset(settings.skinPreset);
    QHash<QString, QString> skin;
    for (auto it = settings.skin.cbegin(); it != settings.skin.cend(); ++it) {
        if (isSkinColorRole(it.key()) && isHexColorText(it.value())) {
            skin.insert(it.key(), toUpperText(it.value()));
        }
    }
    settings.skin = std::move(skin);
    settings.musicVolume = std::clamp(settings.musicVolume, 0.0, 1.0);
    settings.remotePort = std::clamp(settings.remotePort, 1024, 65535);
    // 0 means no value and is written as the default. Any other value is clamped: 7 gives 100 and
    // 60000 gives 50000.
    if (settings.commonFilenameWords == 0) {
        settings.commonFilenameWords = kDefaultCommonFilenameWords;
    }
    settings.commonFilenameWords =
        std::clamp<std::uint64_t>(settings.commonFilenameWords, 100, 50000);
    return settings;
}

// Each of the six sections is replaced as a whole, so members of those sections that this code
// does not write are dropped. Root members outside the sections stay.
void insertSections(QJsonObject& root, const ApplicationSettings& s) {
    QJsonObject media;
    media.insert(QStringLiteral("folder"), fromUtf8Text(s.mediaFolder));
    root.insert(QStringLiteral("media"), media);

    QJsonObject application;
    application.insert(QStringLiteral("fontSize"), s.fontSize);
    application.insert(QStringLiteral("commandLabels"), s.commandLabels);
    application.insert(QStringLiteral("diagnosticsEnabled"), s.diagnosticsEnabled);
    root.insert(QStringLiteral("application"), application);

    QJsonObject skin;
    for (auto it = s.skin.cbegin(); it != s.skin.cend(); ++it) skin.insert(it.key(), it.value());
    QJsonObject appearance;
    appearance.insert(QStringLiteral("theme"), s.theme);
    appearance.insert(QStringLiteral("accent"), s.accent);
    appearance.insert(QStringLiteral("skinPreset"), s.skinPreset);
    appearance.insert(QStringLiteral("skin"), skin);
    root.insert(QStringLiteral("appearance"), appearance);

    QJsonObject playback;
    playback.insert(QStringLiteral("doubleClickRequiredForPlayStop"),
                    s.doubleClickRequiredForPlayStop);
    playback.insert(QStringLiteral("moveSingerToBottomWhenLive"), s.moveSingerToBottomWhenLive);
    playback.insert(QStringLiteral("proMode"), s.proMode);
    playback.insert(QStringLiteral("backspaceDeletesQueueItem"), s.backspaceDeletesQueueItem);
    playback.insert(QStringLiteral("musicVolume"), s.musicVolume);
    root.insert(QStringLiteral("playback"), playback);

    QJsonObject search;
    search.insert(QStringLiteral("commonFilenameWords"),
                  static_cast<double>(s.commonFilenameWords));
    root.insert(QStringLiteral("search"), search);

    const QString port = QStringLiteral("port");
    // The remote section as it was written must be read before the insert below replaces it.
    const QJsonObject written = getNamedObjectOrEmpty(root, QStringLiteral("remote"));
    std::int32_t writtenPort = kDefaultRemotePort;
    // The written port is read by the same rules as readSettingsFile. A written 70000 reads as
    // 65535, and a string reads as nothing, which leaves 8090.
    readRoundedMember(written, port, 1024, 65535, writtenPort);
    QJsonObject remote;
    remote.insert(QStringLiteral("enabled"), s.remoteServerEnabled);
    // When the written member reads as the record's port it is copied unchanged. With a record
    // port of 65535, a written 70000 stays 70000, and a string "8090" stays a string while the
    // port is 8090.
    if (written.contains(port) && writtenPort == s.remotePort) {
        remote.insert(port, written.value(port));
    } else {
        remote.insert(port, s.remotePort);
    }
    root.insert(QStringLiteral("remote"), remote);
}

}  // namespace

std::optional<QJsonObject> readSettingsDocument() {
    const std::string path = settingsFilePath();
    // No settings path means no document, the same as an unreadable file.
    if (path.empty()) return std::nullopt;
    // The read is capped at kSettingsFileMaxBytes. A larger file gives nothing rather than a
    // truncated document.
    const std::optional<std::string> bytes = readWholeFileCapped(path, kSettingsFileMaxBytes);
    if (!bytes) return std::nullopt;
    return parseVersionOneDocument(*bytes);
}

std::optional<QJsonObject> loadSettingsDocumentForUpdate() {
    std::optional<QJsonObject> root = readSettingsDocument();
    if (!root) {
        // Only a file that does not exist may be started afresh; anything else
        // at the path holds settings that a write from nothing would wipe.
        const std::string path = settingsFilePath();
        if (path.empty() || classifyPathKind(path) != PathKind::Missing) return std::nullopt;
        root.emplace();
    }
    // Written even on an existing root, so a document started from nothing carries the version it
    // is read back by.
    root->insert(QStringLiteral("version"), 1);
    return root;
}

bool writeSettingsDocument(const QJsonObject& root) {
    const std::string path = settingsFilePath();
    if (path.empty()) return false;
    // The parent folder is created before the write. If it cannot be made, the write is abandoned
    // with nothing changed.
    if (!createRealFolder(std::filesystem::path(path).parent_path().string())) return false;
    const QByteArray text = compactJsonText(root);
    // The same cap as the reader, so any text written here can be read back.
    if (text.isEmpty() || static_cast<std::uint64_t>(text.size()) > kSettingsFileMaxBytes) {
        return false;
    }
    if (!writeFileReplaceVerified(path, std::string_view(text.constData(), text.size()))) {
        return false;
    }
    // The time stored is the one read right after the write. If that read fails, 0 is stored, and
    // no later status matches it.
    lastOwnWriteTicks.store(settingsFileWriteTicks().value_or(0));
    return true;
}

std::optional<std::int64_t> settingsFileWriteTicks() {
    const std::string path = settingsFilePath();
    if (path.empty()) return std::nullopt;
    const jexo::core::FileStatus status = jexo::core::ownStatus(path);
    // A missing file is a status error here too, so it gives nothing, not 0.
    if (status.error) return std::nullopt;
    return jexo::core::fileTimeTicks(status.lastWrite);
}

std::int64_t lastOwnSettingsWriteTicks() { return lastOwnWriteTicks.load(); }

QJsonObject getNamedObjectOrEmpty(const QJsonObject& object, const QString& name) {
    return jsonTryGetObject(object, name).value_or(QJsonObject());
}

bool readSettingsFile(ApplicationSettings& settings) {
    // An unreadable file or a wrong version returns false before any field is touched.
    const std::optional<QJsonObject> root = readSettingsDocument();
    if (!root) return false;

    // A missing or mistyped section becomes an empty object, so each of its members reads as
    // absent and its field keeps its value.
    const QJsonObject media = getNamedObjectOrEmpty(*root, QStringLiteral("media"));
    readMediaFolderMember(media, QStringLiteral("folder"), settings.mediaFolder);

    const QJsonObject application = getNamedObjectOrEmpty(*root, QStringLiteral("application"));
    readFontSizeMember(application, QStringLiteral("fontSize"), settings.fontSize);
    readCommandLabelsMember(application, QStringLiteral("commandLabels"), settings.commandLabels);
    readBoolMember(application, QStringLiteral("diagnosticsEnabled"), settings.diagnosticsEnabled);

    readAppearanceMembers(getNamedObjectOrEmpty(*root, QStringLiteral("appearance")), settings);

    const QJsonObject playback = getNamedObjectOrEmpty(*root, QStringLiteral("playback"));
    readPlaybackFlagMembers(playback, settings);
    // The volume is clamped but not rounded: 1.7 gives 1.0 and 0.35 stays 0.35.
    if (const std::optional<double> volume =
            jsonTryGetNumber(playback, QStringLiteral("musicVolume"));
        volume && std::isfinite(*volume)) {
        settings.musicVolume = std::clamp(*volume, 0.0, 1.0);
    }

    const QJsonObject search = getNamedObjectOrEmpty(*root, QStringLiteral("search"));
    // A file value of 0 is rounded and clamped to 100; it never reads back as 0, the no-value
    // marker.
    if (const std::optional<double> words =
            roundedClamped(search, QStringLiteral("commonFilenameWords"), 100, 50000)) {
        settings.commonFilenameWords = static_cast<std::uint64_t>(*words);
    }

    const QJsonObject remote = getNamedObjectOrEmpty(*root, QStringLiteral("remote"));
    readBoolMember(remote, QStringLiteral("enabled"), settings.remoteServerEnabled);
    readRoundedMember(remote, QStringLiteral("port"), 1024, 65535, settings.remotePort);
    return true;
}

bool writeSettingsFile(const ApplicationSettings& settings) {
    // Normalising comes first, so the folder check and the written sections both see the stored
    // form.
    const ApplicationSettings record = normalized(settings);
    // Checked before the file is read, so a refused folder leaves the disk alone.
    if (!isAcceptableMediaFolder(record.mediaFolder)) return false;
    std::optional<QJsonObject> root = loadSettingsDocumentForUpdate();
    if (!root) return false;
    insertSections(*root, record);
    return writeSettingsDocument(*root);
}

std::optional<QString> unusableRemotePortText() {
    const std::optional<QJsonObject> root = readSettingsDocument();
    if (!root) return std::nullopt;
    const QJsonValue port =
        getNamedObjectOrEmpty(*root, QStringLiteral("remote")).value(QStringLiteral("port"));
    if (port.isUndefined()) return std::nullopt;
    // The default 0.5 is not whole, so a value that is not a number fails the range test below. A
    // string "8090" is reported as "\"8090\"", and 70000 as "70000".
    const double number = port.toDouble(0.5);
    if (port.isDouble() && number == std::floor(number) && number >= 1024 && number <= 65535) {
        return std::nullopt;
    }
    // A document holds no bare value: the member is written inside an array,
    // whose brackets are cut off.
    const QByteArray text = QJsonDocument(QJsonArray{port}).toJson(QJsonDocument::Compact);
    // The compact text of the array with one member is "[70000]". Dropping the first and last byte
    // leaves the value's own JSON text.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

bool isCommandLabelMode(const QString& text) {
    return equalsAny(text, {u"text", u"icon", u"both"});
}

bool isSkinColorRole(const QString& text) {
    return equalsAny(text, {u"canvas", u"surface", u"raised", u"border", u"textPrimary",
                            u"textSecondary", u"accent"});
}

bool isHexColorText(const QString& text) {
    // The length counts UTF-16 units, so only "#" plus six units pass. A lower-case "#a0b1c2" is
    // accepted, and the callers upper-case it.
    if (text.size() != 7 || text[0] != u'#') return false;
    return std::all_of(text.begin() + 1, text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QString toUpperText(const QString& text) {
    QString upper = text;
    // Each unit is upper-cased by QChar::toUpper, one unit at a time.
    for (QChar& c : upper) c = c.toUpper();
    return upper;
}

bool isSingerStateText(std::string_view text) {
    return text == "Ready" || text == "Away" || text == "Skipped";
}

bool isAcceptableMediaFolder(std::string_view folder) {
    // An empty folder is accepted; it stands for no media folder being set.
    if (folder.empty()) return true;
    return folder.size() <= kMediaFolderMaxBytes && folder.find('\0') == std::string_view::npos &&
           folder.front() == '/';
}

void readAppearanceMembers(const QJsonObject& object, ApplicationSettings& settings) {
    readAppearanceKeyMember(object, QStringLiteral("theme"), isKnownThemeMode, normalizeThemeMode,
                            settings.theme);
    readAppearanceKeyMember(object, QStringLiteral("accent"), isKnownAccent, normalizeAccent,
                            settings.accent);
    readAppearanceKeyMember(object, QStringLiteral("skinPreset"), isKnownSkinPreset,
                            normalizeSkinPreset, settings.skinPreset);
    // A skin member that is not an object leaves the map as it is.
    const std::optional<QJsonObject> colors = jsonTryGetObject(object, QStringLiteral("skin"));
    if (!colors) return;
    for (auto it = colors->begin(); it != colors->end(); ++it) {
        // The walk stops at the first value that is not a string, but the colours stored before it
        // stay in the map.
        if (!it.value().isString()) return;
        const QString color = it.value().toString();
        if (isSkinColorRole(it.key()) && isHexColorText(color)) {
            settings.skin.insert(it.key(), toUpperText(color));
        }
    }
}

void readPlaybackFlagMembers(const QJsonObject& object, ApplicationSettings& settings) {
    readBoolMember(object, QStringLiteral("doubleClickRequiredForPlayStop"),
                   settings.doubleClickRequiredForPlayStop);
    readBoolMember(object, QStringLiteral("moveSingerToBottomWhenLive"),
                   settings.moveSingerToBottomWhenLive);
    readBoolMember(object, QStringLiteral("proMode"), settings.proMode);
    readBoolMember(object, QStringLiteral("backspaceDeletesQueueItem"),
                   settings.backspaceDeletesQueueItem);
}

void readFontSizeMember(const QJsonObject& object, const QString& name, std::int32_t& field) {
    // The same 12..30 range that normalized applies when writing, so a font size survives a read
    // followed by a write unchanged.
    readRoundedMember(object, name, 12, 30, field);
}

void readCommandLabelsMember(const QJsonObject& object, const QString& name, QString& field) {
    const std::optional<QString> value = jsonTryGetString(object, name);
    // Unlike the theme, accent and skin preset spellings, the label mode is stored exactly as
    // written, because only exact spellings pass.
    if (value && isCommandLabelMode(*value)) field = *value;
}

}  // namespace jexo::desktop
