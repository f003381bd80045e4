// The remote queue server's life in the operator window: settings, start and
// stop, the status panel and the request log's commands.

#include "platform/qt/remote/RemoteQueueController.h"

#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/remote/RemotePage.h"
#include "platform/qt/store/LocalSettings.h"
#include "ui_MainWindow.h"

namespace jexo::desktop {
namespace {

constexpr std::int32_t kMinRemotePort = 1024;
constexpr std::int32_t kMaxRemotePort = 65535;
constexpr qsizetype kFailureDetailChars = 96;

}  // namespace

QString remoteRequestRowText(const RemoteQueueRequestRecord& record) {
    QString row = record.status + QStringLiteral(" | ") + record.singer + QStringLiteral(" - ") +
                  record.title;
    if (!record.artist.isEmpty()) row += QStringLiteral(" | ") + record.artist;
    if (!record.message.isEmpty()) row += QStringLiteral(" | ") + record.message;
    return row;
}

RemoteQueueController::RemoteQueueController(MainWindow* window)
    : window_(window), executor_(window->deps.dispatcher) {}

RemoteQueueController::~RemoteQueueController() {
    // Connections call back into the window until the server has stopped.
    if (server_) server_->stop();
}

void RemoteQueueController::attach() {
    Ui::MainWindow& ui = window_->ui();
    QObject::connect(ui.toggleRemoteServerButton, &QPushButton::clicked, window_,
                     [this] { onToggleRemoteQueueServerClicked(); });
    QObject::connect(ui.clearRemoteRequestsButton, &QPushButton::clicked, window_,
                     [this] { onClearRemoteRequestsClicked(); });
    QObject::connect(ui.removeRemoteRequestButton, &QPushButton::clicked, window_,
                     [this] { onRemoveRemoteRequestClicked(); });
    QObject::connect(ui.retryRemoteRequestButton, &QPushButton::clicked, window_,
                     [this] { onRetryRemoteRequestClicked(); });
    QObject::connect(ui.remoteServerSettingsButton, &QPushButton::clicked, window_,
                     [this] { onRemoteServerSettingsClicked(); });
}

void RemoteQueueController::loadSettings() {
    std::int32_t port = kDefaultRemotePort;
    bool enabled = true;
    try {
        LocalSettings store;
        if (const auto stored = store.lookup(QStringLiteral("remotePort"))) {
            if (const std::int32_t* value = std::get_if<std::int32_t>(&*stored)) port = *value;
        }
        if (const auto stored = store.lookup(QStringLiteral("remoteServerEnabled"))) {
            const bool* value = std::get_if<bool>(&*stored);
            enabled = value == nullptr || *value;
        }
    } catch (...) {
        // Unreadable local settings leave the defaults.
    }
    if (ApplicationSettings settings; readSettingsFile(settings)) {
        port = settings.remotePort;
        enabled = settings.remoteServerEnabled;
    }
    window_->remotePort = std::clamp(port, kMinRemotePort, kMaxRemotePort);
    window_->remoteServerEnabled = enabled;
}

void RemoteQueueController::saveSettings() {
    try {
        writeLocalSettingInt32(QStringLiteral("remotePort"), window_->remotePort);
        writeLocalSettingBool(QStringLiteral("remoteServerEnabled"), window_->remoteServerEnabled);
        if (!window_->settings().applyInProgress()) window_->settings().saveSettings();
    } catch (...) {
        // The settings stay in force for this session; storing them is only
        // remembering them.
    }
}

void RemoteQueueController::start(RemoteStartNotice notice) {
    const auto started = std::chrono::steady_clock::now();
    stop();
    MainWindow& window = *window_;
    window.remoteServerEnabled = true;
    startRequested_ = true;
    saveSettings();
    refreshStatusPanel();
    try {
        const RemoteListenDeps& listen = window.deps.remoteListen;
        jexo::core::RemoteHttpServerOptions options;
        options.port = listen.systemChosenPort ? 0 : static_cast<std::uint16_t>(window.remotePort);
        options.bindAddress = listen.bindAddress;
        options.page = std::string(remotePageHtml());
        auto server = std::make_unique<jexo::core::RemoteHttpServer>(*this, executor_, options);
        const jexo::core::RemoteListenResult listening = server->start();
        if (!listening) {
            const QString reason =
                QString::fromStdString(std::system_category().message(listening.error));
            failStart(elapsedMilliseconds(started), reason.left(kFailureDetailChars),
                      QStringLiteral("Remote queue server failed: ") + reason, notice);
            return;
        }
        server_ = std::move(server);
        running_ = true;
        const QString port = QString::number(server_->port());
        window.timings().record(QStringLiteral("RemoteServer.Start"),
                                static_cast<std::uint64_t>(elapsedMilliseconds(started)),
                                QStringLiteral("port ") + port);
        if (notice == RemoteStartNotice::StatusLine) {
            window.setStatus(QStringLiteral("Remote queue server listening on ") + port +
                             QStringLiteral("."));
        }
        refreshStatusPanel();
    } catch (...) {
        failStart(elapsedMilliseconds(started), QStringLiteral("unknown failure"),
                  QStringLiteral("Remote queue server failed."), notice);
    }
}

void RemoteQueueController::failStart(std::int64_t elapsedMs, const QString& detail,
                                      const QString& status, RemoteStartNotice notice) {
    running_ = false;
    server_.reset();
    window_->timings().record(QStringLiteral("RemoteServer.Failure"),
                              static_cast<std::uint64_t>(elapsedMs), detail);
    if (notice == RemoteStartNotice::StatusLine) window_->setStatus(status);
    refreshStatusPanel();
}

void RemoteQueueController::stop() {
    if (server_) {
        server_->stop();
        server_.reset();
    }
    running_ = false;
    startRequested_ = false;
    refreshStatusPanel();
}

std::uint16_t RemoteQueueController::boundPort() const {
    return running_ && server_ ? server_->port() : 0;
}

QString RemoteQueueController::statusText() const {
    QString text;
    if (running_) {
        text = QStringLiteral("Listening on ") + QString::number(boundPort());
    } else if (window_->remoteServerEnabled && startRequested_) {
        text = QStringLiteral("Server error");
    } else {
        text = QStringLiteral("Stopped");
    }
    if (!requestLog_.empty()) {
        text += QStringLiteral("  -  ") + QString::number(requestLog_.size()) +
                QStringLiteral(" recent");
    }
    return text;
}

void RemoteQueueController::refreshStatusPanel() {
    Ui::MainWindow& ui = window_->ui();
    ui.remoteStatusText->setText(statusText());
    ui.toggleRemoteServerButton->setText(running_ ? QStringLiteral("Stop")
                                                  : QStringLiteral("Start"));
    ui.clearRemoteRequestsButton->setEnabled(!requestLog_.empty());
    QListWidget* list = ui.remoteRequestLogList;
    const int selected = list->currentRow();
    list->clear();
    for (const RemoteQueueRequestRecord& record : requestLog_) {
        list->addItem(remoteRequestRowText(record));
    }
    if (selected >= 0 && selected < list->count()) list->setCurrentRow(selected);
}

void RemoteQueueController::onToggleRemoteQueueServerClicked() {
    if (!running_) {
        start();
        return;
    }
    window_->remoteServerEnabled = false;
    saveSettings();
    stop();
    window_->setStatus(QStringLiteral("Remote queue server stopped."));
}

void RemoteQueueController::onClearRemoteRequestsClicked() {
    requestLog_.clear();
    refreshStatusPanel();
}

int RemoteQueueController::selectedLogRow() const {
    const int row = window_->ui().remoteRequestLogList->currentRow();
    return row >= 0 && static_cast<std::size_t>(row) < requestLog_.size() ? row : -1;
}

void RemoteQueueController::onRemoveRemoteRequestClicked() {
    const int row = selectedLogRow();
    if (row < 0) return;
    requestLog_.erase(requestLog_.begin() + row);
    refreshStatusPanel();
}

void RemoteQueueController::onRetryRemoteRequestClicked() {
    const int row = selectedLogRow();
    if (row < 0) return;
    const RemoteQueueRequestRecord record = requestLog_[static_cast<std::size_t>(row)];
    requestLog_.erase(requestLog_.begin() + row);
    acceptQueueRequest(record.singer, record.songId);
}

void RemoteQueueController::recordRequest(RemoteQueueRequestRecord record) {
    requestLog_.push_front(std::move(record));
    if (requestLog_.size() > kRemoteRequestLogLimit) requestLog_.pop_back();
    refreshStatusPanel();
}

// ---- The window's entry points. ----

void MainWindow::loadRemoteServerSettings() { remoteQueue.loadSettings(); }
void MainWindow::refreshRemoteStatusPanel() { remoteQueue.refreshStatusPanel(); }
void MainWindow::startRemoteServer() { remoteQueue.start(); }
void MainWindow::stopRemoteServer() { remoteQueue.stop(); }

}  // namespace jexo::desktop
