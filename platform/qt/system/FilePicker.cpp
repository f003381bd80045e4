#include "platform/qt/system/FilePicker.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/qt/system/DialogFont.h"

namespace jexo::desktop {

namespace {

// Opens a window-modal dialog of `mode` over `owner` showing `nameFilter`;
// `finished` gets the chosen paths, or nothing when the host cancels or
// chooses nothing. The dialog deletes itself.
void openFileDialog(QWidget* owner, QFileDialog::FileMode mode, const QString& nameFilter,
                    std::function<void(std::optional<QStringList>)> finished) {
    auto* dialog = new QFileDialog(owner);
    takeOwnerFont(*dialog, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setNameFilter(nameFilter);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, finished = std::move(finished)](int code) {
                         const QStringList chosen = dialog->selectedFiles();
                         if (code != QDialog::Accepted || chosen.isEmpty()) {
                             finished(std::nullopt);
                         } else {
                             finished(chosen);
                         }
                     });
    dialog->open();
}

// Hands on the first of the chosen paths.
std::function<void(std::optional<QStringList>)> firstChosen(
    std::function<void(std::optional<QString>)> finished) {
    return [finished = std::move(finished)](std::optional<QStringList> chosen) {
        if (chosen) {
            finished(chosen->front());
        } else {
            finished(std::nullopt);
        }
    };
}

}  // namespace

void QtFilePicker::pickFolder(QWidget* owner,
                              std::function<void(std::optional<QString>)> finished) {
    openFileDialog(owner, QFileDialog::Directory, QStringLiteral("*"),
                   firstChosen(std::move(finished)));
}

void QtFilePicker::pickFiles(QWidget* owner, const QString& fileType,
                             std::function<void(std::optional<QStringList>)> finished) {
    openFileDialog(owner, QFileDialog::ExistingFiles, QStringLiteral("*") + fileType,
                   std::move(finished));
}

void QtFilePicker::pickFile(QWidget* owner, const QStringList& fileTypes,
                            std::function<void(std::optional<QString>)> finished) {
    QStringList patterns;
    for (const QString& type : fileTypes) patterns.append(QStringLiteral("*") + type);
    openFileDialog(owner, QFileDialog::ExistingFile, patterns.join(u' '),
                   firstChosen(std::move(finished)));
}

}  // namespace jexo::desktop
