#include "app/SessionBusService.h"

#include "app/SessionModel.h"
#include "app/SingleInstance.h"
#include "helpers/KnownDomains.h"
#include "helpers/NodeURI.h"
#include "sso/TokenStorage.h"

#include <QtDBus/QDBusConnection>

namespace {

const QString kBusUnknownDomain = QStringLiteral("example.kivocloud.kivoSSO.Error.UnknownDomain");
const QString kBusNoToken = QStringLiteral("example.kivocloud.kivoSSO.Error.NoToken");
const QString kBusSignInFailed = QStringLiteral("example.kivocloud.kivoSSO.Error.SignInFailed");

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
                if (outcome == SessionModel::SignInOutcome::SignedIn)
                    mTokenFileChanged[domain] = true;
            });
    connect(model, &SessionModel::statusChanged, this, [this] { onStatusShown(); });
}

void SessionBusService::onStatusShown()
{
    const std::string domain = mModel->statusDomain();
    const SessionModel::StatusRecord* now = mModel->lastStatus(domain);
    if (!now)
        return;
    const auto before = mLastSeen.find(domain);
    const bool changed = mTokenFileChanged.erase(domain) > 0;
    const SessionModel::StatusRecord previous = before == mLastSeen.end() ? SessionModel::StatusRecord{}
                                                                          : before->second;
    mLastSeen[domain] = *now;
    if (!changed)
        return;
    QString event;
    QString login;
    if (now->signedIn) {
        event = previous.signedIn && previous.login != now->login ? QStringLiteral("user-changed")
                                                                  : QStringLiteral("signed-in");
        login = QString::fromStdString(now->login);
    } else {
        event = QStringLiteral("signed-out");
        login = QString::fromStdString(previous.login);
    }
    Q_EMIT TokenChanged(QString::fromStdString(domain), event, login);
}

bool SessionBusService::refuseUnknown(const QString& domain)
{
    if (mModel && mModel->isKnownDomain(domain.toStdString()))
        return false;
    sendErrorReply(kBusUnknownDomain, QString::fromStdString(KnownDomains::refusalText(domain.toStdString())));
    return true;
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

QVariantMap SessionBusService::Status(const QString& domain)
{
    if (refuseUnknown(domain))
        return {};
    QVariantMap status;
    status.insert(QStringLiteral("Domain"), domain);
    const SessionModel::StatusRecord* record = mModel->lastStatus(domain.toStdString());
    if (!record) {
        // Never refreshed here: only what the token file says, no question to the platform.
        const bool hasToken = SSO::TokenStorage(domain.toStdString()).GetToken().has_value();
        status.insert(QStringLiteral("HasToken"), hasToken);
        status.insert(QStringLiteral("SignedIn"), false);
        status.insert(QStringLiteral("LastChecked"), qint64(0));
        return status;
    }
    status.insert(QStringLiteral("HasToken"), record->hasToken);
    status.insert(QStringLiteral("SignedIn"), record->signedIn);
    status.insert(QStringLiteral("Login"), QString::fromStdString(record->login));
    status.insert(QStringLiteral("Email"), QString::fromStdString(record->email));
    status.insert(QStringLiteral("SessionID"), QString::fromStdString(record->sessionId));
    status.insert(QStringLiteral("LastChecked"), qint64(record->checked));
    return status;
}

QString SessionBusService::GetToken(const QString& domain)
{
    if (refuseUnknown(domain))
        return {};
    const std::string name = domain.toStdString();
    const std::optional<std::string> token = name == mModel->domain() ? mModel->storedToken()
                                                                      : SSO::TokenStorage(name).GetToken();
    if (!token || token->empty()) {
        sendErrorReply(kBusNoToken, QStringLiteral("no token is stored for ") + domain);
        return {};
    }
    return QString::fromStdString(*token);
}

QDBusObjectPath SessionBusService::SignIn(const QString& domain)
{
    if (!mModel) {
        sendErrorReply(kBusSignInFailed, QStringLiteral("the window is still starting; try again"));
        return {};
    }
    if (refuseUnknown(domain))
        return {};
    const std::string name = domain.toStdString();
    // One sign-in per domain: a second caller joins the first one's request.
    if (const auto open = mOpenRequests.find(name); open != mOpenRequests.end())
        return QDBusObjectPath(open->second->objectName());

    const QString path = QStringLiteral("%1/SignIn/%2").arg(QLatin1String(SingleInstance::kPath)).arg(++mRequestCount);
    auto* request = new SignInRequestObject(domain, this);
    request->setObjectName(path);
    QDBusConnection bus = connection();
    if (!bus.registerObject(path, request,
                            QDBusConnection::ExportScriptableSignals | QDBusConnection::ExportScriptableProperties)) {
        delete request;
        sendErrorReply(kBusSignInFailed, QStringLiteral("the sign-in request could not be published on the bus"));
        return {};
    }
    mOpenRequests[name] = request;
    connect(mModel, &SessionModel::signInFinished, request,
            [this, bus, name, path, request](const std::string& finished, SessionModel::SignInOutcome outcome,
                                             const std::string& reason) mutable {
                if (finished != name)
                    return;
                Q_EMIT request->Finished(outcomeText(outcome), QString::fromStdString(reason));
                mOpenRequests.erase(name);
                bus.unregisterObject(path);
                request->deleteLater();
            });
    // After the reply, so the caller holds the path before anything can finish.
    LaunchOptions options;
    options.domain = name;
    options.signIn = true;
    QMetaObject::invokeMethod(
        this, [apply = mApply, options] { apply(options); }, Qt::QueuedConnection);
    return QDBusObjectPath(path);
}
