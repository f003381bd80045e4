#pragma once

// Puts the operator's look in force on the operator window: the colours of
// the skin, accent and theme (a QPalette and a style sheet), the base font
// size and the labels of the command buttons. The values come from the
// preferences in force; nothing is kept between calls but what was last
// written, so that writing the same look again costs nothing. UI thread
// only.

#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/qt/appearance/OperatorLook.h"

class QPushButton;
class QWidget;

namespace jexo::desktop {

class SettingsController;
class SystemColorScheme;

// A command button and the name of its icon in the desktop's icon theme.
struct CommandButton {
    QPushButton* button = nullptr;
    QString iconName;
};

class OperatorAppearance : public QObject {
    Q_OBJECT

  public:
    // `window` is the operator window; `buttons` are its command bars'
    // buttons. Every pointer must outlive this object.
    OperatorAppearance(QWidget& window, std::vector<CommandButton> buttons,
                       const SettingsController& settings, const SystemColorScheme& scheme);

    // Whether the dark colours are in force: theme "dark", or "system" with
    // the desktop preferring dark (without a stated preference: the
    // application palette's window colour is dark).
    bool dark() const;
    // The palette the preferences give for the theme in force.
    OperatorPalette palette() const;

    // Writes the palette to the window's widgets and the style rules to the
    // few the palette cannot colour (the START/STOP button, item views, tab
    // bars, warnings), unless the desktop asks for high contrast: then the
    // window's own colours are taken away and the system's stay in force.
    void applyThemeResources();
    // Sets every control of the window (its own widgets, not other windows
    // it owns) to the base font size, labels that inherit the window's font
    // included; a text with a rank of its own (a title, a headline, a
    // caption: see rankPixelSize) and a label given a font of its own are
    // scaled by the same factor, so each keeps its rank. The window's own
    // font takes the base size too, so a control made later starts with it.
    // Called after applyThemeResources has put its style sheets on: a
    // widget a style sheet reaches later takes its font afresh, without the
    // base size, until the next call. While the window is shown, a hidden
    // part of it takes the size when it is next shown, before it paints.
    void applyFontSize();
    // Labels the command buttons after the command label mode: the label
    // only, the icon only (the label stays the accessible name and tool
    // tip; a button without an icon keeps its label), or both.
    void applyCommandLabels();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The font walk over `top`'s widgets; `reach` gives `top` the size
    // that its plain descendants inherit.
    void applyFontSizeWithin(QWidget& top, const std::function<void()>& reach);
    static std::optional<StyledPart> styledPart(const QWidget& widget);
    // A frame that fills its background: it takes the panel colours.
    static bool isPanel(const QWidget& widget);
    // Sets the widget's own style sheet (as it was before the first call)
    // followed by `rules`, when that differs from what it has.
    static void setLookRules(QWidget& widget, const QString& rules);

    QWidget& window_;
    std::vector<CommandButton> buttons_;
    const SettingsController& settings_;
    const SystemColorScheme& scheme_;
};

}  // namespace jexo::desktop
