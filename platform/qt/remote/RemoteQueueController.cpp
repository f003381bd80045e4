// The remote queue server's life: settings, start and stop, the status panel
// and the request log's commands.

#include "platform/qt/remote/RemoteQueueController.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/remote/RemotePage.h"
#include "platform/qt/store/LocalSettings.h"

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

RemoteQueueController::RemoteQueueController(RemoteQueueDeps deps, EventSession& session,
                                             StatusSink& status, SelectionIds& selection,
                                             Timings& timings, RemoteQueuePanel panel)
    : deps_(std::move(deps)),
      session_(session),
      status_(status),
      selection_(selection),
      timings_(timings),
      panel_(panel),
      executor_(deps_.dispatcher) {
    connect(panel_.toggleServer, &QPushButton::clicked, this,
            &RemoteQueueController::onToggleRemoteQueueServerClicked);
    connect(panel_.clearRequests, &QPushButton::clicked, this,
            &RemoteQueueController::onClearRemoteRequestsClicked);
    connect(panel_.removeRequest, &QPushButton::clicked, this,
            &RemoteQueueController::onRemoveRemoteRequestClicked);
    connect(panel_.retryRequest, &QPushButton::clicked, this,
            &RemoteQueueController::onRetryRemoteRequestClicked);
    connect(panel_.serverSettings, &QPushButton::clicked, this,
            [this] { onRemoteServerSettingsClicked(); });
}

RemoteQueueController::~RemoteQueueController() {
    // Connections call back into the feature until the server has stopped.
    if (server_) server_->stop();
}

void RemoteQueueController::loadSettings(const std::optional<ApplicationSettings>& file) {
    std::int32_t port = kDefaultRemotePort;
    bool enabled = true;
    const LocalSettings store;
    if (const auto stored = store.lookup(QStringLiteral("remotePort"))) {
        if (const std::int32_t* value = std::get_if<std::int32_t>(&*stored)) port = *value;
    }
    if (const auto stored = store.lookup(QStringLiteral("remoteServerEnabled"))) {
        const bool* value = std::get_if<bool>(&*stored);
        enabled = value == nullptr || *value;
    }
    if (file) {
        port = file->remotePort;
        enabled = file->remoteServerEnabled;
    }
    port_ = std::clamp(port, kMinRemotePort, kMaxRemotePort);
    enabled_ = enabled;
}

void RemoteQueueController::saveSettings() {
    // A failed write leaves the settings in force for this session; storing
    // them is only remembering them.
    storeLocalSettingsInBackground(
        {{QStringLiteral("remotePort"), port_}, {QStringLiteral("remoteServerEnabled"), enabled_}},
        nullptr, {});
    deps_.saveSettingsFile();
}

void RemoteQueueController::start(RemoteStartNotice notice) {
    const auto started = std::chrono::steady_clock::now();
    stop();
    enabled_ = true;
    startRequested_ = true;
    saveSettings();
    refreshStatusPanel();
    try {
        const RemoteListenDeps& listen = deps_.listen;
        jexo::core::RemoteHttpServerOptions options;
        options.port = listen.systemChosenPort ? 0 : static_cast<std::uint16_t>(port_);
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
        timings_.record(QStringLiteral("RemoteServer.Start"),
                        static_cast<std::uint64_t>(elapsedMilliseconds(started)),
                        QStringLiteral("port ") + port);
        if (notice == RemoteStartNotice::StatusLine) {
            status_.setStatus(QStringLiteral("Remote queue server listening on ") + port +
                              QStringLiteral("."));
        }
        refreshStatusPanel();
    } catch (const std::exception&) {
        failStart(elapsedMilliseconds(started), QStringLiteral("unknown failure"),
                  QStringLiteral("Remote queue server failed."), notice);
    }
}

void RemoteQueueController::failStart(std::int64_t elapsedMs, const QString& detail,
                                      const QString& status, RemoteStartNotice notice) {
    running_ = false;
    server_.reset();
    timings_.record(QStringLiteral("RemoteServer.Failure"), static_cast<std::uint64_t>(elapsedMs),
                    detail);
    if (notice == RemoteStartNotice::StatusLine) status_.setStatus(status);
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
    } else if (enabled_ && startRequested_) {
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
    panel_.statusText->setText(statusText());
    panel_.toggleServer->setText(running_ ? QStringLiteral("Stop") : QStringLiteral("Start"));
    panel_.clearRequests->setEnabled(!requestLog_.empty());
    QListWidget* list = panel_.requestLog;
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
    enabled_ = false;
    saveSettings();
    stop();
    status_.setStatus(QStringLiteral("Remote queue server stopped."));
}

void RemoteQueueController::onClearRemoteRequestsClicked() {
    requestLog_.clear();
    refreshStatusPanel();
}

int RemoteQueueController::selectedLogRow() const {
    const int row = panel_.requestLog->currentRow();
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

std::uint64_t RemoteQueueController::recordRequest(RemoteQueueRequestRecord record) {
    record.number = ++lastRecordNumber_;
    requestLog_.push_front(std::move(record));
    if (requestLog_.size() > kRemoteRequestLogLimit) requestLog_.pop_back();
    refreshStatusPanel();
    return lastRecordNumber_;
}

}  // namespace jexo::desktop
