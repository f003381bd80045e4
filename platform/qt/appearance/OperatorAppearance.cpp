#include "platform/qt/appearance/OperatorAppearance.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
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
constexpr const char* kOwnStyleSheet = "jexoOwnStyleSheet";
// Set on a hidden widget that takes the base font size when next shown:
// true when it is held at its size only until then (it inherits otherwise).
constexpr const char* kAwaitsFontSize = "jexoAwaitsFontSize";
constexpr int kDarkWindowLightness = 128;

// A text given a rank (a title, a headline, a caption) in its form.
bool ranked(const QWidget& widget) { return widget.property(kTextRankProperty).isValid(); }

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
    const bool highContrast = scheme_.highContrast();
    const OperatorPalette colors = palette();
    const QPalette canvas = highContrast ? QPalette() : operatorQPalette(colors, false);
    const QPalette panel = highContrast ? QPalette() : operatorQPalette(colors, true);
    // Set on the window, the canvas reaches every widget that inherits its
    // palette in one pass of Qt's own propagation.
    window_.setPalette(canvas);
    const QList<QWidget*> widgets = window_.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->window() != &window_) continue;
        // Only the few widgets the palette cannot colour get rules of their
        // own: a style sheet set on the whole window would polish every
        // widget again at each change.
        if (const std::optional<StyledPart> part = styledPart(*widget)) {
            setLookRules(*widget, highContrast ? QString() : operatorStyleRules(colors, *part));
        }
        // After the polish, which gives a widget with a style sheet a
        // palette of its own that the window's no longer reaches: a widget
        // under a style sheet, the children of one, a palette set on a
        // widget and a panel and its children, which would inherit the
        // panel's, are given theirs one by one.
        const QWidget& parent = *widget->parentWidget();
        const bool ownPanel = isPanel(*widget);
        if (ownPanel || isPanel(parent) || widget->testAttribute(Qt::WA_SetPalette) ||
            widget->testAttribute(Qt::WA_StyleSheet) || parent.testAttribute(Qt::WA_StyleSheet)) {
            widget->setPalette(ownPanel ? panel : canvas);
        }
    }
}

bool OperatorAppearance::isPanel(const QWidget& widget) {
    const auto* frame = qobject_cast<const QFrame*>(&widget);
    return frame != nullptr && frame->autoFillBackground();
}

std::optional<StyledPart> OperatorAppearance::styledPart(const QWidget& widget) {
    if (widget.objectName() == QStringLiteral("startStopButton")) return StyledPart::StartStop;
    if (qobject_cast<const QAbstractItemView*>(&widget) != nullptr) return StyledPart::ItemView;
    if (qobject_cast<const QTabBar*>(&widget) != nullptr) return StyledPart::TabBar;
    if (const auto* button = qobject_cast<const QPushButton*>(&widget);
        button != nullptr && button->isCheckable()) {
        return StyledPart::Toggle;
    }
    if (widget.property(kTextToneProperty).toString() == QStringLiteral("danger")) {
        return StyledPart::DangerText;
    }
    return std::nullopt;
}

void OperatorAppearance::setLookRules(QWidget& widget, const QString& rules) {
    QVariant own = widget.property(kOwnStyleSheet);
    if (!own.isValid()) {
        // A sheet of bare declarations is the widget's own rule; it stays
        // one beside the look's rules.
        QString sheet = widget.styleSheet();
        if (!sheet.isEmpty() && !sheet.contains(QLatin1Char('{'))) {
            sheet = QStringLiteral("* { ") + sheet + QStringLiteral(" }");
        }
        own = sheet;
        widget.setProperty(kOwnStyleSheet, own);
    }
    const QString sheet = own.toString() + QLatin1Char('\n') + rules;
    if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}

void OperatorAppearance::applyFontSize() {
    // Sizes are pixels, as the host reads them on the screen.
    const int size = settings_.preferences().applicationFontSize;
    QFont base = window_.font();
    base.setPixelSize(size);
    applyFontSizeWithin(window_, [this, &base] { window_.setFont(base); });
}

