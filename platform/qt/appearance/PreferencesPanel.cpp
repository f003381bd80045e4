/*
 * Ties the operator panel's settings controls to the preferences in force, to their storage and to
 * the window's look, and fills the controls back from the preferences. attach connects each
 * control to a handler. Each handler acts only once the settings are loaded and the value differs:
 * it changes preferencesInForce, puts the change in force through the appearance, then stores it
 * and reports on the status line. Filling uses blocked signals or the updatingSkinControls_ flag,
 * so shown values do not re-enter the handlers. applyChangedSettingsFile takes a settings file
 * read from disk, re-applies only what it changed, and may load a new media folder.
 */
#include "platform/qt/appearance/PreferencesPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/qt/appearance/OperatorAppearance.h"
#include "platform/qt/appearance/SettingsController.h"
#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/store/AppearanceKeys.h"
#include "ui_OperatorPanel.h"

namespace jexo::desktop {
namespace {

// Font sizes run from 12 to 30 with 14 as the default; word limits run from 100 to 50000.
constexpr std::int32_t kDefaultFontSize = 14;
constexpr double kSmallestFontSize = 12;
constexpr double kLargestFontSize = 30;
constexpr std::uint64_t kMinWordLimit = 100;
constexpr std::uint64_t kMaxWordLimit = 50000;

// The handlers turn a combo box index into a key through these lists, so each list must match its
// box's items in order.
const std::array<QString, 3> kThemeKeys = {QStringLiteral("system"), QStringLiteral("light"),
                                           QStringLiteral("dark")};
const std::array<QString, 3> kAccentKeys = {QStringLiteral("blue"), QStringLiteral("indigo"),
                                            QStringLiteral("teal")};
const std::array<QString, 4> kSkinKeys = {QStringLiteral("default"), QStringLiteral("midnight"),
                                          QStringLiteral("stage"), QStringLiteral("custom")};
const std::array<QString, 3> kLabelModeKeys = {QStringLiteral("text"), QStringLiteral("icon"),
                                               QStringLiteral("both")};

// An unknown key gives index 0, the first item (system, blue, default or text). The match is
// exact: "Teal" is not found and gives 0.
template <std::size_t N>
int indexOf(const std::array<QString, N>& keys, const QString& key) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    return found == keys.end() ? 0 : static_cast<int>(found - keys.begin());
}

// The key at `index`, or nothing for an index outside the list.
template <std::size_t N>
std::optional<QString> keyAt(const std::array<QString, N>& keys, int index) {
    // A combo box reports -1 when it has no current item; that index gives nothing, and the
    // handler then returns.
    if (index < 0 || index >= static_cast<int>(N)) return std::nullopt;
    return keys[static_cast<std::size_t>(index)];
}

// The boxes are in the order of customColorRoles and of palette entries 0 to 6, so boxes[i],
// colors[i] and customColorRoles()[i] are the same role.
std::array<QLineEdit*, kCustomColorRoles> customColorBoxes(Ui::OperatorPanel& ui) {
    return {ui.customColorCanvasBox, ui.customColorSurfaceBox,     ui.customColorRaisedBox,
            ui.customColorBorderBox, ui.customColorTextPrimaryBox, ui.customColorTextSecondaryBox,
            ui.customColorAccentBox};
}

// Sets a control without its handler seeing it: the value is in force already.
template <typename Control, typename Value>
void showQuietly(Control* control, void (Control::*set)(Value), Value value) {
    // The blocker restores the control's earlier blocking state when it goes out of scope.
    const QSignalBlocker blocker(control);
    (control->*set)(value);
}

}  // namespace

// Values that are not finite give 14; others are rounded, then clamped. Example: 11.4 rounds to 11
// and becomes 12; 17.5 rounds to 18; 40 becomes 30.
std::int32_t fontSizeFromBox(double value) {
    if (!std::isfinite(value)) return kDefaultFontSize;
    return static_cast<std::int32_t>(
        std::clamp(std::round(value), kSmallestFontSize, kLargestFontSize));
}

// Values that are not finite give kDefaultCommonFilenameWords, and zero or less gives 100. Capping
// at 50000 before the cast keeps a huge double from overflowing the integer conversion. Example:
// 250.9 truncates to 250; 20 is raised to 100.
std::uint64_t wordLimitFromBox(double value) {
    if (!std::isfinite(value)) return kDefaultCommonFilenameWords;
    if (value <= 0) return kMinWordLimit;
    const auto limit = static_cast<std::uint64_t>(std::min(value, double(kMaxWordLimit)));
    return std::clamp(limit, kMinWordLimit, kMaxWordLimit);
}

