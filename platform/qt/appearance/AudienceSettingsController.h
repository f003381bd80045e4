#pragma once

// The audience section of the operator panel and the Start/Stop safety switch beside it: fills
// the controls from the stored audience settings, stores each change the operator makes and
// puts it on the audience window, and applies the stored settings to the audience window
// (texts, styles, shadow, background picture and the marquee with the next singers). A change is
// taken only once the window's construction has finished and while the controls are not being
// filled; a change that cannot be stored anywhere stays in the control, the audience window keeps
// what it showed, and the status line says so. UI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/qt/audience/AudienceSettings.h"
#include "platform/qt/system/Coroutines.h"

class QWidget;

namespace Ui {
class OperatorPanel;
}

namespace jexo::desktop {

class AudienceWindow;
class EventSession;
class FilePicker;
class SettingsController;
class StatusSink;

// What the controller needs from outside; every member must be set and outlive it.
struct AudienceSettingsDeps {
    SettingsController* settings = nullptr;
    EventSession* session = nullptr;
    StatusSink* status = nullptr;
    FilePicker* filePicker = nullptr;
    QWidget* pickerOwner = nullptr;
    // The audience window; null before it is made.
    std::function<AudienceWindow*()> audienceWindow;
    // The singer of the performance the operator sees up next; 0 for none.
    std::function<std::uint32_t()> upNextSingerId;
    // The Start/Stop safety preference changed: a pending first activation is dropped and the
    // START/STOP caption follows.
    std::function<void()> startStopSafetyChanged;
};

// The picture types the background chooser offers, in its order.
extern const QStringList kAudienceBackgroundFileTypes;

class AudienceSettingsController : public QObject {
    Q_OBJECT

  public:
    // Connects the panel's audience controls and the Start/Stop safety switch.
    AudienceSettingsController(AudienceSettingsDeps deps, Ui::OperatorPanel& panel);

    // Reads every audience setting and applies it to the audience window, when there is one.
    void load();
    // What comes next may have changed: the automatic marquee text follows the singers of the
    // coming turns, from the settings last read.
    void refreshUpNext();
    // Fills the audience controls and the Start/Stop safety switch from the stores and the
    // preferences; the controls' change events meanwhile store nothing.
    void populateControls();

    // The handlers, as the controls call them.
    void onTextFieldChanged(const QString& key, const QString& text);
    void onMarqueeTextChanged(const QString& text);
    void onFieldStyleChanged();
    void onTextShadowStrengthChanged(int percent);
    void onMarqueeEnabledToggled(bool on);
    void onMarqueeSingerCountChanged(int count);
    void onMarqueePositionChanged(int index);
    void onMarqueeDirectionChanged(int index);
    void onMarqueeSpeedChanged(int index);
    void clearBackgroundImage();
    FireAndForget chooseBackgroundImage();
    void onStartStopSafetyToggled(bool on);

  private:
    bool loaded() const;
    void connectControls();
    // Shows `failure` on the status line when a store's answer is no.
    std::function<void(bool)> failureReporter(const QString& failure) const;
    // Stores `text` in both stores; `failure` on the status line when neither took it.
    void storeText(const QString& key, const QString& text, const QString& failure);
    // The marquee's text for the event as it is now.
    QString marqueeText() const;

    AudienceSettingsDeps deps_;
    Ui::OperatorPanel& panel_;
    bool populating_ = false;
    // What load read last, for the marquee's next singers.
    AudienceSettings settings_;
    QString marqueeShown_;
};

}  // namespace jexo::desktop
