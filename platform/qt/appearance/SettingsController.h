#pragma once

// The operator's preferences and the stores that keep them: the settings
// file jexo.json, the durable strings beside it and the local settings. At
// start-up the preferences are read, each from its store by its own rule, and
// nothing is saved; a save writes the settings file from a snapshot of the
// preferences and of what other concerns keep there (media folder, music
// volume, remote server) and then mirrors a fixed set of keys into the local
// settings. A 2-second watch notices edits of the settings file made outside
// the program and announces them. UI thread only; nothing here throws or
// shows anything.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/store/Preferences.h"
#include "platform/qt/store/SettingsFile.h"

class QSlider;
class QSpinBox;

namespace jexo::desktop {

class EventSession;
class Timings;
class UiDispatcher;

// Whether the remote queue server is on and its port, as the settings keep them.
struct RemoteServerPreference {
    bool enabled = true;
    std::int32_t port = kDefaultRemotePort;
};

// What the settings need from outside; every member must be set.
struct SettingsDeps {
    // The volume slider: once the start-up settings are in force, the music
    // volume a save writes.
    QSlider* volumeSlider = nullptr;
    // The word limit control, given its range and value at start-up.
    QSpinBox* commonWordLimitBox = nullptr;
    std::function<RemoteServerPreference()> remoteServer;
    std::function<bool()> audienceWindowExists;
    // Reads the audience settings and applies them to the audience window.
    std::function<void()> loadAudienceSettings;
    // Brings the settings file's write results back to the UI thread.
    UiDispatcher* dispatcher = nullptr;
};

// The settings file's music volume when it was read, else the local
// settings' "musicVolume" Double; nothing when neither gives one.
std::optional<double> storedMusicVolume(const std::optional<ApplicationSettings>& file);
// The settings file as it is now; nothing when it cannot be read.
std::optional<ApplicationSettings> readSettingsFileOnce();

class SettingsController : public QObject {
    Q_OBJECT

  public:
    SettingsController(EventSession& session, Timings& timings, SettingsDeps deps);

    const Preferences& preferences() const { return preferences_; }

    // Takes the preferences (diagnostics included) from the settings file,
    // else the legacy appearance file, and from the durable strings and the
    // local settings, each by its own rule; remembers the file it read and
    // returns it, so that the window takes the other concerns' values from
    // the same read. Saves nothing.
    std::optional<ApplicationSettings> loadPreferences();
    // Settles the word limit (the file's when it differs from the default,
    // else the local settings' clamped to 100..50000) and gives the word
    // limit control its range, step and value. Saves nothing: the save at
    // the end of construction mirrors it.
    void settleCommonFilenameWordLimit();
    // Construction has finished: saves from now on take the music volume
    // from the slider, and the volume handlers save.
    void markLoaded() { loaded_ = true; }
    bool loaded() const { return loaded_; }

    // The values in force, for the settings panel and the apply of a changed
    // settings file, which change them first and then store them through the
    // store functions below.
    Preferences& preferencesInForce() { return preferences_; }

    // The answer of a store, on the UI thread: whether the value was kept.
    using Stored = std::function<void(bool)>;

    // Each setter puts the preference in force and stores it: the local
    // settings key of the same name and the settings file (see
    // storeBoolPreference), or for quit protection the durable strings and
    // the local settings (as saveBoolSettingEverywhere). `stored` gets the
    // store's answer.
    void setDoubleClickRequiredForPlayStop(bool on, Stored stored = {});
    void setMoveSingerToBottomWhenLive(bool on, Stored stored = {});
    void setProMode(bool on, Stored stored = {});
    void setQuitProtectionEnabled(bool on, Stored stored = {});
    void setCommonFilenameWordLimit(std::uint64_t limit, Stored stored = {});

    // Store functions: hand the value to the local settings under `key` (as
    // a String, a Boolean or a Double), then save the settings
    // (saveSettings), both on the file writer. `stored` gets true once the
    // local settings write succeeded, whatever the save gives; otherwise the
    // save's answer.
    void storeStringPreference(const QString& key, const QString& text, Stored stored = {});
    void storeBoolPreference(const QString& key, bool value, Stored stored = {});
    void storeDoublePreference(const QString& key, double value, Stored stored = {});

    // Puts a re-read settings file's preferences in force: theme, accent and
    // skin normalised, the custom colours, the four playback switches, the
    // font size (clamped to 12..30), the command labels and whether
    // diagnostics record (points already kept stay). The word limit is taken
    // only when the file gives one (not 0); true when that changed it.
    // Stores nothing.
    bool takeFilePreferences(const ApplicationSettings& file);

    // The settings record as the preferences and the other concerns give it:
    // the record's defaults, then the media folder, appearance texts, custom
    // skin colours, the four playback flags, font size, command labels,
    // diagnostics flag, word limit (0 written as 25000), the event's music
    // volume and the remote server settings. Once loaded, the music volume
    // is the volume slider's value / 100, clamped to 0..1.
    ApplicationSettings snapshotSettings() const;

