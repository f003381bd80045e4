#include "platform/qt/operator/App.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/qt/diagnostics/CrashFilter.h"
#include "platform/qt/diagnostics/DiagnosticReport.h"
#include "platform/qt/diagnostics/StartupDiagnostics.h"
#include "platform/qt/operator/LaunchSteps.h"
#include "platform/qt/system/MessageBoxService.h"

namespace jexo::desktop {
namespace {

const QString kCouldNotStartTitle = QStringLiteral("Jexo could not start safely");

}  // namespace

App::App(AppDeps deps) : deps_(std::move(deps)) {}

App::~App() {
    window_.reset();
    if (folderLockFd_ >= 0) ::close(folderLockFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

LaunchResult App::OnLaunched() {
    // 1-2. Start-up diagnostics, kept for the crash filter and every report.
    const StartupDiagnostics flags = readStartupDiagnostics(
        StartupDiagnosticsSources{currentDirectory(), executableDirectory(), deps_.commandLine});
    setStartupDiagnostics(flags);
    if (flags.crashDumpsEnabled) installCrashFilter();

    // 3-5. Reports; the report-only runs end here, before the data folder.
    if (deps_.commandLine.contains(QStringLiteral("--capabilities"))) {
        sayWhereReportWent(writeDiagnosticReport("capabilities", "command-line", 0));
        return LaunchResult::Exit;
    }
    const bool dumpOnly = deps_.commandLine.contains(QStringLiteral("--diagnostic-dump"));
    if (dumpOnly || flags.debuggingMode) {
        const std::string report = writeDiagnosticReport(
            "diagnostics", flags.debuggingMode ? "debugging-startup" : "command-line", 0);
        if (dumpOnly) {
            sayWhereReportWent(report);
            return LaunchResult::Exit;
        }
    }
    if (flags.capabilitiesAtStartup) {
        writeDiagnosticReport("capabilities",
                              flags.debuggingMode ? "debugging-startup" : "configured-startup", 0);
    }

    // 6-7. The data folder.
    const DataFolder folder = prepareDataFolder();
    if (folder.status == DataFolderStatus::Missing) {
        showStartupBox(kCouldNotStartTitle,
                       QStringLiteral("Jexo could not locate its protected event-state folder and "
                                      "will close without opening recovery data."),
                       false);
        return LaunchResult::Exit;
    }
    if (folder.status != DataFolderStatus::Ready) {
        showStartupBox(kCouldNotStartTitle,
                       QStringLiteral("Jexo could not create its protected event-state folder and "
                                      "will close without changing recovery data."),
                       false);
        return LaunchResult::Exit;
    }

    // 8. The single-instance lock.
    const SingleInstanceLock lock = takeSingleInstanceLock(folder.path);
    switch (lock.status) {
        case LockStatus::Held:
            lockFd_ = lock.fd;
            folderLockFd_ = lock.folderFd;
            break;
        case LockStatus::AlreadyRunning:
            showStartupBox(QStringLiteral("Jexo is already running"),
                           QStringLiteral("Jexo is already open for this user account. Use the "
                                          "existing window so two copies cannot overwrite the "
                                          "same live event."),
                           true);
            return LaunchResult::Exit;
        case LockStatus::Failed:
            showStartupBox(kCouldNotStartTitle,
                           QStringLiteral("Jexo could not acquire its event-state safety lock and "
                                          "will close without opening recovery data."),
                           false);
            return LaunchResult::Exit;
        case LockStatus::NotRegular:
            showStartupBox(kCouldNotStartTitle,
                           QStringLiteral("Jexo's event-state safety lock is not a regular file. "
                                          "It was left untouched and Jexo will close safely."),
                           false);
            return LaunchResult::Exit;
    }
    // With the lock held no save of this program can be running: whatever
    // temporary file its writers left behind belongs to a save that was killed.
    removeStaleWriterTemporaries(folder.path);
    if (deps_.readAhead) deps_.readAhead();

    // 9. The operator window.
    startGui();
    window_ = deps_.makeWindow();
    if (!window_->startupFailure().isEmpty()) {
        const QString reason = window_->startupFailure();
        window_.reset();
        showStartupBox(kCouldNotStartTitle,
                       QStringLiteral("Jexo could not read its event recovery file and will close "
                                      "without changing it. ") +
                           reason +
                           QStringLiteral(" Fix its permissions or move it away, then start Jexo "
                                          "again."),
                       false);
        return LaunchResult::Exit;
    }
    window_->show();
    window_->activateWindow();
    return LaunchResult::Run;
}

void App::sayWhereReportWent(const std::string& path) {
    if (!deps_.printLine) return;
    std::error_code error;
    const QString where = QString::fromStdString(path);
    deps_.printLine(std::filesystem::is_regular_file(path, error)
                        ? QStringLiteral("Jexo wrote its report to ") + where
                        : QStringLiteral("Jexo could not write its report to ") + where);
}

void App::startGui() {
    if (guiStarted_) return;
    guiStarted_ = true;
    if (deps_.startGui) deps_.startGui();
}

void App::showStartupBox(const QString& title, const QString& text, bool information) {
    startGui();
    MessageBoxRequest request;
    request.title = title;
    request.text = text;
    request.icon = information ? MessageBoxIcon::Information : MessageBoxIcon::Error;
    request.buttons = MessageBoxButtons::Ok;
    request.defaultAnswer = MessageBoxAnswer::Ok;
    deps_.messageBoxes->show(request);
}

}  // namespace jexo::desktop