void OperatorAppearance::applyFontSizeWithin(QWidget& top, const std::function<void()>& reach) {
    const int size = settings_.preferences().applicationFontSize;
    // The top is walked too unless it is the window: a part shown at last
    // may have a font or a style sheet of its own.
    QList<QWidget*> widgets = top.findChildren<QWidget*>();
    if (&top != &window_) widgets.prepend(&top);
    // While the window is shown, a hidden part (a closed overlay, a tab's
    // page not in front) takes the size when it is next shown: re-fonting
    // it now would cost the change as much again for nothing on the screen.
    // Its font is held at the size it has, so that Qt's propagation stops
    // there, until its Show event (see eventFilter).
    const bool deferHidden = window_.isVisible();
    const auto waits = [&top, deferHidden](const QWidget& widget) {
        return deferHidden && &widget != &top && !widget.isVisibleTo(&top);
    };
    for (QWidget* widget : widgets) {
        if (widget->window() != &window_ || !waits(*widget)) continue;
        QWidget& parent = *widget->parentWidget();
        if (&parent != &top && waits(parent)) continue;
        if (!widget->property(kAwaitsFontSize).isValid()) {
            const bool inherits = !ranked(*widget) && !widget->testAttribute(Qt::WA_SetFont) &&
                                  !widget->testAttribute(Qt::WA_StyleSheet) &&
                                  !parent.testAttribute(Qt::WA_StyleSheet);
            widget->setProperty(kAwaitsFontSize, inherits);
            widget->installEventFilter(this);
            if (inherits) {
                QFont held = widget->font();
                held.setPixelSize(QFontInfo(held).pixelSize());
                widget->setFont(held);
            }
        }
    }
    // Set at the top, the base size reaches every widget that keeps the
    // font it inherits in one pass of Qt's own propagation, each widget
    // changed once. Set one by one, each widget's change would also resolve
    // the fonts of all its descendants again.
    reach();
    for (QWidget* widget : widgets) {
        if (widget->window() != &window_ || waits(*widget)) continue;
        // A font set on a widget, a widget under a style sheet and the
        // children of one never take the window's: Qt propagates no font
        // into or out of a styled widget. A ranked text has a size of its own.
        if (!ranked(*widget) && !widget->testAttribute(Qt::WA_SetFont) &&
            !widget->testAttribute(Qt::WA_StyleSheet) &&
            !widget->parentWidget()->testAttribute(Qt::WA_StyleSheet)) {
            continue;
        }
        QFont font = widget->font();
        if (ranked(*widget)) {
            const int original = rankPixelSize(widget->property(kTextRankProperty).toString());
            font.setPixelSize(static_cast<int>(textFontSize(original, size)));
        } else if (qobject_cast<QLabel*>(widget) != nullptr) {
            // A label given a font of its own keeps its size's rank; one
            // that is only under a style sheet is body text.
            QVariant original = widget->property(kOriginalPixelSize);
            if (!original.isValid()) {
                original = widget->testAttribute(Qt::WA_SetFont) ? QFontInfo(font).pixelSize()
                                                                 : kReferenceFontSize;
                widget->setProperty(kOriginalPixelSize, original);
            }
            font.setPixelSize(static_cast<int>(textFontSize(original.toInt(), size)));
        } else {
            font.setPixelSize(size);
        }
        widget->setFont(font);
    }
    // An item view lays its rows out again on a timer after a font change,
    // that is after the repaint the change asks for, and would repaint a
    // second time: those shown lay theirs out now, into the one repaint.
    for (QWidget* widget : widgets) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (view != nullptr && view->isVisible()) view->doItemsLayout();
    }
}

bool OperatorAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    widget->removeEventFilter(this);
    const bool inherits = widget->property(kAwaitsFontSize).toBool();
    widget->setProperty(kAwaitsFontSize, QVariant());
    // Shown after its children, before the paint: it lays out and paints
    // once, at the size in force.
    applyFontSizeWithin(*widget, [widget, inherits] {
        if (inherits) widget->setFont(QFont());
    });
    return false;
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
