#include "platform/qt/appearance/OperatorAppearance.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <utility>

#include "platform/qt/appearance/SettingsController.h"
#include "platform/qt/system/SystemColorScheme.h"

namespace jexo::desktop {
namespace {

// Dynamic properties that keep what a widget had before the look changed it.
constexpr const char* kOriginalPixelSize = "jexoOriginalPixelSize";
constexpr const char* kCommandLabel = "jexoCommandLabel";
constexpr int kDarkWindowLightness = 128;

}  // namespace

OperatorAppearance::OperatorAppearance(QWidget& window, std::vector<CommandButton> buttons,
                                       const SettingsController& settings,
                                       const SystemColorScheme& scheme)
    : window_(window), buttons_(std::move(buttons)), settings_(settings), scheme_(scheme) {}

bool OperatorAppearance::dark() const {
    const QString& mode = settings_.preferences().themeMode;
    if (mode == QStringLiteral("dark")) return true;
    if (mode == QStringLiteral("light")) return false;
    if (const std::optional<bool> prefersDark = scheme_.prefersDark()) return *prefersDark;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kDarkWindowLightness;
}

OperatorPalette OperatorAppearance::palette() const {
    const Preferences& p = settings_.preferences();
    return buildOperatorPalette(p.skinPreset, p.accent, dark(), p.customSkinColors);
}

void OperatorAppearance::applyThemeResources() {
    if (scheme_.highContrast()) {
        if (!appliedStyleSheet_.isEmpty()) window_.setStyleSheet(QString());
        appliedStyleSheet_.clear();
        setPaletteOnWindow(QPalette());
        return;
    }
    const OperatorPalette colors = palette();
    // Setting a style sheet polishes every widget again: only a changed one
    // is set.
    QString styleSheet = operatorStyleSheet(colors);
    if (styleSheet != appliedStyleSheet_) {
        window_.setStyleSheet(styleSheet);
        appliedStyleSheet_ = std::move(styleSheet);
    }
    setPaletteOnWindow(operatorQPalette(colors));
}

void OperatorAppearance::setPaletteOnWindow(const QPalette& palette) {
    // The style sheet's polish gives each widget a palette of its own, so
    // the window's palette no longer reaches them by inheritance: each
    // widget of the window gets it, after the polish. Widgets made later
    // inherit it from their parent.
    window_.setPalette(palette);
    const QList<QWidget*> widgets = window_.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->window() == &window_) widget->setPalette(palette);
    }
}

void OperatorAppearance::applyFontSize() {
    // Sizes are pixels, as the host reads them on the screen.
    const int size = settings_.preferences().applicationFontSize;
    const QList<QWidget*> widgets = window_.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->window() != &window_) continue;
        QFont font = widget->font();
        if (qobject_cast<QLabel*>(widget) != nullptr) {
            QVariant original = widget->property(kOriginalPixelSize);
            if (!original.isValid()) {
                original = QFontInfo(font).pixelSize();
                widget->setProperty(kOriginalPixelSize, original);
            }
            font.setPixelSize(static_cast<int>(textFontSize(original.toInt(), size)));
        } else {
            font.setPixelSize(size);
        }
        widget->setFont(font);
    }
}

void OperatorAppearance::applyCommandLabels() {
    const CommandLabels mode = commandLabels(settings_.preferences().commandLabelMode);
    for (const CommandButton& command : buttons_) {
        QPushButton& button = *command.button;
        QVariant label = button.property(kCommandLabel);
        if (!label.isValid()) {
            label = button.text();
            button.setProperty(kCommandLabel, label);
            if (button.accessibleName().isEmpty()) button.setAccessibleName(label.toString());
            if (button.toolTip().isEmpty()) button.setToolTip(label.toString());
        }
        const QIcon icon = QIcon::fromTheme(command.iconName);
        const bool iconOnly = mode == CommandLabels::Icon && !icon.isNull();
        button.setIcon(mode == CommandLabels::Text ? QIcon() : icon);
        button.setText(iconOnly ? QString() : label.toString());
    }
}

}  // namespace jexo::desktop
