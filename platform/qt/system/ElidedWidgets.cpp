#include "platform/qt/system/ElidedWidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <optional>
#include <utility>

namespace jexo::desktop {
namespace {

// Shows `text` as the tooltip of `widget`. The tip reads markup, so the text
// goes in escaped: a name such as "<b>Ana</b>" shows as typed.
void showWholeText(const QHelpEvent& event, const QString& text, QWidget* widget) {
    QToolTip::showText(event.globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                       widget);
}

// Answers a tooltip request on `widget`, which has no tooltip of its own and
// draws only `shown()` of `whole`, with the whole text; false for any other
// event, which the widget then handles as usual.
template <typename Shown>
bool showWholeTextAsked(QEvent* event, QWidget* widget, const QString& whole, Shown shown) {
    if (event->type() != QEvent::ToolTip || !widget->toolTip().isEmpty() || shown() == whole) {
        return false;
    }
    showWholeText(static_cast<const QHelpEvent&>(*event), whole, widget);
    return true;
}

// The width a view's style gives the text of the row in `option`.
int rowTextRoom(const QStyleOptionViewItem& option) {
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    // The style draws a row's text this far inside its text rectangle.
    const int inset = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget).width() -
           2 * inset;
}

// The one opaque colour a list fills behind its rows, if it fills them so.
std::optional<QRgb> plainRowBackground(const QStyleOptionViewItem& option) {
    const auto* view = qobject_cast<const QListView*>(option.widget);
    if (view == nullptr || !view->viewport()->autoFillBackground()) return std::nullopt;
    const QWidget& rows = *view->viewport();
    const QBrush& brush = rows.palette().brush(rows.backgroundRole());
    if (brush.style() != Qt::SolidPattern || !brush.isOpaque()) return std::nullopt;
    return brush.color().rgba();
}

// How many of a view's screenfuls of rows a delegate keeps drawn: enough for
// the rows shown in each state a row takes as the host works.
constexpr qsizetype kDrawnRowScreens = 3;
constexpr qsizetype kDrawnRowLeastBytes = 1024 * 1024;

// Lets the widget's layout alone decide its width.
void takeTheWidthGiven(QWidget& widget) {
    QSizePolicy policy = widget.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    widget.setSizePolicy(policy);
}

// A scroll bar that, when only its range or steps change, repaints when
// its look does: a row added to or taken from a long list mostly leaves the
// handle as long as it was and where it was. Its drawing costs beyond its
// size: the style's gradients run its whole height, and Qt's raster
// painter splits each of them across its thread pool and waits for every
// thread.
class SteadyScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void sliderChange(SliderChange change) override {
        if ((change == SliderRangeChange || change == SliderStepsChange) && drawn_ &&
            *drawn_ == look()) {
            return;
        }
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent* event) override {
        drawn_ = look();
        QScrollBar::paintEvent(event);
    }

  private:
    // What the style draws from the range: the handle, and the arrows,
    // which show whether the bar is at either end.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };

    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                option.sliderValue == option.minimum, option.sliderValue == option.maximum};
    }

    std::optional<Look> drawn_;
};

// A head cut at its end, without the spaces its cut left before the
// ellipsis, and without a separator whose part the cut took whole: the
// separator goes with the part it led ("Title \u2014 \u2026" reads
// "Title\u2026").
QString withoutCutSeparator(QString head) {
    if (!head.endsWith(QChar(0x2026))) return head;
    const qsizetype ellipsis = head.size() - 1;
    qsizetype kept = ellipsis;
    const auto skipSpaces = [&] {
        while (kept > 0 && head[kept - 1] == u' ') --kept;
    };
    skipSpaces();
    if (kept > 0 && (head[kept - 1] == QChar(0x2014) || head[kept - 1] == QChar(0x00B7))) {
        --kept;
        skipSpaces();
    }
    if (kept > 0) head.remove(kept, ellipsis - kept);
    return head;
}

}  // namespace