PreferencesPanel::PreferencesPanel(PreferencesPanelDeps deps) : deps_(std::move(deps)) {}

void PreferencesPanel::attach() {
    Ui::OperatorPanel& ui = *deps_.panel;
    const auto onIndex = [this](QComboBox* box, void (PreferencesPanel::*handler)(int)) {
        connect(box, &QComboBox::currentIndexChanged, this, handler);
    };
    onIndex(ui.themeSelector, &PreferencesPanel::onThemeSelected);
    onIndex(ui.accentSelector, &PreferencesPanel::onAccentSelected);
    onIndex(ui.skinSelector, &PreferencesPanel::onSkinSelected);
    onIndex(ui.commandLabelSelector, &PreferencesPanel::onCommandLabelsSelected);
    // Each box's lambda captures its own role index, 0 to 6, which onCustomColorEdited uses to
    // name the role.
    const std::array<QLineEdit*, kCustomColorRoles> boxes = customColorBoxes(ui);
    for (int role = 0; role < kCustomColorRoles; ++role) {
        QLineEdit* box = boxes[role];
        connect(box, &QLineEdit::textChanged, this, [this, box, role](const QString& text) {
            // The frame follows every text change, including setText from fillSkinControls, which
            // is not signal-blocked.
            showColorInForce(*box, isHexColorText(text));
            onCustomColorEdited(role, text);
        });
        // Said once the operator is done with the box, not at every key on the way to a colour.
        connect(box, &QLineEdit::editingFinished, this, [this, box] {
            if (!isHexColorText(box->text())) {
                deps_.status->setStatus(QStringLiteral("Colours are #RRGGBB"));
            }
        });
    }
    // The spin boxes give ints; the handlers take doubles and apply the same clamping as the box
    // conversions.
    connect(ui.fontSizeBox, &QSpinBox::valueChanged, this,
            [this](int value) { onFontSizeChanged(value); });
    connect(ui.commonWordLimitBox, &QSpinBox::valueChanged, this,
            [this](int value) { onWordLimitChanged(value); });
    const auto onToggle = [this](QCheckBox* box, void (PreferencesPanel::*handler)(bool)) {
        connect(box, &QCheckBox::toggled, this, handler);
    };
    onToggle(ui.diagnosticsSwitch, &PreferencesPanel::onDiagnosticsToggled);
    onToggle(ui.moveSingerToBottomSwitch, &PreferencesPanel::onMoveToBottomToggled);
    onToggle(ui.proModeSwitch, &PreferencesPanel::onProModeToggled);
    onToggle(ui.backspaceDeletesQueueItemSwitch, &PreferencesPanel::onBackspaceToggled);
    onToggle(ui.quitProtectionSwitch, &PreferencesPanel::onQuitProtectionToggled);
}

void PreferencesPanel::showLoaded() {
    // The word limit box is left as it is here; only applyChangedSettingsFile refills it.
    fillControls(false);
    deps_.appearance->applyFontSize();
}

// Each control is set quietly, so no handler stores a value already in force. The diagnostics
// switch follows the timings, not the preferences.
void PreferencesPanel::fillControls(bool withWordLimit) {
    Ui::OperatorPanel& ui = *deps_.panel;
    const Preferences& p = deps_.settings->preferences();
    showQuietly(ui.themeSelector, &QComboBox::setCurrentIndex, indexOf(kThemeKeys, p.themeMode));
    showQuietly(ui.accentSelector, &QComboBox::setCurrentIndex, indexOf(kAccentKeys, p.accent));
    fillSkinControls();
    showQuietly<QAbstractButton, bool>(ui.startStopSafetySwitch, &QAbstractButton::setChecked,
                                       p.doubleClickRequiredForPlayStop);
    showQuietly<QAbstractButton, bool>(ui.moveSingerToBottomSwitch, &QAbstractButton::setChecked,
                                       p.moveSingerToBottomWhenLive);
    showQuietly<QAbstractButton, bool>(ui.proModeSwitch, &QAbstractButton::setChecked, p.proMode);
    showQuietly<QAbstractButton, bool>(ui.backspaceDeletesQueueItemSwitch,
                                       &QAbstractButton::setChecked, p.backspaceDeletesQueueItem);
    showQuietly<QAbstractButton, bool>(ui.quitProtectionSwitch, &QAbstractButton::setChecked,
                                       p.quitProtectionEnabled);
    showQuietly<QAbstractButton, bool>(ui.diagnosticsSwitch, &QAbstractButton::setChecked,
                                       deps_.timings->enabled());
    showQuietly(ui.fontSizeBox, &QSpinBox::setValue, static_cast<int>(p.applicationFontSize));
    showQuietly(ui.commandLabelSelector, &QComboBox::setCurrentIndex,
                indexOf(kLabelModeKeys, p.commandLabelMode));
    if (withWordLimit) {
        // The limit is clamped to 100 to 50000 before the int cast, so a stored value above 50000
        // shows as 50000.
        showQuietly(
            ui.commonWordLimitBox, &QSpinBox::setValue,
            static_cast<int>(std::clamp(p.commonFilenameWordLimit, kMinWordLimit, kMaxWordLimit)));
    }
}

