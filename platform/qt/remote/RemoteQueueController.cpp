// The remote queue server's life: settings, start and stop, the status panel
// and the request log's commands.

#include "platform/qt/remote/RemoteQueueController.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/qt/diagnostics/TimingPoints.h"
#include "platform/qt/event/StatusSink.h"
#include "platform/qt/lists/SongTextController.h"
#include "platform/qt/remote/GuestAddresses.h"
#include "platform/qt/remote/RemotePage.h"
#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {
namespace {

constexpr std::int32_t kMinRemotePort = 1024;
constexpr std::int32_t kMaxRemotePort = 65535;
constexpr qsizetype kFailureDetailChars = 96;

// `text` after `notice`, when there is one.
QString withNotice(const QString& notice, const QString& text) {
    return notice.isEmpty() ? text : notice + QLatin1Char(' ') + text;
}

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
    connect(panel_.requestLog, &QListWidget::itemSelectionChanged, this,
            &RemoteQueueController::showRequestCommandsAvailable);
    showRequestCommandsAvailable();
    connect(panel_.serverSettings, &QPushButton::clicked, this,
            [this] { onRemoteServerSettingsClicked(); });
    connect(panel_.copyAddress, &QPushButton::clicked, this,
            &RemoteQueueController::onCopyRemoteAddressClicked);
    panel_.addressRow->hide();
    panel_.addressRow->parentWidget()->installEventFilter(this);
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
    unusableFilePort_ = file ? unusableRemotePortText() : std::nullopt;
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
    // The host's own text stays in jexo.json; the host is told once which
    // port is in force instead.
    startNotice_.clear();
    if (const std::optional<QString> written = std::exchange(unusableFilePort_, std::nullopt)) {
        startNotice_ = QStringLiteral("jexo.json's remote port ") + *written +
                       QStringLiteral(" is not a port from 1024 to 65535, so port ") +
                       QString::number(port_) + QStringLiteral(" is in force.");
    }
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
        options.connectionsPerAddress = listen.connectionsPerAddress;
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
            status_.setStatus(withNotice(
                startNotice_,
                QStringLiteral("Remote queue server listening on ") + port + QStringLiteral(".")));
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
    startNotice_ = withNotice(startNotice_, status);
    if (notice == RemoteStartNotice::StatusLine) status_.setStatus(startNotice_);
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

std::vector<QString> RemoteQueueController::guestPageAddresses() const {
    if (!running_) return {};
    return jexo::desktop::guestPageAddresses(
        deps_.guestAddresses ? deps_.guestAddresses() : machineGuestIpv4Addresses(), boundPort());
}

void RemoteQueueController::showGuestPageAddresses() {
    const std::vector<QString> addresses = guestPageAddresses();
    const QStringList shown(addresses.begin(), addresses.end());
    panel_.addressText->setText(shown.join(QStringLiteral("   ")));
    panel_.addressRow->setVisible(!addresses.empty());
}

bool RemoteQueueController::eventFilter(QObject* watched, QEvent* event) {
    // Read again whenever the panel opens: a laptop that changed networks has a new address.
    if (event->type() == QEvent::Show && watched == panel_.addressRow->parentWidget()) {
        showGuestPageAddresses();
    }
    return QObject::eventFilter(watched, event);
}

void RemoteQueueController::refreshStatusPanel() {
    panel_.statusText->setText(statusText());
    showGuestPageAddresses();
    panel_.toggleServer->setText(running_ ? QStringLiteral("Stop") : QStringLiteral("Start"));
    panel_.clearRequests->setEnabled(!requestLog_.empty());
    // The rows still show the log as it was drawn last; the mark stays on the request the host
    // marked, wherever the log's changes moved it, and goes with it.
    QListWidget* list = panel_.requestLog;
    const QList<QListWidgetItem*> marked = list->selectedItems();
    const std::uint64_t markedNumber = marked.size() == 1 ? recordNumberOf(*marked.front()) : 0;
    list->clear();
    for (const RemoteQueueRequestRecord& record : requestLog_) {
        auto* item = new QListWidgetItem(remoteRequestRowText(record));
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(record.number));
        list->addItem(item);
    }
    markRecord(markedNumber);
}

std::uint64_t RemoteQueueController::recordNumberOf(const QListWidgetItem& item) {
    return item.data(Qt::UserRole).toULongLong();
}

void RemoteQueueController::markRecord(std::uint64_t number) {
    QListWidget* list = panel_.requestLog;
    list->clearSelection();
    for (int row = 0; number != 0 && row < list->count(); ++row) {
        if (recordNumberOf(*list->item(row)) != number) continue;
        list->setCurrentRow(row);
        break;
    }
    showRequestCommandsAvailable();
}

void RemoteQueueController::showRequestCommandsAvailable() {
    const bool selected = selectedLogRow() >= 0;
    panel_.retryRequest->setEnabled(selected);
    panel_.removeRequest->setEnabled(selected);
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
    // The host acts on the row shown marked (a reader of the screen may mark a row other than
    // the current one).
    const QList<QListWidgetItem*> marked = panel_.requestLog->selectedItems();
    if (marked.size() != 1) return -1;
    const int row = panel_.requestLog->row(marked.front());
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
    // The request sent again is the record that replaced it.
    markRecord(lastRecordNumber_);
}

void RemoteQueueController::onCopyRemoteAddressClicked() {
    const std::vector<QString> addresses = guestPageAddresses();
    if (addresses.empty()) return;
    const QStringList lines(addresses.begin(), addresses.end());
    status_.setStatus(copyTextToClipboard(lines.join(QLatin1Char('\n')))
                          ? QStringLiteral("Copied the guests' address.")
                          : QStringLiteral("Could not copy to the clipboard."));
}

std::uint64_t RemoteQueueController::recordRequest(RemoteQueueRequestRecord record) {
    record.number = ++lastRecordNumber_;
    requestLog_.push_front(std::move(record));
    if (requestLog_.size() > kRemoteRequestLogLimit) requestLog_.pop_back();
    refreshStatusPanel();
    return lastRecordNumber_;
}

}  // namespace jexo::desktop