    // Takes the snapshot here and hands the settings file write to the
    // ordered writer; when the write succeeded, back on the UI thread,
    // remembers the file's new time (so the watch does not take the
    // program's own write for an outside edit), mirrors to the local settings
    // and answers true to `saved`. On false nothing else was touched. A file
    // known to hold the snapshot already (see rememberFileSettings), and not
    // changed since, is not written again; the save then goes on at once as
    // a successful one. A controller gone before the result answers nothing.
    void saveSettings(Stored saved = {});

    // Notes that the settings file held `settings` when its last-write time
    // was `writeTime`: the start-up read tells it so, and every successful
    // write.
    void rememberFileSettings(const ApplicationSettings& settings, std::int64_t writeTime);

    // Hands over the twelve mirrored keys: mediaFolder,
    // appearanceThemeMode, appearanceAccent, skinPreset,
    // doubleClickRequiredForPlayStop, moveSingerToBottomWhenLive, proMode,
    // diagnosticsEnabled, commonSearchCacheWordLimit (UInt64, 0 stays 0),
    // musicVolume (Double), remoteServerEnabled, remotePort (Int32). A key that
    // already holds the same value with the same type is not written again.
    // The others go to the file writer in one rewrite; a failure is silent.
    void mirrorToLocalSettings();

    // Save-everywhere functions: the durable string and, where the key calls
    // for it, the local settings value, both handed to the file writer (read
    // as stored at once), then the audience reload. The toggle and the singer count answer
    // for the durable string alone; the others answer true when either store
    // kept the value.
    void saveAudienceToggleSetting(const QString& key, bool value, Stored stored = {});
    void saveAudienceMarqueeSingerCount(const QString& key, std::int32_t value, Stored stored = {});
    void saveBoolSettingEverywhere(const QString& key, bool value, Stored stored = {});
    void saveAudienceTextSetting(const QString& key, const QString& text, Stored stored = {});
    void saveStringSettingEverywhere(const QString& key, const QString& text, Stored stored = {});
    // Hands `values` to the durable strings; `stored` gets the write's answer.
    void storeDurableStrings(const DurableStringMap& values, Stored stored = {});

    // The watch. Starting it remembers the settings file's time first: the
    // file as it is now is in force already and is never announced.
    void startWatch();
    void stopWatch() { watchTimer_.stop(); }
    const QTimer& watchTimer() const { return watchTimer_; }
    // Every 2 s: when the settings file's time differs from the remembered
    // one, remembers the new time first and, unless the program wrote it
    // itself, reads the file and announces it (fileChangedOutside). Does
    // nothing while an apply runs; a file that fails to read is not read
    // again until its time changes again. Never throws.
    void reloadSettingsIfChanged();
    // The settings file's last-write time as last remembered; 0 when none is
    // known.
    std::int64_t settingsFileWriteTime() const { return settingsFileWriteTime_; }
    // Set while a re-read settings file is put in force: the watch waits, and
    // the concerns being updated do not save meanwhile.
    void setApplyInProgress(bool running) { applyInProgress_ = running; }
    bool applyInProgress() const { return applyInProgress_; }

  signals:
    // The settings file was changed outside the program and read: `settings`
    // is to be put in force.
    void fileChangedOutside(const ApplicationSettings& settings);

  private:
    // Hands `value` to the local settings, then saves the settings; `stored`
    // gets true once the local settings kept the value, else the save's
    // answer.
    void storeLocalThenSave(const QString& key, const LocalSettingValue& value, Stored stored);
    // Hands `value` to the local settings, then `text` to the durable
    // strings; `stored` gets true once the local settings kept the value, the
    // durable write's answer otherwise.
    void storeDurableAfterLocal(const QString& key, const QString& text,
                                const LocalSettingValue& value, Stored stored);
    // A settings file write's result, back on the UI thread.
    void finishSave(const ApplicationSettings& settings, std::optional<std::int64_t> writtenTime,
                    bool written, const Stored& saved);
    // Stores the settings file's current last-write time; 0 when there is no
    // path, no file, or the time cannot be read.
    void rememberSettingsFileTime();

    EventSession& session_;
    Timings& timings_;
    SettingsDeps deps_;
    Preferences preferences_;
    bool loaded_ = false;
    std::optional<ApplicationSettings> fileSettings_;
    std::int64_t fileSettingsTime_ = 0;
    QTimer watchTimer_;
    std::int64_t settingsFileWriteTime_ = 0;
    bool applyInProgress_ = false;
    // Settings file writes handed to the writer and not yet answered: while
    // any is under way the watch takes no file time as an outside edit.
    int writesUnderWay_ = 0;
};

}  // namespace jexo::desktop