// Uses the updatingSkinControls_ flag rather than a signal blocker. The boxes' textChanged still
// refreshes each frame, while onSkinSelected and onCustomColorEdited ignore what is shown.
void PreferencesPanel::fillSkinControls() {
    Ui::OperatorPanel& ui = *deps_.panel;
    const Preferences& p = deps_.settings->preferences();
    updatingSkinControls_ = true;
    ui.skinSelector->setCurrentIndex(indexOf(kSkinKeys, p.skinPreset));
    // The custom colour boxes show entries 0 to 6 of the palette in force. Under another skin they
    // show that skin's colours, although their section is hidden.
    ui.customColorsSection->setVisible(p.skinPreset == QStringLiteral("custom"));
    const OperatorPalette palette = deps_.appearance->palette();
    const std::array<QLineEdit*, kCustomColorRoles> boxes = customColorBoxes(ui);
    for (int i = 0; i < kCustomColorRoles; ++i) {
        boxes[i]->setText(colorToHexText(palette.colors[i]));
    }
    updatingSkinControls_ = false;
    // Runs after the flag is cleared, from the preferences as they now stand.
    showWhatTheSkinLeavesOpen();
}

void PreferencesPanel::showWhatTheSkinLeavesOpen() {
    Ui::OperatorPanel& ui = *deps_.panel;
    const Preferences& p = deps_.settings->preferences();
    // A theme or an accent chosen where the skin's own colours stand in for
    // every colour it gives would change nothing on the screen while the
    // status line said it had.
    const QString skinName = ui.skinSelector->itemText(indexOf(kSkinKeys, p.skinPreset));
    // The combo box's own item text names the skin in the tooltip.
    const bool fixed = skinFixesItsColors(p.skinPreset);
    const bool themeOpen = themeChangesColors(p.skinPreset, p.accent, p.customSkinColors);
    // The accent check takes the theme the appearance resolved as dark or light, not the stored
    // theme mode, which can be "system".
    const bool accentOpen =
        accentChangesColors(p.skinPreset, deps_.appearance->dark(), p.customSkinColors);
    const auto show = [&](QComboBox* box, bool open, const QString& reason) {
        // A disabled selector keeps its value; the tooltip says why it cannot be changed.
        box->setEnabled(open);
        box->setToolTip(open ? QString() : reason.arg(skinName));
    };
    show(ui.themeSelector, themeOpen, QStringLiteral("The %1 skin sets its own colours."));
    // A fixed skin ignores both theme and accent; a custom skin can have its own accent colour in
    // force, hence the two reasons.
    show(ui.accentSelector, accentOpen,
         fixed ? QStringLiteral("The %1 skin sets its own colours.")
               : QStringLiteral("The %1 skin sets its own accent colour."));
}