QString elidedKeepingEnd(const QString& text, qsizetype keptEnd, const QFontMetrics& metrics,
                         int room) {
    // Measured as the view measures a row before it cuts it: a text whose
    // rounded width fits can still be a fraction of a pixel too wide for it,
    // and the view's own cut would then take a second piece out of the row.
    const auto fits = [&](const QString& shown) {
        return metrics.elidedText(shown, Qt::ElideRight, room) == shown;
    };
    if (keptEnd <= 0 || keptEnd >= text.size() || fits(text)) return text;
    const QString end = text.right(keptEnd);
    const QString whole = text.left(text.size() - keptEnd);
    int headRoom = room - metrics.horizontalAdvance(end);
    // Measured apart, the two parts can come out a pixel narrower than joined.
    for (int pass = 0; pass < 3 && headRoom > 0; ++pass) {
        const QString shown =
            withoutCutSeparator(metrics.elidedText(whole, Qt::ElideRight, headRoom)) + end;
        // An empty head: too narrow for even an ellipsis beside the end.
        if (shown.size() == end.size()) break;
        if (fits(shown)) return shown;
        headRoom -= std::max(metrics.horizontalAdvance(shown) - room, 1);
    }
    return text;
}

QString oneLine(QString text) {
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return text;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    takeTheWidthGiven(*this);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    update();
}

QString ElidedLabel::shownText() const {
    const int width = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(oneLine(text()), elideMode_, width);
}

QSize ElidedLabel::sizeHint() const {
    // A style sheet's font is the label's only once it is polished.
    ensurePolished();
    const QMargins around = contentsMargins();
    const int extra = 2 * margin();
    return {
        fontMetrics().horizontalAdvance(oneLine(text())) + around.left() + around.right() + extra,
        fontMetrics().height() + around.top() + around.bottom() + extra};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

bool ElidedLabel::event(QEvent* event) {
    return showWholeTextAsked(event, this, text(), [this] { return shownText(); }) ||
           QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

ElidedPushButton::ElidedPushButton(QWidget* parent) : QPushButton(parent) {
    takeTheWidthGiven(*this);
}

void ElidedPushButton::setShortText(const QString& shortText) {
    shortText_ = shortText;
    update();
}

QString ElidedPushButton::shownText() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int room =
        contents.width() - style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const QFontMetrics metrics = fontMetrics();
    const bool fits = metrics.horizontalAdvance(text()) <= room;
    return metrics.elidedText(fits || shortText_.isEmpty() ? text() : shortText_, Qt::ElideRight,
                              room);
}

bool ElidedPushButton::event(QEvent* event) {
    return showWholeTextAsked(event, this, text(), [this] { return shownText(); }) ||
           QPushButton::event(event);
}

void ElidedPushButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ElidedRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = oneLine(option->text);
    // Only a row being drawn or asked about has its place.
    if (keptEnd_ && option->rect.isValid()) {
        option->text = elidedKeepingEnd(option->text, keptEnd_(option->text), option->fontMetrics,
                                        rowTextRoom(*option));
    }
}

void ElidedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const std::optional<QRgb> background =
        keepsDrawnRows_ ? plainRowBackground(option) : std::nullopt;
    // Kept pixels show the same only where the row is drawn over the view's
    // fill as it is, moved at most.
    if (!background || option.rect.isEmpty() || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->transform().type() > QTransform::TxTranslate) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto& view = *static_cast<const QListView*>(option.widget);
    const qreal ratio = painter->device()->devicePixelRatio();
    DrawnRowKey key{index.data(Qt::DisplayRole).toString(),
                    option.rect.size(),
                    ratio,
                    static_cast<int>(option.state),
                    static_cast<int>(option.features),
                    static_cast<int>(option.textElideMode),
                    static_cast<int>(option.viewItemPosition),
                    option.palette.cacheKey(),
                    option.font,
                    option.widget->style(),
                    static_cast<int>(option.direction),
                    view.alternatingRowColors(),
                    *background};
    if (const QPixmap* drawn = drawnRows_.object(key)) {
        painter->drawPixmap(option.rect.topLeft(), *drawn);
        return;
    }
    QPixmap row(option.rect.size() * ratio);
    row.setDevicePixelRatio(ratio);
    row.fill(QColor::fromRgba(*background));
    {
        QPainter rowPainter(&row);
        rowPainter.setRenderHints(painter->renderHints());
        QStyleOptionViewItem atOrigin = option;
        atOrigin.rect.moveTo(0, 0);
        if (view.alternatingRowColors()) {
            // What the list draws beneath each row before the row itself.
            QStyleOptionViewItem beneath = atOrigin;
            beneath.state &= ~QStyle::State_Selected;
            view.style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &beneath, &rowPainter, &view);
        }
        QStyledItemDelegate::paint(&rowPainter, atOrigin, index);
    }
    painter->drawPixmap(option.rect.topLeft(), row);
    const QWidget& rows = *view.viewport();
    const qsizetype screenBytes =
        qsizetype(rows.width() * ratio) * qsizetype(rows.height() * ratio) * 4;
    drawnRows_.setMaxCost(std::max(kDrawnRowLeastBytes, kDrawnRowScreens * screenBytes));
    const qsizetype bytes = qsizetype(row.width()) * row.height() * 4;
    drawnRows_.insert(std::move(key), new QPixmap(std::move(row)), bytes);
}

