#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// The plug-ins' calls the screens make, with typed arguments and answers; the channels' argument
// records are built here only. A channel's failure is thrown as engine::ChannelError.
namespace native {

// The file the user picked among those with these extensions; none when the picker closed
// without one.
QCoro::Task<std::optional<QString>> pickFile(QStringList extensions);

// The biometric check alone (no device password), kept up while the window is in the background;
// reason is shown by the system's dialog. True when the user passed it.
QCoro::Task<bool> authenticate(QString reason);
// The device has a reader and at least one finger (or face) is enrolled.
QCoro::Task<bool> biometricsEnrolled();

enum class LaunchMode { InAppBrowserView, ExternalApplication };
QCoro::Task<bool> canLaunch(QString url);
QCoro::Task<bool> launch(QString url, LaunchMode mode);

}  // namespace native