void PreferencesPanel::applyChangedSettingsFile(const ApplicationSettings& file) {
    SettingsController& settings = *deps_.settings;
    // The watch and the remote server's save keep away from the file until
    // the apply ends, on every way out: a failure part-way keeps what was
    // put in force so far.
    struct ApplyScope {
        // Copying is deleted so that only one scope turns the apply flag off.
        SettingsController& settings;
        explicit ApplyScope(SettingsController& s) : settings(s) {
            settings.setApplyInProgress(true);
        }
        ~ApplyScope() { settings.setApplyInProgress(false); }
        ApplyScope(const ApplyScope&) = delete;
        ApplyScope& operator=(const ApplyScope&) = delete;
    } scope(settings);
    // A copy taken before the file is taken in, so that each change can be detected afterwards.
    const Preferences before = settings.preferences();
    // The common cache is rebuilt only when taking the file's preferences reports true.
    if (settings.takeFilePreferences(file)) deps_.rebuildCommonCache();
    deps_.applyMusicVolume(file.musicVolume);
    // Only what the file changed is put in force again: a file saved for
    // another value leaves the window as it is, without a polish or a layout.
    const Preferences& now = settings.preferences();
    const bool lookChanged = now.themeMode != before.themeMode || now.accent != before.accent ||
                             now.skinPreset != before.skinPreset ||
                             now.customSkinColors != before.customSkinColors;
    // The theme resources are re-applied only when the theme, accent, skin or custom colours
    // differ from before.
    if (lookChanged) deps_.appearance->applyThemeResources();
    // The size follows any change of the look, as applyFontSize asks to
    // come after the style sheets.
    if (lookChanged || now.applicationFontSize != before.applicationFontSize) {
        deps_.appearance->applyFontSize();
    }
    if (now.commandLabelMode != before.commandLabelMode) deps_.appearance->applyCommandLabels();
    // The controls are refilled, word limit included, so that they show the file's values.
    fillControls(true);
    settings.mirrorToLocalSettings();
    deps_.reloadAudienceSettings();
    deps_.applyRemoteServer(file);
    // An empty folder, or the folder already loaded, needs no load.
    if (file.mediaFolder.empty() || file.mediaFolder == deps_.mediaFolder()) return;
    // While the media folder is busy, the load is left for later and the status line says so.
    if (deps_.mediaFolderBusy()) {
        deps_.status->setStatus(QStringLiteral(
            "jexo.json changed; media folder will be loaded after the current event is clear."));
        return;
    }
    deps_.loadMediaFolder();
}

void PreferencesPanel::showColorInForce(QLineEdit& box, bool inForce) {
    // The danger colour of the look in force frames a text that is no colour.
    const QString sheet =
        inForce ? QString()
                : QStringLiteral("QLineEdit { border: 2px solid palette(bright-text); }");
    // The sheet is set only when it changes, so typing that keeps a box valid or invalid does not
    // restyle it at every key.
    if (box.styleSheet() != sheet) box.setStyleSheet(sheet);
}

// Until the settings are loaded, control changes, such as those from the first filling, neither
// change nor store anything.
bool PreferencesPanel::acting() const { return deps_.settings->loaded(); }

std::function<void(bool)> PreferencesPanel::reporter(const QString& success,
                                                     const QString& failure) const {
    // The callback holds its own copies of the two texts and the status pointer, and reports
    // whether the value was stored.
    return [status = deps_.status, success, failure](bool stored) {
        status->setStatus(stored ? success : failure);
    };
}

void PreferencesPanel::onThemeSelected(int index) {
    const std::optional<QString> theme = keyAt(kThemeKeys, index);
    Preferences& p = deps_.settings->preferencesInForce();
    // The theme is put in force before the resources are applied, so the look reads the new mode.
    if (!acting() || !theme || *theme == p.themeMode) return;
    p.themeMode = *theme;
    deps_.appearance->applyThemeResources();
    // The palette changes with the theme, so the custom colour boxes and the selectors' enabled
    // state are refreshed.
    fillSkinControls();
    deps_.settings->storeStringPreference(
        QStringLiteral("appearanceThemeMode"), *theme,
        reporter(
            QStringLiteral("Operator theme set to ") + *theme + QStringLiteral("."),
            QStringLiteral("The theme changed for this session, but Jexo could not retain it.")));
}

void PreferencesPanel::onAccentSelected(int index) {
    const std::optional<QString> accent = keyAt(kAccentKeys, index);
    Preferences& p = deps_.settings->preferencesInForce();
    // As with the theme, an unchanged accent or an index outside the list does nothing.
    if (!acting() || !accent || *accent == p.accent) return;
    p.accent = *accent;
    deps_.appearance->applyThemeResources();
    fillSkinControls();
    deps_.settings->storeStringPreference(
        QStringLiteral("appearanceAccent"), *accent,
        reporter(
            QStringLiteral("Operator accent set to ") + *accent + QStringLiteral("."),
            QStringLiteral("The accent changed for this session, but Jexo could not retain it.")));
}

