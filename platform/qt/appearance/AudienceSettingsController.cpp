#include "platform/qt/appearance/AudienceSettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "platform/qt/appearance/SettingsController.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/event/EventSession.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/store/LocalSettings.h"
#include "platform/qt/system/FilePicker.h"
#include "ui_OperatorPanel.h"

namespace jexo::desktop {

const QStringList kAudienceBackgroundFileTypes = {QStringLiteral(".png"),  QStringLiteral(".jpg"),
                                                  QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                                                  QStringLiteral(".gif"),  QStringLiteral(".webp")};

namespace {

const QString kSettingNotRetained =
    QStringLiteral("The audience setting changed for this session, but Jexo could not retain it.");
const QString kBackgroundNotRetained = QStringLiteral(
    "The audience background image setting changed for this session, but Jexo "
    "could not retain it.");

// The choices of the three marquee selection boxes, by index.
const QStringList kPositions = {QStringLiteral("bottom"), QStringLiteral("top")};
const QStringList kDirections = {QStringLiteral("left"), QStringLiteral("right")};
const QStringList kSpeeds = {QStringLiteral("normal"), QStringLiteral("slow"),
                             QStringLiteral("fast")};

// The index whose choice is exactly `text`, else 0.
int choiceIndex(const QStringList& choices, const QString& text) {
    return std::max<int>(0, static_cast<int>(choices.indexOf(text)));
}

// A line's controls.
struct LineControls {
    QLineEdit* text;
    QSpinBox* fontSize;
    QLineEdit* textColor;
    QLineEdit* backgroundColor;
    QLineEdit* outlineColor;
};

std::array<LineControls, kAudienceLineCount> lineControls(Ui::OperatorPanel& p) {
    return {{
        {p.audienceBrandText, p.audienceBrandFontSizeBox, p.audienceBrandTextColorBox,
         p.audienceBrandBackgroundColorBox, p.audienceBrandOutlineColorBox},
        {p.audienceEventText, p.audienceEventFontSizeBox, p.audienceEventTextColorBox,
         p.audienceEventBackgroundColorBox, p.audienceEventOutlineColorBox},
        {p.audienceVenueText, p.audienceVenueFontSizeBox, p.audienceVenueTextColorBox,
         p.audienceVenueBackgroundColorBox, p.audienceVenueOutlineColorBox},
        {p.audienceMessageText, p.audienceMessageFontSizeBox, p.audienceMessageTextColorBox,
         p.audienceMessageBackgroundColorBox, p.audienceMessageOutlineColorBox},
        {p.audienceFooterText, p.audienceFooterFontSizeBox, p.audienceFooterTextColorBox,
         p.audienceFooterBackgroundColorBox, p.audienceFooterOutlineColorBox},
    }};
}

// Sets `box` to `value` unless it shows it already (which would raise its change event).
void showValue(QSpinBox& box, int value) {
    if (box.value() != value) box.setValue(value);
}

}  // namespace

AudienceSettingsController::AudienceSettingsController(AudienceSettingsDeps deps,
                                                       Ui::OperatorPanel& panel)
    : deps_(std::move(deps)), panel_(panel) {
    // A count of 0 names the default number of singers; the box says so.
    panel_.audienceMarqueeSingerCountBox->setSpecialValueText(
        QStringLiteral("Default (%1)").arg(kAudienceDefaultMarqueeSingers));
    connectControls();
}

bool AudienceSettingsController::loaded() const { return deps_.settings->loaded() && !populating_; }

void AudienceSettingsController::connectControls() {
    Ui::OperatorPanel& p = panel_;
    const std::array<LineControls, kAudienceLineCount> lines = lineControls(p);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        const LineControls& c = lines[line];
        connect(c.text, &QLineEdit::textChanged, this, [this, line](const QString& text) {
            onTextFieldChanged(kAudienceLineKeys[line], text);
        });
        connect(c.fontSize, &QSpinBox::valueChanged, this, [this] { onFieldStyleChanged(); });
        for (QLineEdit* color : {c.textColor, c.backgroundColor, c.outlineColor}) {
            connect(color, &QLineEdit::textChanged, this, [this] { onFieldStyleChanged(); });
        }
    }
    connect(p.audienceBackgroundPathBox, &QLineEdit::textChanged, this,
            [this](const QString& text) { onTextFieldChanged(kAudienceBackgroundImageKey, text); });
    connect(p.audienceMarqueeTextBox, &QLineEdit::textChanged, this,
            &AudienceSettingsController::onMarqueeTextChanged);
    connect(p.audienceShadowStrengthBox, &QSpinBox::valueChanged, this,
            &AudienceSettingsController::onTextShadowStrengthChanged);
    connect(p.audienceMarqueeSwitch, &QCheckBox::toggled, this,
            &AudienceSettingsController::onMarqueeEnabledToggled);
    connect(p.audienceMarqueeSingerCountBox, &QSpinBox::valueChanged, this,
            &AudienceSettingsController::onMarqueeSingerCountChanged);
    connect(p.audienceMarqueePositionSelector, &QComboBox::currentIndexChanged, this,
            &AudienceSettingsController::onMarqueePositionChanged);
    connect(p.audienceMarqueeDirectionSelector, &QComboBox::currentIndexChanged, this,
            &AudienceSettingsController::onMarqueeDirectionChanged);
    connect(p.audienceMarqueeSpeedSelector, &QComboBox::currentIndexChanged, this,
            &AudienceSettingsController::onMarqueeSpeedChanged);
    connect(p.clearAudienceBackgroundButton, &QPushButton::clicked, this,
            &AudienceSettingsController::clearBackgroundImage);
    connect(p.chooseAudienceBackgroundButton, &QPushButton::clicked, this,
            [this] { chooseBackgroundImage(); });
    connect(p.startStopSafetySwitch, &QCheckBox::toggled, this,
            &AudienceSettingsController::onStartStopSafetyToggled);
}

