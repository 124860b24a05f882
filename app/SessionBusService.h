#pragma once

#include "app/LaunchOptions.h"
#include "app/SessionModel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The window's object on the session bus (example.kivocloud.kivoSSO at /example/kivocloud/kivoSSO). Other
// programs of the session start the window, read the sign-in state and the token of a domain the deployment
// knows, start a sign-in and hear when the token changes. It observes the session model and never waits on the
// network: Status answers from the last refresh. share/dbus-1/interfaces/example.kivocloud.kivoSSO.xml describes
// it. GUI thread only.
class SessionBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.kivocloud.kivoSSO")
    Q_PROPERTY(uint Version READ version CONSTANT SCRIPTABLE true)
public:
    using Apply = std::function<void(const LaunchOptions&)>;
    static constexpr uint kVersion = 2;

    explicit SessionBusService(Apply apply, QObject* parent = nullptr);

    // Until a model is attached (the window is being built), Activate answers and every other call waits: the
    // call that started the program by bus activation arrives then.
    void attach(SessionModel* model);
    uint version() const { return kVersion; }

public Q_SLOTS:
    // Raises the window; a non-empty domain is selected (one the deployment does not know only after the user
    // agreed to add it); signIn opens the sign-in dialog.
    Q_SCRIPTABLE void Activate(const QString& domain, bool signIn);
    // Signed in, login, e-mail, session ID and when that was last checked; never the token.
    Q_SCRIPTABLE QVariantMap Status(const QString& domain);
    Q_SCRIPTABLE QString GetToken(const QString& domain);
    // A request object that emits Finished(outcome, reason); a sign-in already open for the domain is joined.
    Q_SCRIPTABLE QDBusObjectPath SignIn(const QString& domain);

Q_SIGNALS:
    // event: "signed-in", "signed-out" or "user-changed"; login is the new user's (the old one's when signed out).
    Q_SCRIPTABLE void TokenChanged(const QString& domain, const QString& event, const QString& login);

private:
    // A reply's arguments, or the named error and its message.
    struct Answer {
        QVariantList values;
        QString error;
        QString message;
    };
    static Answer unknownDomain(const QString& domain);
    Answer answer(const QString& method, const QString& domain, const QDBusConnection& bus);
    Answer status(const QString& domain);
    Answer token(const QString& domain);
    Answer signIn(const QString& domain, QDBusConnection bus);
    // Sends the answer to the call in hand (now, or after attach() for a call that waited).
    QVariant reply(const Answer& answer);
    bool waitForModel();
    void onStatusShown();

    Apply mApply;
    SessionModel* mModel = nullptr;
    // Domains whose token file changed since their last shown status.
    std::map<std::string, bool> mTokenFileChanged;
    // The status each domain had when this service last looked.
    std::map<std::string, SessionModel::StatusRecord> mLastSeen;
    std::map<std::string, QObject*> mOpenRequests;
    quint64 mRequestCount = 0;
    // Calls that came before the model, answered by attach().
    std::vector<QDBusMessage> mWaiting;
};

// One sign-in asked for over the bus; public only for moc.
class SignInRequestObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.kivocloud.kivoSSO.SignInRequest")
    Q_PROPERTY(QString Domain READ domain CONSTANT SCRIPTABLE true)
public:
    SignInRequestObject(const QString& domain, QObject* parent) : QObject(parent), mDomain(domain) {}
    QString domain() const { return mDomain; }

Q_SIGNALS:
    // outcome: "signed-in", "cancelled" or "failed"; reason says why when it did not sign in. Declared for the
    // introspection data; SessionBusService sends it as a message of its own.
    Q_SCRIPTABLE void Finished(const QString& outcome, const QString& reason);

private:
    QString mDomain;
};
