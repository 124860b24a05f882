/*
 * Serves the bus interface by turning each call into an Answer, either reply values or a named
 * error, computed from the session model. Calls that arrive before attach() are held with a
 * delayed reply and answered there by method name. Activate and SignIn pass LaunchOptions to the
 * Apply callback through a queued invocation, so the window acts only after the reply has gone
 * out. TokenChanged is derived from the model's status updates and is emitted only for a domain
 * whose token file changed or that signed in since its last shown status. Each open sign-in is an
 * exported object per domain, removed when the model reports that domain's sign-in finished.
 */
#include "app/SessionBusService.h"

#include "app/SessionModel.h"
#include "app/SingleInstance.h"
#include "helpers/KnownDomains.h"
#include "helpers/NodeURI.h"
#include "sso/TokenStorage.h"

#include <QtDBus/QDBusConnection>

#include <utility>

namespace {

const QString kBusUnknownDomain = QStringLiteral("example.kivocloud.kivoSSO.Error.UnknownDomain");
const QString kBusNoToken = QStringLiteral("example.kivocloud.kivoSSO.Error.NoToken");
const QString kRequestInterface = QStringLiteral("example.kivocloud.kivoSSO.SignInRequest");
const QString kBusSignInFailed = QStringLiteral("example.kivocloud.kivoSSO.Error.SignInFailed");

// Any value not listed falls through to "failed".
QString outcomeText(SessionModel::SignInOutcome outcome)
{
    switch (outcome) {
    case SessionModel::SignInOutcome::SignedIn: return QStringLiteral("signed-in");
    case SessionModel::SignInOutcome::Cancelled: return QStringLiteral("cancelled");
    case SessionModel::SignInOutcome::Failed: break;
    }
    return QStringLiteral("failed");
}

} // namespace

SessionBusService::SessionBusService(Apply apply, QObject* parent) : QObject(parent), mApply(std::move(apply)) {}

void SessionBusService::attach(SessionModel* model)
{
    mModel = model;
    // A status shown after the token file changed tells who holds the token now. The file changes when another
    // program writes it and when this window signs in.
    connect(model, &SessionModel::tokenFileChanged, this, [this] { mTokenFileChanged[mModel->domain()] = true; });
    connect(model, &SessionModel::signInFinished, this,
            [this](const std::string& domain, SessionModel::SignInOutcome outcome, const std::string&) {
                // Cancelled or failed sign-ins leave the token file as it was, so they mark
                // nothing.
                if (outcome == SessionModel::SignInOutcome::SignedIn)
                    mTokenFileChanged[domain] = true;
            });
    connect(model, &SessionModel::statusChanged, this, [this] { onStatusShown(); });
    // The calls that came while the window was being built (the one that started it by activation, say).
    QDBusConnection bus = QDBusConnection::sessionBus();
    // mWaiting is emptied before replying, so each held call is answered once; argument 0 is the
    // domain, an empty string when the call carried none.
    for (const QDBusMessage& call : std::exchange(mWaiting, {})) {
        const Answer answered = answer(call.member(), call.arguments().value(0).toString(), bus);
        bus.send(answered.error.isEmpty() ? call.createReply(answered.values)
                                          : call.createErrorReply(answered.error, answered.message));
    }
}

void SessionBusService::onStatusShown()
{
    const std::string domain = mModel->statusDomain();
    // Without a record the pending flag is kept for a later status.
    const SessionModel::StatusRecord* now = mModel->lastStatus(domain);
    if (!now)
        return;
    const auto before = mLastSeen.find(domain);
    // erase both tests and consumes the flag, so one token-file change yields at most one event.
    const bool changed = mTokenFileChanged.erase(domain) > 0;
    const SessionModel::StatusRecord previous = before == mLastSeen.end() ? SessionModel::StatusRecord{}
                                                                          : before->second;
    // Stored even when no event follows, so the next comparison is against the latest shown
    // status.
    mLastSeen[domain] = *now;
    if (!changed)
        return;
    QString event;
    QString login;
    if (now->signedIn) {
        // Example: before signed in as "a", now signed in as "b": "user-changed"; before signed
        // out, or the same login: "signed-in".
        event = previous.signedIn && previous.login != now->login ? QStringLiteral("user-changed")
                                                                  : QStringLiteral("signed-in");
        login = QString::fromStdString(now->login);
    } else {
        event = QStringLiteral("signed-out");
        // Signed out has no current user, so the login of the previous status is sent.
        login = QString::fromStdString(previous.login);
    }
    Q_EMIT TokenChanged(QString::fromStdString(domain), event, login);
}

void SessionBusService::Activate(const QString& domain, bool signIn)
{
    LaunchOptions options;
    options.signIn = signIn;
    if (!domain.isEmpty()) {
        // Any program of the session may call: the domain is checked as on the command line.
        if (!utils::isValidDomain(domain.toStdString())) {
            sendErrorReply(QStringLiteral("example.kivocloud.kivoSSO.Error.InvalidDomain"),
                           QStringLiteral("not a valid domain name: ") + domain);
            return;
        }
        options.domain = domain.toStdString();
    }
    // After the reply, so a modal sign-in dialog does not hold the caller.
    QMetaObject::invokeMethod(
        this, [apply = mApply, options] { apply(options); }, Qt::QueuedConnection);
}

bool SessionBusService::waitForModel()
{
    // True means the call was held: the caller returns an empty value, which QtDBus ignores once
    // the reply is delayed.
    if (mModel)
        return false;
    setDelayedReply(true);
    mWaiting.push_back(message());
    return true;
}

QVariant SessionBusService::reply(const Answer& answer)
{
    // sendErrorReply also marks the reply as delayed, so the empty value returned here is not
    // sent.
    if (!answer.error.isEmpty()) {
        sendErrorReply(answer.error, answer.message);
        return {};
    }
    // Every Answer built here carries at most one value.
    return answer.values.value(0);
}