void AudienceSettingsController::load() {
    AudienceWindow* audience = deps_.audienceWindow();
    if (audience == nullptr) return;
    settings_ = readAudienceSettings();
    marqueeShown_ = marqueeText();
    applyAudienceSettings(*audience, settings_, marqueeShown_);
}

QString AudienceSettingsController::marqueeText() const {
    return audienceMarqueeText(settings_, deps_.session->model(), deps_.upNextSingerId());
}

void AudienceSettingsController::refreshUpNext() {
    AudienceWindow* audience = deps_.audienceWindow();
    if (audience == nullptr) return;
    const QString text = marqueeText();
    if (text == marqueeShown_) return;
    marqueeShown_ = text;
    audience->configureMarquee(text, settings_.marqueeEnabled && !text.isEmpty(),
                               settings_.marqueePosition, settings_.marqueeDirection,
                               settings_.marqueeSpeed);
}

void AudienceSettingsController::populateControls() {
    populating_ = true;
    const AudienceSettings s = readAudienceSettings();
    Ui::OperatorPanel& p = panel_;
    const std::array<LineControls, kAudienceLineCount> lines = lineControls(p);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        const LineControls& c = lines[line];
        const AudienceLineStyle& style = s.styles[line];
        c.text->setText(s.texts[line]);
        c.fontSize->setValue(static_cast<int>(std::lround(style.fontSize)));
        c.textColor->setText(style.textColor);
        c.backgroundColor->setText(style.backgroundColor);
        c.outlineColor->setText(style.outlineColor);
    }
    p.audienceBackgroundPathBox->setText(s.backgroundImagePath);
    p.audienceShadowStrengthBox->setValue(
        static_cast<int>(std::lround(std::clamp(s.shadowStrength, 0.0, 1.0) * 100)));
    p.audienceMarqueeSwitch->setChecked(s.marqueeEnabled);
    p.audienceMarqueeTextBox->setText(s.marqueeText);
    p.audienceMarqueePositionSelector->setCurrentIndex(choiceIndex(kPositions, s.marqueePosition));
    p.audienceMarqueeDirectionSelector->setCurrentIndex(
        choiceIndex(kDirections, s.marqueeDirection));
    p.audienceMarqueeSpeedSelector->setCurrentIndex(choiceIndex(kSpeeds, s.marqueeSpeed));
    p.audienceMarqueeSingerCountBox->setValue(s.marqueeSingerCount);
    p.startStopSafetySwitch->setChecked(
        deps_.settings->preferences().doubleClickRequiredForPlayStop);
    populating_ = false;
}

