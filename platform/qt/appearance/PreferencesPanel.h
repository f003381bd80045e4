#pragma once

// The settings panel's preference controls: filled with what is in force,
// and one handler per control that puts the new value in force, applies it,
// stores it and reports on the status line. Also puts a settings file
// edited outside the program in force (applyChangedSettingsFile). Handlers
// act only once construction has finished and only for a value that differs
// from the one in force, so filling a control re-enters them harmlessly.
// UI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/qt/store/SettingsFile.h"

class QLineEdit;

namespace Ui {
class OperatorPanel;
}

namespace jexo::desktop {

class OperatorAppearance;
class SettingsController;
class StatusSink;
class Timings;

// The font size a value of the font-size box gives: 14 when not finite,
// else rounded (halves away from zero) and clamped to 12..30.
std::int32_t fontSizeFromBox(double value);
// The word limit a value of the word-limit box gives: 25000 when not
// finite, 100 for 0 and below, else cut toward zero; clamped to 100..50000.
std::uint64_t wordLimitFromBox(double value);

// What the panel needs from outside; every member must be set.
struct PreferencesPanelDeps {
    Ui::OperatorPanel* panel = nullptr;
    SettingsController* settings = nullptr;
    OperatorAppearance* appearance = nullptr;
    StatusSink* status = nullptr;
    Timings* timings = nullptr;
    // A forced rebuild of the common filename word cache.
    std::function<void()> rebuildCommonCache;
    std::function<void()> refreshDiagnosticsReport;
    // Puts a music volume in force (the event's and the volume slider's).
    std::function<void(double)> applyMusicVolume;
    // Puts the remote server's switch and port from a changed settings file
    // in force.
    std::function<void(const ApplicationSettings&)> applyRemoteServer;
    // Reads the audience settings again and shows them.
    std::function<void()> reloadAudienceSettings;
    std::function<std::string()> mediaFolder;
    // True while the media folder may not change under the event: a folder
    // change runs, edits are locked or the library holds songs.
    std::function<bool()> mediaFolderBusy;
    // Starts the load of the settings file's media folder.
    std::function<void()> loadMediaFolder;
};

class PreferencesPanel : public QObject {
    Q_OBJECT

  public:
    explicit PreferencesPanel(PreferencesPanelDeps deps);

    // Connects the handlers to their controls.
    void attach();
    // After the start-up load: fills the controls (word limit aside, settled
    // later) and applies the font size. The command labels are the window's
    // to apply: their icons need not hold up its first paint.
    void showLoaded();
    // Shows the preferences in force in the controls (the Start/Stop safety
    // switch included), with the skin handlers silenced; the word-limit box
    // only with `withWordLimit`.
    void fillControls(bool withWordLimit);

    // Puts a changed settings file in force: the preferences, the look, the
    // controls, the local settings mirror (no settings file write), the
    // audience settings, the remote server (restarted only when its switch
    // or port changed) and, when the event allows it, a new media folder.
    // The settings watch waits meanwhile; it is free again on every way out.
    void applyChangedSettingsFile(const ApplicationSettings& file);

    // The handlers, by control.
    void onThemeSelected(int index);
    void onAccentSelected(int index);
    void onSkinSelected(int index);
    void onCustomColorEdited(int role, const QString& text);
    void onFontSizeChanged(double value);
    void onCommandLabelsSelected(int index);
    void onDiagnosticsToggled(bool on);
    void onWordLimitChanged(double value);
    void onMoveToBottomToggled(bool on);
    void onProModeToggled(bool on);
    void onBackspaceToggled(bool on);
    void onQuitProtectionToggled(bool on);

  private:
    bool acting() const;
    // Shows the skin and the custom colours of the palette in force.
    void fillSkinControls();
    // Theme and accent can be chosen only where the choice changes a colour:
    // under a skin of fixed colours, or a custom skin whose own accent colour
    // is in force, their boxes are disabled and say which skin holds them.
    void showWhatTheSkinLeavesOpen();
    // Frames a custom-colour box whose text is not in force (not a colour) in the look's
    // danger colour; a box in force has no frame of its own.
    static void showColorInForce(QLineEdit& box, bool inForce);
    // Shows a store's answer, when it comes: `success` or `failure` on the
    // status line.
    std::function<void(bool)> reporter(const QString& success, const QString& failure) const;

    PreferencesPanelDeps deps_;
    bool updatingSkinControls_ = false;
};

}  // namespace jexo::desktop
