#include "platform/qt/system/DialogPresenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace JexoWindows {

void QtDialogPresenter::open(const ContentDialogRequest& request,
                             std::function<void(ContentDialogResult)> finished) {
    auto* dialog = new QDialog(owner_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(request.title);

    auto* layout = new QVBoxLayout(dialog);
    auto* content = new QLabel(request.content, dialog);
    content->setObjectName("contentDialogText");
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    layout->addWidget(content);

    auto* buttons = new QDialogButtonBox(dialog);
    if (!request.primaryButtonText.isEmpty()) {
        QPushButton* primary =
            buttons->addButton(request.primaryButtonText, QDialogButtonBox::AcceptRole);
        primary->setObjectName("contentDialogPrimaryButton");
        primary->setAutoDefault(false);
    }
    QPushButton* close = buttons->addButton(request.closeButtonText, QDialogButtonBox::RejectRole);
    close->setObjectName("contentDialogCloseButton");
    close->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    QObject::connect(dialog, &QDialog::finished, dialog,
                     [finished = std::move(finished)](int code) {
                         finished(code == QDialog::Accepted ? ContentDialogResult::Primary
                                                            : ContentDialogResult::None);
                     });
    dialog->open();
}

bool ContentDialogAwaiter::await_suspend(std::coroutine_handle<> handle) {
    // A presenter may answer before open() returns; resuming the coroutine
    // from inside this call would run it on top of its own suspension, so
    // that case continues by not suspending at all.
    opening_ = true;
    presenter_.open(request_, [this, handle](ContentDialogResult result) {
        result_ = result;
        if (opening_) {
            answeredWhileOpening_ = true;
        } else {
            handle.resume();
        }
    });
    opening_ = false;
    return !answeredWhileOpening_;
}

}  // namespace JexoWindows
