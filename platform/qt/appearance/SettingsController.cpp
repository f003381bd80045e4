/*
 * Reads the operator's preferences at start-up from the settings file (or the legacy appearance
 * file when it cannot be read), the durable strings and the local settings, each key by its own
 * precedence. Setters change `preferences_` first and then store it, so the later snapshot already
 * holds the new value. saveSettings snapshots the preferences and submits one write job to the
 * ordered writer; finishSave brings the result back, records the file's new time and contents, and
 * mirrors a fixed key set into the local settings. `writesUnderWay_`, `fileSettings_` and the
 * remembered file times let saves skip needless rewrites and let the watch tell the program's own
 * writes from outside edits.
 */
#include "platform/qt/appearance/SettingsController.h"

#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/store/AppearanceKeys.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LegacyAppearance.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"

namespace jexo::desktop {
namespace {

// The watch timer's period; the timer only runs after startWatch.
constexpr int kSettingsWatchMs = 2000;
constexpr std::int32_t kMinFontSize = 12;
constexpr std::int32_t kMaxFontSize = 30;
// Range and step of the word limit. They clamp local-settings values and configure the spin box in
// settleCommonFilenameWordLimit.
constexpr std::uint64_t kMinCommonFilenameWords = 100;
constexpr std::uint64_t kMaxCommonFilenameWords = 50000;
constexpr std::uint64_t kCommonFilenameWordStep = 100;

// The same key is read by settleCommonFilenameWordLimit and written by mirrorToLocalSettings, so
// both must agree on it.
const QString kCommonWordLimitKey = QStringLiteral("commonSearchCacheWordLimit");
const QString kQuitProtectionKey = QStringLiteral("quitProtectionEnabled");

// Durable strings hold booleans as text, so quit protection and the audience toggles store this
// form.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The two answers of a value written to the local settings and to another
// store, made into one: true as soon as the local settings kept it, the other
// store's answer when they did not; given once, whichever comes first.
struct EitherStore {
    // The callback to hand to the local-settings write; `other` is the one for the second store.
    SettingsController::Stored local;
    SettingsController::Stored other;
};

// With no caller callback, both returned callbacks are empty and no shared state is made. Traces:
// local false, then other true gives true; other false first, then local true gives true; local
// true first gives true and the later other answer is ignored.
EitherStore eitherStoreAnswers(SettingsController::Stored stored) {
    if (!stored) return {};
    struct Answers {
        SettingsController::Stored stored;
        std::optional<bool> local;
        std::optional<bool> other;
        bool given = false;
        void give(bool kept) {
            if (given) return;
            given = true;
            stored(kept);
        }
    };
    // Shared so both callbacks see one state whichever answers first, and `given` ensures the
    // caller hears once.
    auto answers = std::make_shared<Answers>();
    answers->stored = std::move(stored);
    return {[answers](bool kept) {
                answers->local = kept;
                if (kept) {
                    answers->give(true);
                } else if (answers->other) {
                    answers->give(*answers->other);
                }
            },
            [answers](bool kept) {
                answers->other = kept;
                // The second store's answer counts only after the local store failed. Until the
                // local answer arrives it is kept for the local callback to use.
                if (answers->local && !*answers->local) answers->give(kept);
            }};
}

// An appearance key: the local settings' text when it is a known form, else
// the files' (already checked when read), normalised either way.
QString appearanceKey(const QString& localKey, const QString& fromFiles,
                      bool (*known)(const QString&), QString (*normalize)(const QString&)) {
    QString local;
    // The local text wins only when it reads and is a known form. An unknown local text falls back
    // to the files' value.
    const bool localKnown = tryReadLocalSettingString(localKey, local) && known(local);
    return normalize(localKnown ? local : fromFiles);
}

bool localBoolOr(const QString& key, bool fromFiles) {
    bool local = false;
    // A missing or unreadable local key falls back to the files' value.
    return tryReadLocalSettingBool(key, local) ? local : fromFiles;
}

}  // namespace

std::optional<double> storedMusicVolume(const std::optional<ApplicationSettings>& file) {
    // A read file wins even over a local value. The local value counts only when it holds a
    // double; any other type gives nothing.
    if (file) return file->musicVolume;
    if (const std::optional<LocalSettingValue> stored =
            LocalSettings().lookup(QStringLiteral("musicVolume"))) {
        if (const double* value = std::get_if<double>(&*stored)) return *value;
    }
    return std::nullopt;
}

std::optional<ApplicationSettings> readSettingsFileOnce() {
    ApplicationSettings settings;
    // A failed read returns nothing rather than a default record, so callers can tell "no file"
    // from defaults.
    if (!readSettingsFile(settings)) return std::nullopt;
    return settings;
}

SettingsController::SettingsController(EventSession& session, Timings& timings, SettingsDeps deps)
    : session_(session), timings_(timings), deps_(std::move(deps)) {
    // Only the interval is set here; startWatch starts the timer, so nothing is announced during
    // start-up.
    watchTimer_.setInterval(kSettingsWatchMs);
    connect(&watchTimer_, &QTimer::timeout, this, &SettingsController::reloadSettingsIfChanged);
}

std::optional<ApplicationSettings> SettingsController::loadPreferences() {
    // Taken before the read: a file changed meanwhile has another time.
    const std::optional<std::int64_t> readTime = settingsFileWriteTicks();
    const std::optional<ApplicationSettings> file = readSettingsFileOnce();
    // Defaults stand in when the file is unreadable, and the legacy appearance file may then
    // overwrite them.
    ApplicationSettings stored = file.value_or(ApplicationSettings());
    if (!file) loadLegacyAppearanceSettings(stored);

    Preferences& p = preferences_;
    p.themeMode = appearanceKey(QStringLiteral("appearanceThemeMode"), stored.theme,
                                isKnownThemeMode, normalizeThemeMode);
    p.accent = appearanceKey(QStringLiteral("appearanceAccent"), stored.accent, isKnownAccent,
                             normalizeAccent);
    p.skinPreset = appearanceKey(QStringLiteral("skinPreset"), stored.skinPreset, isKnownSkinPreset,
                                 normalizeSkinPreset);
    p.customSkinColors = stored.skin;
    p.doubleClickRequiredForPlayStop = localBoolOr(QStringLiteral("doubleClickRequiredForPlayStop"),
                                                   stored.doubleClickRequiredForPlayStop);
    p.moveSingerToBottomWhenLive = localBoolOr(QStringLiteral("moveSingerToBottomWhenLive"),
                                               stored.moveSingerToBottomWhenLive);
    p.proMode = localBoolOr(QStringLiteral("proMode"), stored.proMode);
    // Backspace deletion has no local-settings override; it comes from the file or the defaults
    // only.
    p.backspaceDeletesQueueItem = stored.backspaceDeletesQueueItem;
    // Quit protection is read from the durable strings first, then the local settings, and
    // defaults to true when neither holds it.
    if (bool durable = true; readDurableBool(kQuitProtectionKey, durable)) {
        p.quitProtectionEnabled = durable;
    } else {
        p.quitProtectionEnabled = localBoolOr(kQuitProtectionKey, true);
    }
    // The diagnostics switch lives on Timings, not in the preferences, so snapshotSettings reads
    // it back from there.
    timings_.setEnabled(
        localBoolOr(QStringLiteral("diagnosticsEnabled"), stored.diagnosticsEnabled));
    std::int32_t fontSize = 0;
    // A local font size is clamped to 12..30; the file's value is taken here without clamping.
    p.applicationFontSize =
        tryReadLocalSettingNumber(QStringLiteral("applicationFontSize"), fontSize)
            ? std::clamp(fontSize, kMinFontSize, kMaxFontSize)
            : stored.fontSize;
    QString labels;
    // A missing or unknown local mode falls back to the file's mode, and then to "both".
    if (!tryReadLocalSettingString(QStringLiteral("commandLabelMode"), labels) ||
        !isCommandLabelMode(labels)) {
        labels = isCommandLabelMode(stored.commandLabels) ? stored.commandLabels
                                                          : QStringLiteral("both");
    }
    p.commandLabelMode = labels;
    // 0 marks "not given" when no file was read, so settleCommonFilenameWordLimit later picks the
    // default or the local value.
    p.commonFilenameWordLimit = file ? file->commonFilenameWords : 0;

    // Needs both the file and its time, so saveSettings can later see that the file already holds
    // a snapshot.
    if (file && readTime) rememberFileSettings(*file, *readTime);
    return file;
}

void SettingsController::settleCommonFilenameWordLimit() {
    std::uint64_t& limit = preferences_.commonFilenameWordLimit;
    // Example: no file read gives 0, which becomes the default and so may be replaced by the local
    // value below.
    if (limit == 0) limit = kDefaultCommonFilenameWords;
    const std::optional<LocalSettingValue> stored = LocalSettings().lookup(kCommonWordLimitKey);
    // A limit that differs from the default came from the settings file
    // and wins; only the default gives way to the local settings.
    if (limit == kDefaultCommonFilenameWords && stored) {
        // A stored value of another type falls back to the default. Example: a stored 70000 is
        // clamped to 50000.
        const std::uint64_t* value = std::get_if<std::uint64_t>(&*stored);
        limit = std::clamp(value != nullptr ? *value : kDefaultCommonFilenameWords,
                           kMinCommonFilenameWords, kMaxCommonFilenameWords);
    }
    QSpinBox& box = *deps_.commonWordLimitBox;
    box.setRange(static_cast<int>(kMinCommonFilenameWords),
                 static_cast<int>(kMaxCommonFilenameWords));
    box.setSingleStep(static_cast<int>(kCommonFilenameWordStep));
    // Clamped for the box only. A file limit outside the range stays unclamped in the preferences.
    box.setValue(
        static_cast<int>(std::clamp(limit, kMinCommonFilenameWords, kMaxCommonFilenameWords)));
}

void SettingsController::setDoubleClickRequiredForPlayStop(bool on, Stored stored) {
    // Set before storing, so the snapshot taken by saveSettings already holds the new value.
    preferences_.doubleClickRequiredForPlayStop = on;
    storeBoolPreference(QStringLiteral("doubleClickRequiredForPlayStop"), on, std::move(stored));
}

void SettingsController::setMoveSingerToBottomWhenLive(bool on, Stored stored) {
    preferences_.moveSingerToBottomWhenLive = on;
    storeBoolPreference(QStringLiteral("moveSingerToBottomWhenLive"), on, std::move(stored));
}

void SettingsController::setProMode(bool on, Stored stored) {
    preferences_.proMode = on;
    storeBoolPreference(QStringLiteral("proMode"), on, std::move(stored));
}

void SettingsController::setQuitProtectionEnabled(bool on, Stored stored) {
    preferences_.quitProtectionEnabled = on;
    // Quit protection skips the settings file; it goes to the local settings and the durable
    // strings.
    saveBoolSettingEverywhere(kQuitProtectionKey, on, std::move(stored));
}

void SettingsController::setCommonFilenameWordLimit(std::uint64_t limit, Stored stored) {
    preferences_.commonFilenameWordLimit = limit;
    // The word limit has no local-settings write of its own here; the save's mirror carries it.
    saveSettings(std::move(stored));
}

void SettingsController::storeLocalThenSave(const QString& key, const LocalSettingValue& value,
                                            Stored stored) {
    // Split into two callbacks so the local write and the save each report, and the caller gets
    // one merged answer.
    EitherStore answers = eitherStoreAnswers(std::move(stored));
    storeLocalSettingsInBackground({{key, value}}, deps_.dispatcher, std::move(answers.local));
    saveSettings(std::move(answers.other));
}

void SettingsController::storeStringPreference(const QString& key, const QString& text,
                                               Stored stored) {
    storeLocalThenSave(key, text, std::move(stored));
}

void SettingsController::storeBoolPreference(const QString& key, bool value, Stored stored) {
    storeLocalThenSave(key, value, std::move(stored));
}

void SettingsController::storeDoublePreference(const QString& key, double value, Stored stored) {
    storeLocalThenSave(key, value, std::move(stored));
}

bool SettingsController::takeFilePreferences(const ApplicationSettings& file) {
    Preferences& p = preferences_;
    // The appearance texts are normalised, but the command label mode is taken unchecked.
    p.themeMode = normalizeThemeMode(file.theme);
    p.accent = normalizeAccent(file.accent);
    p.skinPreset = normalizeSkinPreset(file.skinPreset);
    p.customSkinColors = file.skin;
    p.doubleClickRequiredForPlayStop = file.doubleClickRequiredForPlayStop;
    p.moveSingerToBottomWhenLive = file.moveSingerToBottomWhenLive;
    p.proMode = file.proMode;
    p.backspaceDeletesQueueItem = file.backspaceDeletesQueueItem;
    p.applicationFontSize = std::clamp(file.fontSize, kMinFontSize, kMaxFontSize);
    p.commandLabelMode = file.commandLabels;
    timings_.setEnabled(file.diagnosticsEnabled);
    // Example: a file with 0, or with the limit already in force, returns false and leaves the
    // limit as it is.
    if (file.commonFilenameWords == 0 || file.commonFilenameWords == p.commonFilenameWordLimit) {
        return false;
    }
    p.commonFilenameWordLimit = file.commonFilenameWords;
    return true;
}

ApplicationSettings SettingsController::snapshotSettings() const {
    const Preferences& p = preferences_;
    ApplicationSettings settings;
    settings.mediaFolder = session_.mediaFolder();
    settings.theme = p.themeMode;
    settings.accent = p.accent;
    settings.skinPreset = p.skinPreset;
    settings.skin = p.customSkinColors;
    settings.doubleClickRequiredForPlayStop = p.doubleClickRequiredForPlayStop;
    settings.moveSingerToBottomWhenLive = p.moveSingerToBottomWhenLive;
    settings.proMode = p.proMode;
    settings.backspaceDeletesQueueItem = p.backspaceDeletesQueueItem;
    settings.fontSize = p.applicationFontSize;
    settings.commandLabels = p.commandLabelMode;
    settings.diagnosticsEnabled = timings_.enabled();
    settings.commonFilenameWords =
        p.commonFilenameWordLimit == 0 ? kDefaultCommonFilenameWords : p.commonFilenameWordLimit;
    // Before loading, the event model's volume is used.
    settings.musicVolume = session_.model().musicVolume();
    // Once the start-up settings are applied the slider is what the operator
    // set last; before that it may still show its markup value.
    if (loaded_) {
        settings.musicVolume = std::clamp(deps_.volumeSlider->value() / 100.0, 0.0, 1.0);
    }
    // The remote server's values come from the dependency, so a save always writes what that
    // concern holds now.
    const RemoteServerPreference remote = deps_.remoteServer();
    settings.remoteServerEnabled = remote.enabled;
    settings.remotePort = remote.port;
    return settings;
}

void SettingsController::saveSettings(Stored saved) {
    const ApplicationSettings settings = snapshotSettings();
    // Every start and every start of the remote server saves: a file that
    // holds these settings already is not rewritten and flushed for it.
    const bool fileHoldsThem = writesUnderWay_ == 0 && fileSettings_ == settings &&
                               settingsFileWriteTicks() == std::optional(fileSettingsTime_);
    if (fileHoldsThem) {
        // Handled as a successful save: the time is refreshed, the mirror runs and the caller
        // hears true.
        rememberSettingsFileTime();
        mirrorToLocalSettings();
        if (saved) saved(true);
        return;
    }
    // The file's time right after this write, taken on the writer before any
    // later write; stays empty when a newer save replaced this one.
    auto writtenTime = std::make_shared<std::optional<std::int64_t>>();
    WriteJob job;
    job.path = settingsFilePath();
    // Runs on the writer, with `settings` captured by value so later preference changes do not
    // reach this write.
    job.write = [settings, writtenTime, path = job.path] {
        if (!writeSettingsFile(settings)) {
            return FileResult::failed(jexo::core::FileFailure::Write, path);
        }
        *writtenTime = settingsFileWriteTicks();
        return FileResult::success();
    };
    job.dispatcher = deps_.dispatcher;
    // The QPointer guard means a controller destroyed before the result answers nothing.
    job.done = [self = QPointer<SettingsController>(this), settings, writtenTime,
                saved = std::move(saved)](const FileResult& result) {
        if (!self) return;
        self->finishSave(settings, *writtenTime, static_cast<bool>(result), saved);
    };
    // Counted before submission and decremented in finishSave, so the watch and the skip check see
    // the write at once.
    ++writesUnderWay_;
    fileWriter().submit(std::move(job));
}

void SettingsController::finishSave(const ApplicationSettings& settings,
                                    std::optional<std::int64_t> writtenTime, bool written,
                                    const Stored& saved) {
    --writesUnderWay_;
    if (written) {
        // With no known time the contents are not remembered, so the next save writes again rather
        // than skipping.
        if (writtenTime) rememberFileSettings(settings, *writtenTime);
        // The watch takes this time as known, so the program's own write is not announced as an
        // outside edit.
        rememberSettingsFileTime();
        mirrorToLocalSettings();
    }
    // A failed write answers false and touches no remembered state.
    if (saved) saved(written);
}

void SettingsController::rememberFileSettings(const ApplicationSettings& settings,
                                              std::int64_t writeTime) {
    fileSettings_ = settings;
    fileSettingsTime_ = writeTime;
}

void SettingsController::mirrorToLocalSettings() {
    const Preferences& p = preferences_;
    const RemoteServerPreference remote = deps_.remoteServer();
    const LocalSettings store;
    const std::pair<QString, LocalSettingValue> values[] = {
        {QStringLiteral("mediaFolder"), QString::fromUtf8(session_.mediaFolder())},
        {QStringLiteral("appearanceThemeMode"), p.themeMode},
        {QStringLiteral("appearanceAccent"), p.accent},
        {QStringLiteral("skinPreset"), p.skinPreset},
        {QStringLiteral("doubleClickRequiredForPlayStop"), p.doubleClickRequiredForPlayStop},
        {QStringLiteral("moveSingerToBottomWhenLive"), p.moveSingerToBottomWhenLive},
        {QStringLiteral("proMode"), p.proMode},
        {QStringLiteral("diagnosticsEnabled"), timings_.enabled()},
        {kCommonWordLimitKey, p.commonFilenameWordLimit},
        {QStringLiteral("musicVolume"), session_.model().musicVolume()},
        {QStringLiteral("remoteServerEnabled"), remote.enabled},
        {QStringLiteral("remotePort"), remote.port},
    };
    // Written on the file writer, in one rewrite: a value the store already
    // holds is not written again.
    std::map<QString, LocalSettingValue> changed;
    for (const auto& [key, value] : values) {
        // Compares the stored value with the new one by type and value. A value of the same number
        // but another type is rewritten.
        if (store.lookup(key) != value) changed.emplace(key, value);
    }
    // No dispatcher and no callback: the result of the mirror write is not reported.
    if (!changed.empty()) storeLocalSettingsInBackground(changed, nullptr, {});
}

void SettingsController::storeDurableStrings(const DurableStringMap& values, Stored stored) {
    storeDurableStringsInBackground(values, deps_.dispatcher, std::move(stored));
}

void SettingsController::storeDurableAfterLocal(const QString& key, const QString& text,
                                                const LocalSettingValue& value, Stored stored) {
    EitherStore answers = eitherStoreAnswers(std::move(stored));
    storeLocalSettingsInBackground({{key, value}}, deps_.dispatcher, std::move(answers.local));
    storeDurableStrings({{key, text}}, std::move(answers.other));
}

void SettingsController::saveAudienceToggleSetting(const QString& key, bool value, Stored stored) {
    // The caller's answer comes from the durable write alone.
    storeDurableStrings({{key, boolText(value)}}, std::move(stored));
    // The filler tunes keep their shuffle flag through here too, in the
    // durable strings only.
    const bool audienceKey = key == QStringLiteral("audienceMarqueeEnabled") ||
                             key == QStringLiteral("audienceTextShadow");
    // Only these two keys also go to the local settings, as booleans, with no answer.
    if (audienceKey) storeLocalSettingsInBackground({{key, value}}, nullptr, {});
    // The audience settings are reloaded only when an audience window exists.
    if (audienceKey && deps_.audienceWindowExists()) deps_.loadAudienceSettings();
}

void SettingsController::saveAudienceMarqueeSingerCount(const QString& key, std::int32_t value,
                                                        Stored stored) {
    storeDurableStrings({{key, QString::number(value)}}, std::move(stored));
    // The filler tunes keep their current index through here too, in the
    // durable strings only.
    const bool audienceKey = key == QStringLiteral("audienceMarqueeSingerCount");
    // Only this key also goes to the local settings, as a number.
    if (audienceKey) storeLocalSettingsInBackground({{key, value}}, nullptr, {});
    if (audienceKey && deps_.audienceWindowExists()) deps_.loadAudienceSettings();
}

void SettingsController::saveBoolSettingEverywhere(const QString& key, bool value, Stored stored) {
    storeDurableAfterLocal(key, boolText(value), value, std::move(stored));
}

void SettingsController::saveAudienceTextSetting(const QString& key, const QString& text,
                                                 Stored stored) {
    storeDurableAfterLocal(key, text, text, std::move(stored));
    // Reloaded at once, before either store has answered, so the reload works from what was handed
    // over.
    deps_.loadAudienceSettings();
}

void SettingsController::saveStringSettingEverywhere(const QString& key, const QString& text,
                                                     Stored stored) {
    storeDurableAfterLocal(key, text, text, std::move(stored));
}

void SettingsController::startWatch() {
    // Taking the current time first means the file as it stands is never announced.
    rememberSettingsFileTime();
    watchTimer_.start();
}

void SettingsController::reloadSettingsIfChanged() {
    try {
        // Waits while an apply runs or own writes are pending, since their file times are not yet
        // known.
        if (applyInProgress_ || writesUnderWay_ > 0 || durableStringsWaiting()) return;
        const std::optional<std::int64_t> time = settingsFileWriteTicks();
        // No readable time, or the remembered one, means no change.
        if (!time || *time == settingsFileWriteTime_) return;
        // Remembered before reading: a file that fails to read waits for its
        // next change instead of being read every tick.
        settingsFileWriteTime_ = *time;
        // Settings saves and durable-string writes of this program are in
        // force already; applying them again would undo nothing but cost a
        // full re-apply (a remote server restart included).
        if (*time == lastOwnSettingsWriteTicks()) return;
        ApplicationSettings settings;
        // An unreadable file is dropped; its time is already remembered, so it waits for the next
        // change.
        if (!readSettingsFile(settings)) return;
        emit fileChangedOutside(settings);
    } catch (...) {
        // A timer tick: nothing may reach the event loop. The watch never
        // reports; the next change is looked at again.
    }
}

void SettingsController::rememberSettingsFileTime() {
    // A missing time is stored as 0, so any later readable time counts as a change.
    settingsFileWriteTime_ = settingsFileWriteTicks().value_or(0);
}

}  // namespace jexo::desktop
