/*
 * Decides at launch whether this process takes the kivoSSO name on the session bus or passes its
 * launch options to the process that already holds the name. The exported object stays in a
 * file-scope pointer that service() returns.
 */
#include "app/SingleInstance.h"

#include "app/SessionBusService.h"

#include <QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

namespace SingleInstance {

namespace {
// Set only when the name was claimed; null otherwise.
SessionBusService* exported = nullptr;
} // namespace

SessionBusService* service()
{
    return exported;
}

Role claimOrHandOver(const LaunchOptions& options, Apply apply, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::StandAlone;

    // The object goes up before the name, so a caller that sees the name finds the object.
    auto* service = new SessionBusService(std::move(apply), QCoreApplication::instance());
    if (!bus.registerObject(kPath, service, QDBusConnection::ExportScriptableContents)) {
        delete service;
        return Role::StandAlone;
    }
    // With DontQueueService a name that is already held makes the request fail at once, rather
    // than queueing this process for it.
    const auto claim = bus.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        exported = service;
        return Role::Primary;
    }
    // The name belongs to another process, so the object is withdrawn and only the holder serves
    // the path.
    bus.unregisterObject(kPath);
    delete service;
    // An invalid reply means the bus request itself failed, so there is no holder to ask.
    if (!claim.isValid())
        return Role::StandAlone;

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Activate"));
    // A launch without a domain sends an empty string.
    call << QString::fromStdString(options.domain.value_or(std::string())) << options.signIn;
    // Waits for the holder's reply for at most 10000 ms (10 s).
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Handed;
    // A refused domain still counts as handed over: the holder answered, and this launch ends with
    // the refusal text for standard error.
    if (reply.errorName() == QStringLiteral("example.kivocloud.kivoSSO.Error.InvalidDomain")) {
        if (error)
            *error = reply.errorMessage();
        return Role::Handed;
    }
    // The holder went away or does not answer: this launch runs on its own.
    return Role::StandAlone;
}

} // namespace SingleInstance