std::function<void(bool)> AudienceSettingsController::failureReporter(
    const QString& failure) const {
    return [status = deps_.status, failure](bool stored) {
        if (!stored) status->setStatus(failure);
    };
}

void AudienceSettingsController::storeText(const QString& key, const QString& text,
                                           const QString& failure) {
    deps_.settings->saveAudienceTextSetting(key, text, failureReporter(failure));
}

void AudienceSettingsController::onTextFieldChanged(const QString& key, const QString& text) {
    if (!loaded()) return;
    storeText(key, text, kSettingNotRetained);
}

void AudienceSettingsController::onMarqueeTextChanged(const QString& text) {
    if (!loaded()) return;
    storeText(kAudienceMarqueeTextKey, text, kSettingNotRetained);
}

void AudienceSettingsController::onFieldStyleChanged() {
    if (!loaded()) return;
    // All twenty values in one write of each store: a keystroke in a colour box must not cost
    // twenty verified writes.
    DurableStringMap durable;
    std::map<QString, LocalSettingValue> local;
    const std::array<LineControls, kAudienceLineCount> lines = lineControls(panel_);
    for (int line = 0; line < kAudienceLineCount; ++line) {
        const LineControls& c = lines[line];
        const double size = normalizeAudienceFontSize(line, c.fontSize->value());
        showValue(*c.fontSize, static_cast<int>(std::lround(size)));
        durable.insert(audienceFontSizeKey(line), QString::asprintf("%f", size));
        const std::pair<QString, QString> colors[] = {
            {audienceTextColorKey(line), normalizeTextColorText(c.textColor->text())},
            {audienceBackgroundColorKey(line), normalizeColorText(c.backgroundColor->text())},
            {audienceOutlineColorKey(line), normalizeColorText(c.outlineColor->text())}};
        for (const auto& [key, color] : colors) {
            durable.insert(key, color);
            local.insert_or_assign(key, color);
        }
    }
    // The sizes live in the durable strings alone: when those refuse, not every value is kept.
    deps_.settings->storeDurableStrings(
        durable,
        failureReporter(QStringLiteral("The audience field style changed for this session, but "
                                       "Jexo could not retain every value.")));
    storeLocalSettingsInBackground(local, nullptr, {});
    load();
}

void AudienceSettingsController::onTextShadowStrengthChanged(int percent) {
    if (!loaded()) return;
    const double value = normalizeShadowPercent(percent);
    showValue(*panel_.audienceShadowStrengthBox, static_cast<int>(std::lround(value)));
    const double strength = value / 100;
    // The audience shows the strength once it is kept.
    deps_.settings->storeDurableStrings(
        {{kAudienceTextShadowStrengthKey, QString::asprintf("%f", strength)}},
        [self = QPointer<AudienceSettingsController>(this), strength](bool stored) {
            if (!self) return;
            if (!stored) {
                self->deps_.status->setStatus(
                    QStringLiteral("The audience text shadow setting changed for this session, "
                                   "but Jexo could not retain it."));
                return;
            }
            self->settings_.shadowStrength = strength;
            if (AudienceWindow* audience = self->deps_.audienceWindow()) {
                audience->setTextShadow(strength);
            }
        });
}