void ElidedRowDelegate::setKeepsDrawnRows(bool keeps) { keepsDrawnRows_ = keeps; }

QString ElidedRowDelegate::shownText(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    return row.fontMetrics.elidedText(row.text, row.textElideMode, rowTextRoom(row));
}

QSize ElidedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // A row that asks for no width is given the view's width.
    return {0, QStyledItemDelegate::sizeHint(option, index).height()};
}

bool ElidedRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event != nullptr && view != nullptr && event->type() == QEvent::ToolTip &&
        index.data(Qt::ToolTipRole).isNull()) {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const int room = rowTextRoom(row);
        const QString whole = index.data(Qt::DisplayRole).toString();
        if (row.text != whole || row.fontMetrics.horizontalAdvance(row.text) > room) {
            showWholeText(*event, whole, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

ElidedListWidget::ElidedListWidget(QWidget* parent)
    : QListWidget(parent), delegate_(new ElidedRowDelegate(this)) {
    setItemDelegate(delegate_);
    setTextElideMode(Qt::ElideMiddle);
    // Every row is one line of the list's font: the height of one is that
    // of all, and a relayout (a font change, a refill) measures one row
    // rather than each of a history of many thousands.
    setUniformItemSizes(true);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
}

void ElidedListWidget::setKeptRowEnd(ElidedRowDelegate::KeptEnd keptEnd) {
    delegate_->setKeptEnd(std::move(keptEnd));
    viewport()->update();
}

QString ElidedListWidget::shownText(int row) const {
    const QModelIndex index = model()->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate_->shownText(option, index);
}

bool ElidedListWidget::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && testAttribute(Qt::WA_OpaquePaintEvent)) {
        // The background Qt leaves out for an opaque widget, drawn as Qt
        // draws a style sheet's background, before the frame.
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    } else if (type == QEvent::StyleChange || type == QEvent::PaletteChange ||
               type == QEvent::FontChange) {
        // A style sheet's rules for the rows reach neither the palette nor
        // the font the rows' pixels are kept by.
        delegate_->forgetDrawnRows();
    }
    const bool handled = QListWidget::event(event);
    // Qt's style sheet style styles the list at polish and again at each
    // change of the sheet or the style; the palette may change on its own.
    if (type == QEvent::Polish || type == QEvent::StyleChange) {
        takeSheetBackground();
    } else if (type == QEvent::PaletteChange) {
        fillViewportWhenOpaque();
    }
    return handled;
}

void ElidedListWidget::takeSheetBackground() {
    // A sheet that gives the list a background has the style draw it on the
    // list, turns the viewport's own fill off and puts its colour in the
    // viewport's palette (no brush when it is translucent). Qt takes neither
    // the list nor its rows for opaque: every change of a row or of the scroll
    // bar repainted the panel beneath the list as well, whose frame costs
    // about as much to draw as the rows. With an opaque background (the
    // look's rules give a plain colour, no rounded corners) the list is
    // marked opaque and draws the background itself, so that nothing beneath
    // it is painted.
    QWidget& rows = *viewport();
    setAttribute(Qt::WA_OpaquePaintEvent,
                 testAttribute(Qt::WA_StyledBackground) && !rows.autoFillBackground() &&
                     rows.palette().brush(rows.backgroundRole()).isOpaque());
    fillViewportWhenOpaque();
}

void ElidedListWidget::fillViewportWhenOpaque() {
    // The rows would otherwise show the list's background through, which Qt
    // then paints beneath them at each change. The sheet's colour is the
    // palette's base (the look gives both the same), so a viewport that fills
    // itself with an opaque one shows the same pixels. A translucent
    // background stays as the sheet left it.
    QWidget& rows = *viewport();
    if (!rows.autoFillBackground() && rows.palette().brush(rows.backgroundRole()).isOpaque()) {
        rows.setAutoFillBackground(true);
    }
}

}  // namespace jexo::desktop
