#pragma once

// Widgets of the operator window and its panels that show texts of the event
// or of files (singer names, song titles, paths, status messages, undo
// captions) of any length. Each takes the width its layout gives it, whatever
// its text: a long text never widens the window, and a changed text never
// moves the widgets beside it. What does not fit is cut with an ellipsis, and
// the whole text shows as the tooltip of the cut text. Texts are plain, never
// markup.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>

namespace jexo::desktop {

// `text` on one line: every line break becomes a space.
QString oneLine(QString text);

// A one-line label: line breaks in its text show as spaces. Its horizontal
// size policy is Ignored, so its layout decides its width (give it a stretch
// where it shares a row); text() keeps the whole text while the label draws
// what fits.
class ElidedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Where a text that does not fit is cut; Qt::ElideRight unless set.
    Qt::TextElideMode elideMode() const { return elideMode_; }
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the label's present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

// A push button whose caption changes. Its horizontal size policy is Ignored,
// so its layout decides its width; a caption that does not fit is cut at its
// end.
class ElidedPushButton : public QPushButton {
    Q_OBJECT

  public:
    explicit ElidedPushButton(QWidget* parent = nullptr);

    // The caption as drawn at the button's present width.
    QString shownText() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Draws every row of a list view on one line as wide as the view (line breaks
// in a row's text show as spaces), so that the view never scrolls sideways and
// a long row is cut as the view's textElideMode says.
class ElidedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A list of plain text rows drawn by ElidedRowDelegate, cut in the middle
// (Qt::ElideMiddle) unless its textElideMode says otherwise, so that a row
// keeps its start and its end (counts, badges, durations, messages). Rows
// carry text only: all are as high as the first.
class ElidedListWidget : public QListWidget {
    Q_OBJECT

  public:
    explicit ElidedListWidget(QWidget* parent = nullptr);
};

}  // namespace jexo::desktop