void PreferencesPanel::onSkinSelected(int index) {
    const std::optional<QString> skin = keyAt(kSkinKeys, index);
    Preferences& p = deps_.settings->preferencesInForce();
    // Ignores the selector's own index change while fillSkinControls or onCustomColorEdited set
    // it.
    if (!acting() || updatingSkinControls_ || !skin || *skin == p.skinPreset) return;
    p.skinPreset = *skin;
    // Seeding happens only while the map is empty, so colours from an earlier custom skin are
    // kept. Example: with "teal" on a dark theme, entries 0 to 6 of the default dark teal palette
    // are stored as "#RRGGBB" texts.
    if (*skin == QStringLiteral("custom") && p.customSkinColors.isEmpty()) {
        // A new custom skin starts from the default skin's look.
        const OperatorPalette seed = accentPalette(p.accent, deps_.appearance->dark());
        for (int i = 0; i < kCustomColorRoles; ++i) {
            p.customSkinColors.insert(customColorRoles()[i], colorToHexText(seed.colors[i]));
        }
    }
    // The boxes and the selector states are filled before the look is applied.
    fillSkinControls();
    deps_.appearance->applyThemeResources();
    deps_.settings->storeStringPreference(
        QStringLiteral("skinPreset"), *skin,
        reporter(
            QStringLiteral("Operator skin set to ") + *skin + QStringLiteral("."),
            QStringLiteral("The skin changed for this session, but Jexo could not retain it.")));
}

void PreferencesPanel::onCustomColorEdited(int role, const QString& text) {
    // Texts on the way to a colour while the operator types do nothing.
    if (!acting() || updatingSkinControls_ || !isHexColorText(text)) return;
    Preferences& p = deps_.settings->preferencesInForce();
    // A valid colour switches the skin to custom, and the colour is stored in upper case.
    p.skinPreset = QStringLiteral("custom");
    p.customSkinColors.insert(customColorRoles()[role], toUpperText(text));
    Ui::OperatorPanel& ui = *deps_.panel;
    // The flag keeps onSkinSelected from acting on the index change below.
    updatingSkinControls_ = true;
    ui.skinSelector->setCurrentIndex(indexOf(kSkinKeys, p.skinPreset));
    ui.customColorsSection->setVisible(true);
    showWhatTheSkinLeavesOpen();
    deps_.appearance->applyThemeResources();
    // The whole settings are saved, because both the skin and the colour map changed.
    deps_.settings->saveSettings(reporter(
        QStringLiteral("Custom operator skin updated."),
        QStringLiteral("The custom skin changed for this session, but Jexo could not retain it.")));
    updatingSkinControls_ = false;
}

void PreferencesPanel::onFontSizeChanged(double value) {
    if (!acting()) return;
    // The box is corrected quietly to the clamped size. Example: 11 is shown as 12 and stored as
    // 12.
    const std::int32_t size = fontSizeFromBox(value);
    QSpinBox* box = deps_.panel->fontSizeBox;
    if (box->value() != size) showQuietly(box, &QSpinBox::setValue, static_cast<int>(size));
    Preferences& p = deps_.settings->preferencesInForce();
    // A size equal to the one in force stops here, after the box correction.
    if (size == p.applicationFontSize) return;
    p.applicationFontSize = size;
    deps_.appearance->applyFontSize();
    deps_.settings->storeDoublePreference(
        QStringLiteral("applicationFontSize"), size,
        reporter(QStringLiteral("Application font size set to %1.").arg(size),
                 QStringLiteral(
                     "The font size changed for this session, but Jexo could not retain it.")));
}

void PreferencesPanel::onCommandLabelsSelected(int index) {
    const std::optional<QString> mode = keyAt(kLabelModeKeys, index);
    Preferences& p = deps_.settings->preferencesInForce();
    if (!acting() || !mode || *mode == p.commandLabelMode) return;
    p.commandLabelMode = *mode;
    deps_.appearance->applyCommandLabels();
    QString shown = *mode;
    // The key's first letter is capitalised for the status line: "icon" shows as "Icon". Keys are
    // never empty, so index 0 exists.
    shown[0] = shown[0].toUpper();
    deps_.settings->storeStringPreference(
        QStringLiteral("commandLabelMode"), *mode,
        reporter(
            QStringLiteral("Command labels set to ") + shown + QStringLiteral("."),
            QStringLiteral("The command label setting changed for this session, but Jexo could "
                           "not retain it.")));
}

