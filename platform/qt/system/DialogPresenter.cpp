#include "platform/qt/system/DialogPresenter.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/qt/system/DialogFont.h"

namespace jexo::desktop {
namespace {

constexpr int kFocusRingWidth = 3;

// A number box that may also be empty and hold a fraction, as the operator
// typed it: the arrows and arrow keys step by the small change within the
// range; what is typed stays as typed until the caller reads it.
class NumberBox : public QAbstractSpinBox {
  public:
    NumberBox(const ContentDialogForm::NumberBox& box, QWidget* parent)
        : QAbstractSpinBox(parent), box_(box) {
        if (std::isfinite(box.value)) lineEdit()->setText(QString::number(box.value, 'g', 15));
    }

    // NaN when the box holds no number.
    double value() const {
        bool ok = false;
        const double number = QLocale::c().toDouble(text().trimmed(), &ok);
        return ok ? number : std::numeric_limits<double>::quiet_NaN();
    }

    void stepBy(int steps) override {
        const double now = value();
        const double base = std::isfinite(now) ? now : box_.minimum;
        const double next = std::clamp(base + steps * box_.smallChange, box_.minimum, box_.maximum);
        lineEdit()->setText(QString::number(next, 'g', 15));
    }

  protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

  private:
    ContentDialogForm::NumberBox box_;
};

// A dialog's button: Enter presses it while it has the focus, as Space does, so a host who
// tabbed to "Quit" and pressed Enter quits. Enter elsewhere in the dialog presses the default
// button, when there is one. The focused button wears a ring of its own: the style draws the
// focused and the default button alike, and the host must see which one Enter presses.
class DialogButton : public QPushButton {
  public:
    DialogButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        // Focused or not, only the default the request names is the default.
        setAutoDefault(false);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kFocusRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

void QtDialogPresenter::open(const ContentDialogRequest& request,
                             std::function<void(ContentDialogResult)> finished) {
    auto* dialog = new QDialog(owner_);
    takeOwnerFont(*dialog, owner_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(request.title);

    auto* layout = new QVBoxLayout(dialog);
    auto* content = new QLabel(request.content, dialog);
    content->setObjectName("contentDialogText");
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    layout->addWidget(content);
    content->setVisible(!request.content.isEmpty());

    QCheckBox* toggle = nullptr;
    NumberBox* number = nullptr;
    const std::shared_ptr<ContentDialogForm> form = request.form;
    if (form) layout->setSpacing(10);
    if (form && form->toggleSwitch) {
        toggle = new QCheckBox(form->toggleSwitch->header, dialog);
        toggle->setObjectName("contentDialogToggleSwitch");
        toggle->setChecked(form->toggleSwitch->isOn);
        layout->addWidget(toggle);
    }
    if (form && form->numberBox) {
        layout->addWidget(header(form->numberBox->header, dialog));
        number = new NumberBox(*form->numberBox, dialog);
        number->setObjectName("contentDialogNumberBox");
        layout->addWidget(number);
    }

    auto* buttons = new QDialogButtonBox(dialog);
    if (!request.primaryButtonText.isEmpty()) {
        auto* primary = new DialogButton(request.primaryButtonText, buttons);
        primary->setObjectName("contentDialogPrimaryButton");
        buttons->addButton(primary, QDialogButtonBox::AcceptRole);
    }
    auto* close = new DialogButton(request.closeButtonText, buttons);
    close->setObjectName("contentDialogCloseButton");
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    close->setDefault(!request.noDefaultButton);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [finished = std::move(finished), form, toggle, number](int code) {
            const bool primary = code == QDialog::Accepted;
            if (primary && toggle != nullptr) form->toggleSwitch->isOn = toggle->isChecked();
            if (primary && number != nullptr) form->numberBox->value = number->value();
            finished(primary ? ContentDialogResult::Primary : ContentDialogResult::None);
        });
    dialog->open();
}

}  // namespace jexo::desktop
