#pragma once

// Widgets of the operator window and its panels that show texts of the event
// or of files (singer names, song titles, paths, status messages, undo
// captions) of any length. Each takes the width its layout gives it, whatever
// its text: a long text never widens the window, and a changed text never
// moves the widgets beside it. What does not fit is cut with an ellipsis, and
// the whole text shows as the tooltip of the cut text. Texts are plain, never
// markup.

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QHashFunctions>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>

namespace jexo::desktop {

// `text` on one line: every line break becomes a space.
QString oneLine(QString text);

// `text` within `room` pixels of `metrics`: the text itself when it fits;
// else its last `keptEnd` characters stay whole and what comes before them is
// cut at its end, down to an ellipsis. A cut that leaves nothing of the part
// after a separator (" — ", " · ") leaves the separator out too. What
// it answers fits as QFontMetrics::elidedText measures, so a view that cuts
// its rows with it leaves the answer whole. When even the kept end and an
// ellipsis do not fit, the text itself: the caller cuts it as it cuts any
// other.
QString elidedKeepingEnd(const QString& text, qsizetype keptEnd, const QFontMetrics& metrics,
                         int room);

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
// end, or gives way to a short caption when one is set.
class ElidedPushButton : public QPushButton {
    Q_OBJECT

  public:
    explicit ElidedPushButton(QWidget* parent = nullptr);

    // Shown in place of a caption that does not fit (and cut at its end only
    // when it does not fit either), for a caption whose cut would say
    // nothing: "Undo" for "Undo return singer to rotation". The caption
    // stays the button's text, and so its accessible name and tooltip.
    void setShortText(const QString& shortText);
    // The caption as drawn at the button's present width.
    QString shownText() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString shortText_;
};

// Draws every row of a list view on one line as wide as the view (line breaks
// in a row's text show as spaces), so that the view never scrolls sideways and
// a long row is cut as the view's textElideMode says. A row whose end must be
// read whole (its counts, states, durations) can keep it: see setKeptEnd.
class ElidedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    // How many characters at the end of a row's text stay whole when the row
    // is cut; 0 for none.
    using KeptEnd = std::function<qsizetype(QStringView row)>;

    using QStyledItemDelegate::QStyledItemDelegate;

    // From now on a row that does not fit is cut before its kept end (see
    // elidedKeepingEnd), and only where that cannot help as the view's
    // textElideMode says.
    void setKeptEnd(KeptEnd keptEnd) {
        keptEnd_ = std::move(keptEnd);
        drawnRows_.clear();
    }
    // The text the row at `index` shows in `option` (the view's item option
    // with the row's rectangle), as drawn.
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // Draws the row as the style does. Over an opaque plain background, a row
    // is drawn once for each text, size, state and look it takes, and its
    // pixels are kept for the next time it is drawn the same: a list that is
    // drawn again after a row was added below it or a scroll bar moved lays
    // out no text. Qt shapes each row's text for every paint, which costs more
    // than the rest of a text list's frame.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Whether rows are drawn from and kept as pixels (by default they are);
    // without, each paint draws every row afresh and the kept rows stay.
    void setKeepsDrawnRows(bool keeps);
    // How many rows' pixels are kept now.
    qsizetype keptRowCount() const { return drawnRows_.count(); }
    // Forgets every row's kept pixels, for a change of the look that their key does not hold (a
    // style sheet's rules for the rows).
    void forgetDrawnRows() { drawnRows_.clear(); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    // What a row's pixels depend on, besides the delegate's own settings.
    struct DrawnRowKey {
        QString text;
        QSize size;
        qreal pixelRatio = 1;
        int state = 0;
        int features = 0;
        int elideMode = 0;
        int position = 0;
        qint64 palette = 0;
        QFont font;
        const QStyle* style = nullptr;
        int direction = 0;
        bool alternating = false;
        QRgb background = 0;
        bool operator==(const DrawnRowKey&) const = default;
        friend size_t qHash(const DrawnRowKey& key, size_t seed) noexcept {
            return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.pixelRatio,
                              key.state, key.features, key.elideMode, key.position, key.palette,
                              key.font, key.style, key.direction, key.alternating, key.background);
        }
    };

    KeptEnd keptEnd_;
    bool keepsDrawnRows_ = true;
    // The rows drawn, by their key; the cost is their bytes, at most a few
    // times those of the view's rows.
    mutable QCache<DrawnRowKey, QPixmap> drawnRows_;
};

// A list of plain text rows drawn by ElidedRowDelegate, cut in the middle
// (Qt::ElideMiddle) unless its textElideMode says otherwise, so that a row
// keeps its start and its end (counts, badges, durations, messages). Rows
// carry text only: all are as high as the first. A change of its style (its
// style sheet's or an ancestor's), palette or font draws every row afresh.
// While its background is
// opaque, a change of its rows or its scroll bar repaints the list alone, not
// the widgets beneath it; a row added or taken that leaves the scroll bar's
// handle as it was does not repaint the bar.
class ElidedListWidget : public QListWidget {
    Q_OBJECT

  public:
    explicit ElidedListWidget(QWidget* parent = nullptr);

    // See ElidedRowDelegate::setKeptEnd.
    void setKeptRowEnd(ElidedRowDelegate::KeptEnd keptEnd);
    // The text of row `row` as drawn at the list's present width.
    QString shownText(int row) const;

  protected:
    bool event(QEvent* event) override;

  private:
    void takeSheetBackground();
    void fillViewportWhenOpaque();

    ElidedRowDelegate* delegate_;
};

}  // namespace jexo::desktop