void AudienceSettingsController::onMarqueeEnabledToggled(bool on) {
    if (!loaded()) return;
    deps_.settings->saveAudienceToggleSetting(
        kAudienceMarqueeEnabledKey, on,
        failureReporter(QStringLiteral("The audience marquee setting changed for this session, "
                                       "but Jexo could not retain it.")));
}

void AudienceSettingsController::onMarqueeSingerCountChanged(int count) {
    if (!loaded()) return;
    const std::int32_t normal = normalizeMarqueeSingerCount(count);
    showValue(*panel_.audienceMarqueeSingerCountBox, normal);
    deps_.settings->saveAudienceMarqueeSingerCount(
        kAudienceMarqueeSingerCountKey, normal,
        failureReporter(QStringLiteral("The audience marquee singer count changed for this "
                                       "session, but Jexo could not retain it.")));
}

void AudienceSettingsController::onMarqueePositionChanged(int index) {
    if (!loaded() || index < 0 || index >= kPositions.size()) return;
    storeText(kAudienceMarqueePositionKey, kPositions[index],
              QStringLiteral("The audience marquee position changed for this session, but Jexo "
                             "could not retain it."));
}

void AudienceSettingsController::onMarqueeDirectionChanged(int index) {
    if (!loaded() || index < 0 || index >= kDirections.size()) return;
    storeText(kAudienceMarqueeDirectionKey, kDirections[index],
              QStringLiteral("The audience marquee direction changed for this session, but Jexo "
                             "could not retain it."));
}

void AudienceSettingsController::onMarqueeSpeedChanged(int index) {
    if (!loaded() || index < 0 || index >= kSpeeds.size()) return;
    storeText(kAudienceMarqueeSpeedKey, kSpeeds[index],
              QStringLiteral("The audience marquee speed changed for this session, but Jexo could "
                             "not retain it."));
}

void AudienceSettingsController::clearBackgroundImage() {
    if (populating_) return;
    panel_.audienceBackgroundPathBox->clear();
    storeText(kAudienceBackgroundImageKey, QString(), kBackgroundNotRetained);
}

FireAndForget AudienceSettingsController::chooseBackgroundImage() {
    if (populating_) co_return;
    const QPointer<AudienceSettingsController> self(this);
    try {
        const std::optional<QString> picked =
            co_await pickFile(*deps_.filePicker, deps_.pickerOwner, kAudienceBackgroundFileTypes);
        if (!self || !picked) co_return;
        panel_.audienceBackgroundPathBox->setText(*picked);
        deps_.settings->saveAudienceTextSetting(
            kAudienceBackgroundImageKey, *picked, [status = deps_.status](bool stored) {
                status->setStatus(stored ? QStringLiteral("Audience background image updated.")
                                         : QStringLiteral("The audience background image changed "
                                                          "for this session, but Jexo could not "
                                                          "retain it."));
            });
    } catch (...) {
        // The top of a detached coroutine: nothing may pass.
        if (self) {
            deps_.status->setStatus(
                QStringLiteral("Could not choose an audience background image."));
        }
    }
}

void AudienceSettingsController::onStartStopSafetyToggled(bool on) {
    if (!deps_.settings->loaded()) return;
    if (on == deps_.settings->preferences().doubleClickRequiredForPlayStop) return;
    deps_.settings->setDoubleClickRequiredForPlayStop(on, [status = deps_.status, on](bool stored) {
        if (!stored) {
            status->setStatus(
                QStringLiteral("The Start/Stop safety setting changed for this session, but Jexo "
                               "could not retain it."));
        } else {
            status->setStatus(
                on ? QStringLiteral("Start/Stop now requires two activations within the "
                                    "double-click interval.")
                   : QStringLiteral("Start/Stop now activates immediately."));
        }
    });
    deps_.startStopSafetyChanged();
}

}  // namespace jexo::desktop
