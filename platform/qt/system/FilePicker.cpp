#include "platform/qt/system/FilePicker.h"

#include <QFileDialog>
#include <QStringList>

namespace JexoWindows {

void QtFilePicker::pickFolder(QWidget* owner,
                              std::function<void(std::optional<QString>)> finished) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setNameFilter(QStringLiteral("*"));
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, finished = std::move(finished)](int code) {
                         const QStringList chosen = dialog->selectedFiles();
                         if (code != QDialog::Accepted || chosen.isEmpty()) {
                             finished(std::nullopt);
                         } else {
                             finished(chosen.front());
                         }
                     });
    dialog->open();
}

bool FolderPickAwaiter::await_suspend(std::coroutine_handle<> handle) {
    // A picker may answer before pickFolder() returns; resuming the coroutine
    // from inside this call would run it on top of its own suspension, so
    // that case continues by not suspending at all.
    opening_ = true;
    picker_.pickFolder(owner_, [this, handle](std::optional<QString> chosen) {
        result_ = std::move(chosen);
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
