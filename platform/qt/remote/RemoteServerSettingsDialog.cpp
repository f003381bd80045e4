// The remote server settings dialog: the switch and the port.

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/qt/event/StatusSink.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/system/DialogPresenter.h"

namespace jexo::desktop {
namespace {

constexpr double kMinPort = 1024;
constexpr double kMaxPort = 65535;

}  // namespace

FireAndForget RemoteQueueController::onRemoteServerSettingsClicked() {
    // The dialog is awaited, so the controller may be destroyed before it resumes. Members are
    // touched only while this pointer is still set.
    const QPointer<RemoteQueueController> alive(this);
    auto form = std::make_shared<ContentDialogForm>();
    form->toggleSwitch =
        ContentDialogForm::ToggleSwitch{QStringLiteral("Enable remote queue server"), enabled_};
    form->numberBox = ContentDialogForm::NumberBox{QStringLiteral("Port"), kMinPort, kMaxPort, 1,
                                                   static_cast<double>(port_)};
    ContentDialogRequest request;
    request.title = QStringLiteral("Remote Queue Server");
    request.primaryButtonText = QStringLiteral("Apply");
    request.closeButtonText = QStringLiteral("Cancel");
    request.noDefaultButton = true;
    request.form = form;

    ContentDialogResult result = ContentDialogResult::None;
    try {
        // If the dialog cannot be shown, only a status line is set (when the controller is alive),
        // and no setting changes.
        result = co_await showContentDialog(*deps_.dialogs, std::move(request));
    } catch (const std::exception&) {
        if (alive) status_.setStatus(QStringLiteral("Could not open the remote server settings."));
        co_return;
    }
    // Cancel, closing the dialog, or a destroyed controller leaves the switch and the port as they
    // were.
    if (!alive || result != ContentDialogResult::Primary) co_return;

    const double typed = form->numberBox->value;
    // Example: a typed 80.6 rounds to 81 and is clamped to 1024. NaN or infinity keeps the current
    // port_.
    const std::int32_t port =
        std::isfinite(typed)
            ? static_cast<std::int32_t>(std::clamp(std::round(typed), kMinPort, kMaxPort))
            : port_;
    enabled_ = form->toggleSwitch->isOn;
    if (!enabled_) stop();
    // The fallback to port_ is clamped again, so the stored port always ends up within
    // 1024..65535.
    port_ =
        std::clamp(port, static_cast<std::int32_t>(kMinPort), static_cast<std::int32_t>(kMaxPort));
    saveSettings();
    if (enabled_) start();
    refreshStatusPanel();
}

}  // namespace jexo::desktop
