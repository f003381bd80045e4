#include "platform/qt/system/ShellReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace jexo::desktop {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager that is started for the call needs a moment; the reveal
// does not hold the window meanwhile.
constexpr int kFileManagerTimeoutMs = 10000;

bool fileManagerOffered(const QDBusConnection& bus) {
    const QDBusConnectionInterface* names = bus.interface();
    if (names == nullptr) return false;
    if (names->isServiceRegistered(kFileManagerService).value()) return true;
    return names->activatableServiceNames().value().contains(kFileManagerService);
}

}  // namespace

void DesktopShellReveal::showItem(const QString& filePath,
                                  std::function<void(bool shown)> finished) {
    auto done = std::make_shared<std::function<void(bool)>>(std::move(finished));
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    const auto openFolder = [done, folder] { (*done)(QDesktopServices::openUrl(folder)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !fileManagerOffered(bus)) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done, openFolder](QDBusPendingCallWatcher* reply) {
                         reply->deleteLater();
                         if (reply->isError()) {
                             openFolder();
                         } else {
                             (*done)(true);
                         }
                     });
}

}  // namespace jexo::desktop
