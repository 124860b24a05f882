#include "cli/WindowBus.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <cstring>
#include <string>

namespace {

// kivoSSO's session-bus interface (see its README): one window per desktop session.
const char* const kService = "example.kivocloud.kivoSSO";
const char* const kPath = "/example/kivocloud/kivoSSO";
const char* const kInterface = "example.kivocloud.kivoSSO";

} // namespace

extern "C" __attribute__((visibility("default"))) int kivo_activate_domain(const char* domain, char* error,
                                                                           unsigned long size)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return kKivoNoWindow;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Activate"));
    call << QString::fromUtf8(domain) << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return kKivoActivated;
    const std::string why = reply.errorMessage().toStdString();
    if (error && size > 0) {
        std::strncpy(error, why.c_str(), size - 1);
        error[size - 1] = '\0';
    }
    return kKivoRefused;
}
