#include "platform/qt/system/FilePicker.h"

#include <QFileDialog>
#include <QStringList>

namespace jexo::desktop {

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

void QtFilePicker::pickFiles(QWidget* owner, const QString& fileType,
                             std::function<void(std::optional<QStringList>)> finished) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("*") + fileType);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, finished = std::move(finished)](int code) {
                         if (code != QDialog::Accepted) {
                             finished(std::nullopt);
                         } else {
                             finished(dialog->selectedFiles());
                         }
                     });
    dialog->open();
}

void QtFilePicker::pickFile(QWidget* owner, const QStringList& fileTypes,
                            std::function<void(std::optional<QString>)> finished) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    for (const QString& type : fileTypes) patterns.append(QStringLiteral("*") + type);
    dialog->setNameFilter(patterns.join(u' '));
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

}  // namespace jexo::desktop
