#include "cli/WindowBus.h"

#include <QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusServiceWatcher>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// kivoSSO's session-bus interface (see its README): one window per desktop session.
const char* const kService = "example.kivocloud.kivoSSO";
const char* const kPath = "/example/kivocloud/kivoSSO";
const char* const kInterface = "example.kivocloud.kivoSSO";
const char* const kRequestInterface = "example.kivocloud.kivoSSO.SignInRequest";

void copyError(const QString& text, char* error, unsigned long size)
{
    if (!error || size == 0)
        return;
    const std::string why = text.toStdString();
    std::strncpy(error, why.c_str(), size - 1);
    error[size - 1] = '\0';
}

// A session bus named by the environment or at its standard place. Anything else would have libdbus "autolaunch" a
// bus of its own (dbus-launch), which no window is on and which would outlive this command.
bool sessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool windowOnBus(QDBusConnection& bus)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

} // namespace

// Hears the Finished of one sign-in request, and the window leaving the bus.
class SignInListener : public QObject {
    Q_OBJECT
public:
    SignInListener(KivoSignInEnded ended, void* context) : mEnded(ended), mContext(context) {}

    // The request's path and the window's unique name, from SignIn's reply; signals heard before are looked at now.
    void requestIs(const QString& path, const QString& owner)
    {
        mPath = path;
        mOwner = owner;
        for (const QDBusMessage& early : std::exchange(mEarly, {}))
            onFinished(early);
    }

    void windowLeft() { end("gone", "kivoSSO left the session bus before the sign-in finished"); }

public Q_SLOTS:
    void onFinished(const QDBusMessage& message)
    {
        if (mPath.isEmpty()) {
            mEarly.push_back(message);
            return;
        }
        if (message.path() != mPath || message.service() != mOwner)
            return;
        const QVariantList args = message.arguments();
        end(args.value(0).toString().toStdString(), args.value(1).toString().toStdString());
    }

private:
    void end(const std::string& outcome, const std::string& reason)
    {
        if (mDone)
            return;
        mDone = true;
        mEnded(mContext, outcome.c_str(), reason.c_str());
    }

    KivoSignInEnded mEnded;
    void* mContext;
    QString mPath;
    QString mOwner;
    std::vector<QDBusMessage> mEarly;
    bool mDone = false;
};

extern "C" __attribute__((visibility("default"))) int kivo_activate_domain(const char* domain, char* error,
                                                                           unsigned long size)
{
    if (!sessionBusConfigured())
        return kKivoNoWindow;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!windowOnBus(bus))
        return kKivoNoWindow;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Activate"));
    call << QString::fromUtf8(domain) << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return kKivoActivated;
    copyError(reply.errorMessage(), error, size);
    return kKivoRefused;
}

extern "C" __attribute__((visibility("default"))) int kivo_window_running(void)
{
    if (!sessionBusConfigured())
        return -1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    return windowOnBus(bus) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int kivo_sign_in(const char* domain, KivoSignInEnded ended,
                                                                   void* context, char* error, unsigned long size)
{
    if (!sessionBusConfigured())
        return kKivoNoWindow;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!windowOnBus(bus))
        return kKivoNoWindow;
    // Lives as long as the command: it is the one sign-in kivo waits for.
    auto* listener = new SignInListener(ended, context);
    // The match rule goes in before the call, on the interface and member, any path: the path is known only from
    // the reply, and the request may end before that is read.
    if (!bus.connect(QString(), QString(), kRequestInterface, QStringLiteral("Finished"), listener,
                     SLOT(onFinished(QDBusMessage)))) {
        delete listener;
        copyError(QStringLiteral("cannot listen for the sign-in's end: ") + bus.lastError().message(), error, size);
        return kKivoRefused;
    }
    auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration, listener);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, listener, &SignInListener::windowLeft);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SignIn"));
    call << QString::fromUtf8(domain);
    // A window still being built answers once it is up.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        delete listener;
        copyError(reply.errorMessage(), error, size);
        return kKivoRefused;
    }
    listener->requestIs(qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path(), reply.service());
    // It may have left between the check above and the watch.
    if (!windowOnBus(bus))
        listener->windowLeft();
    return kKivoActivated;
}

#include "WindowBus.moc"