QVariantMap SessionBusService::Status(const QString& domain)
{
    return waitForModel() ? QVariantMap() : reply(status(domain)).toMap();
}

QString SessionBusService::GetToken(const QString& domain)
{
    return waitForModel() ? QString() : reply(token(domain)).toString();
}

QDBusObjectPath SessionBusService::SignIn(const QString& domain)
{
    return waitForModel() ? QDBusObjectPath() : reply(signIn(domain, connection())).value<QDBusObjectPath>();
}

SessionBusService::Answer SessionBusService::answer(const QString& method, const QString& domain,
                                                    const QDBusConnection& bus)
{
    if (method == QLatin1String("Status"))
        return status(domain);
    if (method == QLatin1String("GetToken"))
        return token(domain);
    // Only Status, GetToken and SignIn ever wait, so any other held call is a SignIn.
    return signIn(domain, bus);
}

SessionBusService::Answer SessionBusService::unknownDomain(const QString& domain)
{
    return {{}, kBusUnknownDomain, QString::fromStdString(KnownDomains::refusalText(domain.toStdString()))};
}

SessionBusService::Answer SessionBusService::status(const QString& domain)
{
    if (!mModel->isKnownDomain(domain.toStdString()))
        return unknownDomain(domain);
    QVariantMap status;
    status.insert(QStringLiteral("Domain"), domain);
    const SessionModel::StatusRecord* record = mModel->lastStatus(domain.toStdString());
    // With no shown status yet the answer comes from the token file alone: no Login, Email or
    // SessionID keys, and LastChecked is 0.
    if (!record) {
        // Never refreshed here: only what the token file says, no question to the platform.
        const bool hasToken = SSO::TokenStorage(domain.toStdString()).GetToken().has_value();
        status.insert(QStringLiteral("HasToken"), hasToken);
        status.insert(QStringLiteral("SignedIn"), false);
        status.insert(QStringLiteral("LastChecked"), qint64(0));
        return {{status}, {}, {}};
    }
    status.insert(QStringLiteral("HasToken"), record->hasToken);
    status.insert(QStringLiteral("SignedIn"), record->signedIn);
    status.insert(QStringLiteral("Login"), QString::fromStdString(record->login));
    status.insert(QStringLiteral("Email"), QString::fromStdString(record->email));
    status.insert(QStringLiteral("SessionID"), QString::fromStdString(record->sessionId));
    status.insert(QStringLiteral("LastChecked"), qint64(record->checked));
    return {{status}, {}, {}};
}

SessionBusService::Answer SessionBusService::token(const QString& domain)
{
    if (!mModel->isKnownDomain(domain.toStdString()))
        return unknownDomain(domain);
    const std::string name = domain.toStdString();
    // The current domain reads through the model's open storage; any other domain opens a storage
    // of its own for this one read.
    const std::optional<std::string> token = name == mModel->domain() ? mModel->storedToken()
                                                                      : SSO::TokenStorage(name).GetToken();
    // An empty stored token counts as none.
    if (!token || token->empty())
        return {{}, kBusNoToken, QStringLiteral("no token is stored for ") + domain};
    return {{QString::fromStdString(*token)}, {}, {}};
}

SessionBusService::Answer SessionBusService::signIn(const QString& domain, QDBusConnection bus)
{
    if (!mModel->isKnownDomain(domain.toStdString()))
        return unknownDomain(domain);
    const std::string name = domain.toStdString();
    // One sign-in per domain: a second caller joins the first one's request.
    if (const auto open = mOpenRequests.find(name); open != mOpenRequests.end())
        return {{QVariant::fromValue(QDBusObjectPath(open->second->objectName()))}, {}, {}};

    // Pre-incremented, so the first request ends in /SignIn/1; numbers are not reused while the
    // process runs.
    const QString path = QStringLiteral("%1/SignIn/%2").arg(QLatin1String(SingleInstance::kPath)).arg(++mRequestCount);
    auto* request = new SignInRequestObject(domain, this);
    request->setObjectName(path);
    if (!bus.registerObject(path, request,
                            QDBusConnection::ExportScriptableSignals | QDBusConnection::ExportScriptableProperties)) {
        delete request;
        return {{}, kBusSignInFailed, QStringLiteral("the sign-in request could not be published on the bus")};
    }
    mOpenRequests[name] = request;
    // The request is the connection's context, so the connection ends when the request is deleted;
    // the lambda filters by domain because signInFinished is emitted for every domain.
    connect(mModel, &SessionModel::signInFinished, request,
            [this, bus, name, path, request](const std::string& finished, SessionModel::SignInOutcome outcome,
                                             const std::string& reason) mutable {
                if (finished != name)
                    return;
                // Sent here rather than emitted: Qt relays an exported object's signal later, and finds no path
                // for it once the object is unregistered below.
                QDBusMessage signal = QDBusMessage::createSignal(path, kRequestInterface, QStringLiteral("Finished"));
                signal << outcomeText(outcome) << QString::fromStdString(reason);
                bus.send(signal);
                // Erased before unregistering, so a SignIn after this creates a fresh request
                // object.
                mOpenRequests.erase(name);
                bus.unregisterObject(path);
                // deleteLater because this lambda is running with the request as its context
                // object.
                request->deleteLater();
            });
    // After the reply, so the caller holds the path before anything can finish.
    LaunchOptions options;
    options.domain = name;
    options.signIn = true;
    QMetaObject::invokeMethod(
        this, [apply = mApply, options] { apply(options); }, Qt::QueuedConnection);
    return {{QVariant::fromValue(QDBusObjectPath(path))}, {}, {}};
}