void PreferencesPanel::onDiagnosticsToggled(bool on) {
    Timings& timings = *deps_.timings;
    // Compares with the timings' own state, not the preferences. Turning diagnostics off also
    // clears the recorded timings.
    if (!acting() || on == timings.enabled()) return;
    timings.setEnabled(on);
    if (!on) timings.clear();
    deps_.settings->storeBoolPreference(
        QStringLiteral("diagnosticsEnabled"), on,
        reporter(
            on ? QStringLiteral("Diagnostics enabled.") : QStringLiteral("Diagnostics disabled."),
            QStringLiteral(
                "Diagnostics changed for this session, but Jexo could not retain the setting.")));
    // The report is refreshed after the change, so it matches the new state.
    deps_.refreshDiagnosticsReport();
}

void PreferencesPanel::onWordLimitChanged(double value) {
    if (!acting()) return;
    const std::uint64_t limit = wordLimitFromBox(value);
    QSpinBox* box = deps_.panel->commonWordLimitBox;
    // The box is corrected quietly to the clamped limit. Example: 50 shows as 100.
    if (box->value() != static_cast<int>(limit)) {
        showQuietly(box, &QSpinBox::setValue, static_cast<int>(limit));
    }
    Preferences& p = deps_.settings->preferencesInForce();
    if (limit == p.commonFilenameWordLimit) return;
    p.commonFilenameWordLimit = limit;
    // Only a failure is reported; a successful save says nothing.
    deps_.settings->saveSettings([status = deps_.status](bool saved) {
        if (!saved) {
            status->setStatus(QStringLiteral(
                "CommonCache setting changed for this session, but Jexo could not persist it."));
        }
    });
    // The cache is rebuilt with the new limit, whatever the outcome of the save.
    deps_.rebuildCommonCache();
}

void PreferencesPanel::onMoveToBottomToggled(bool on) {
    Preferences& p = deps_.settings->preferencesInForce();
    if (!acting() || on == p.moveSingerToBottomWhenLive) return;
    // The settings controller's setter changes this preference itself; this handler only checks
    // and reports.
    deps_.settings->setMoveSingerToBottomWhenLive(
        on,
        reporter(
            on ? QStringLiteral("A singer will move to the bottom when their performance starts.")
               : QStringLiteral("A singer will stay in place while live and move to the bottom "
                                "when completed."),
            QStringLiteral("The singer rotation setting changed for this session, but Jexo "
                           "could not retain it.")));
}

void PreferencesPanel::onProModeToggled(bool on) {
    Preferences& p = deps_.settings->preferencesInForce();
    if (!acting() || on == p.proMode) return;
    deps_.settings->setProMode(
        on,
        reporter(
            on ? QStringLiteral("Pro mode enabled; duplicate-song confirmation is skipped.")
               : QStringLiteral("Pro mode disabled; duplicate songs require confirmation."),
            QStringLiteral("Pro mode changed for this session, but Jexo could not retain it.")));
}

void PreferencesPanel::onBackspaceToggled(bool on) {
    Preferences& p = deps_.settings->preferencesInForce();
    if (!acting() || on == p.backspaceDeletesQueueItem) return;
    // This preference is put in force here, then stored.
    p.backspaceDeletesQueueItem = on;
    deps_.settings->storeBoolPreference(
        QStringLiteral("backspaceDeletesQueueItem"), on,
        reporter(
            on ? QStringLiteral("Backspace can remove the selected queue item when the Queue tab "
                                "is active.")
               : QStringLiteral("Backspace queue removal disabled."),
            QStringLiteral("The Backspace safety setting changed for this session, but Jexo "
                           "could not retain it.")));
}

void PreferencesPanel::onQuitProtectionToggled(bool on) {
    Preferences& p = deps_.settings->preferencesInForce();
    if (!acting() || on == p.quitProtectionEnabled) return;
    // As with moving a singer to the bottom, the setter changes the preference and stores it.
    deps_.settings->setQuitProtectionEnabled(
        on,
        reporter(on ? QStringLiteral("Quit protection enabled for Exit, Ctrl+Q, and window close.")
                    : QStringLiteral("Quit protection disabled."),
                 QStringLiteral("The quit protection setting changed for this session, but "
                                "Jexo could not retain it.")));
}

}  // namespace jexo::desktop
