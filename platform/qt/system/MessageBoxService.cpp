#include "platform/qt/system/MessageBoxService.h"

#include <QMessageBox>

#include "platform/qt/system/DialogFont.h"

namespace jexo::desktop {
namespace {

QMessageBox::Icon qtIcon(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Warning:
            return QMessageBox::Warning;
        case MessageBoxIcon::Error:
            return QMessageBox::Critical;
        case MessageBoxIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButton qtButton(MessageBoxAnswer answer) {
    switch (answer) {
        case MessageBoxAnswer::Yes:
            return QMessageBox::Yes;
        case MessageBoxAnswer::No:
            return QMessageBox::No;
        case MessageBoxAnswer::Cancel:
            return QMessageBox::Cancel;
        case MessageBoxAnswer::Ok:
            break;
    }
    return QMessageBox::Ok;
}

}  // namespace

MessageBoxAnswer QtMessageBoxService::show(const MessageBoxRequest& request) {
    const bool yesNoCancel = request.buttons == MessageBoxButtons::YesNoCancel;
    QMessageBox box(
        qtIcon(request.icon), request.title, request.text,
        yesNoCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Ok,
        request.owner);
    takeOwnerFont(box, request.owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(qtButton(request.defaultAnswer));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageBoxAnswer::Yes;
        case QMessageBox::No:
            return MessageBoxAnswer::No;
        case QMessageBox::Ok:
            return MessageBoxAnswer::Ok;
        default:
            return yesNoCancel ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
    }
}

}  // namespace jexo::desktop
