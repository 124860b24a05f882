/*
 * Watches the statuses the session model shows and, while the program is in the background, sends
 * a desktop notification when the current domain's token is rejected after a signed-in status, or
 * when a different login shows up that this program did not sign in itself. Notify goes out
 * without waiting. The id in the reply is kept in mShown, so a clicked action maps back to its
 * kind and domain and reaches the Open callback. A closed notification is forgotten. Each new
 * notification replaces the previous one through mLastId.
 */
#include "app/SessionNotifier.h"

#include <QStringList>
#include <QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The desktop entry's name, which is also the icon's.
const QString kDesktopEntry = QStringLiteral("example.kivocloud.kivoSSO");

} // namespace

SessionNotifier::SessionNotifier(SessionModel* model, InBackground inBackground, Open open, QObject* parent)
    : QObject(parent)
    , mModel(model)
    , mInBackground(std::move(inBackground))
    , mOpen(std::move(open))
{
    // statusChanged follows statusShown(), so lastStatus(statusDomain()) holds the record just
    // shown.
    connect(model, &SessionModel::statusChanged, this, [this] { onStatusShown(); });
    // Only a successful sign-in is marked. The next status shown for that domain uses up the mark,
    // so a user change caused by this program is not reported.
    connect(model, &SessionModel::signInFinished, this,
            [this](const std::string& domain, SessionModel::SignInOutcome outcome, const std::string&) {
                if (outcome == SessionModel::SignInOutcome::SignedIn)
                    mOwnSignIn.insert(domain);
            });
    // Without a session bus no signal is subscribed, and notify() then only emits sent(kind,
    // false).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Signals of whichever program owns the name, now or later.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

void SessionNotifier::onStatusShown()
{
    const std::string domain = mModel->statusDomain();
    const SessionModel::StatusRecord* now = mModel->lastStatus(domain);
    // A status for a domain that is no longer current is ignored entirely, and the per-domain maps
    // are left as they were.
    if (!now || domain != mModel->domain())
        return;
    // The mark is erased before any condition is checked, so it is used up even when no
    // notification follows, for example while the window is active.
    const bool own = mOwnSignIn.erase(domain) > 0;
    // operator[] yields false for a domain never seen, so a first status can never count as a lost
    // session.
    const bool wasSignedIn = mSignedIn[domain];
    const auto lastLogin = mLastLogin.find(domain);
    // A change needs a login seen before, and the first signed-in status only records it. Example:
    // last login "alice", now signed in as "bob", gives true. A signed-out status keeps the last
    // login, so sign-out followed by another user's sign-in still counts.
    const bool otherUser = now->signedIn && lastLogin != mLastLogin.end() && lastLogin->second != now->login;
    mSignedIn[domain] = now->signedIn;
    if (now->signedIn)
        mLastLogin[domain] = now->login;

    // Only what the platform said counts: an unreachable platform ends no session.
    if (wasSignedIn && now->rejected && mInBackground())
        notify(Kind::SessionInvalid, domain, std::string());
    else if (otherUser && !own && mInBackground())
        notify(Kind::UserChanged, domain, now->login);
}

void SessionNotifier::notify(Kind kind, const std::string& domain, const std::string& login)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Q_EMIT sent(kind, false);
        return;
    }
    // The summary is never markup; the body may be, for services that support it, so it is escaped.
    QString summary;
    QString body;
    QStringList actions;
    if (kind == Kind::SessionInvalid) {
        summary = QStringLiteral("Session no longer valid");
        body = QString::fromStdString("Sign in to " + domain + " again.").toHtmlEscaped();
        // The actions are key/label pairs, where "default" is the click on the notification
        // itself. onActionInvoked ignores which key was chosen, so every action leads to the same
        // Open call.
        actions = {QStringLiteral("default"), QStringLiteral("Sign In"), QStringLiteral("sign-in"),
                   QStringLiteral("Sign In")};
    } else {
        summary = QString::fromStdString("Now signed in as " + login);
        body =
            QString::fromStdString("Another program signed in to " + domain + " as a different user.").toHtmlEscaped();
        actions = {QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("open"), QStringLiteral("Open")};
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The previous notification, still shown or not, is replaced: the newest news is what counts.
    call << QStringLiteral("kivoSSO") << mLastId << kDesktopEntry << summary << body << actions << hints << -1;
    // The watcher is parented to this object and deletes itself once the reply has arrived.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, kind, domain] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // No service (or a broken one): the user simply gets no notification.
        if (reply.isError()) {
            Q_EMIT sent(kind, false);
            return;
        }
        // The entry of the replaced notification is dropped first. When the service hands back the
        // same id, the new entry simply takes its place.
        mShown.erase(mLastId);
        mLastId = reply.value();
        mShown[mLastId] = Shown{kind, domain};
        Q_EMIT sent(kind, true);
    });
}

void SessionNotifier::onActionInvoked(uint id, const QString&)
{
    const auto found = mShown.find(id);
    if (found == mShown.end())
        return;
    const Shown shown = found->second;
    mShown.erase(found);
    // The entry is removed before mOpen runs, so a second signal for the same id does nothing. The
    // sign-in is asked for only with a rejected session.
    mOpen(shown.domain, shown.kind == Kind::SessionInvalid);
}

void SessionNotifier::onNotificationClosed(uint id, uint)
{
    // ActionInvoked and NotificationClosed also arrive for ids this program never recorded, and
    // the lookup in mShown leaves those untouched.
    mShown.erase(id);
}
