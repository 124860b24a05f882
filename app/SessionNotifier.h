#pragma once

#include "app/SessionModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>

// Tells the user, through the desktop's notification service (org.freedesktop.Notifications on the session bus),
// when the current domain's session stops being valid or another program signs in there as someone else, while
// the user is not looking at the program. It observes the session model's shown statuses. The bus is only ever
// called without waiting: where no notification service runs, the call fails quietly. GUI thread only.
class SessionNotifier : public QObject {
    Q_OBJECT
public:
    enum class Kind { SessionInvalid, UserChanged };
    // Whether the user is elsewhere (no window of the program is active).
    using InBackground = std::function<bool()>;
    // A notification's action: bring up the window on `domain`, with the sign-in when `signIn`.
    using Open = std::function<void(const std::string& domain, bool signIn)>;

    SessionNotifier(SessionModel* model, InBackground inBackground, Open open, QObject* parent = nullptr);

Q_SIGNALS:
    // The notification service took a notification (`delivered`), or there was none to take it.
    void sent(SessionNotifier::Kind kind, bool delivered);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onStatusShown();
    void notify(Kind kind, const std::string& domain, const std::string& login);

    struct Shown {
        Kind kind;
        std::string domain;
    };

    SessionModel* mModel;
    InBackground mInBackground;
    Open mOpen;
    // Per domain: whether its last shown status was signed in, and the last login seen signed in there.
    std::map<std::string, bool> mSignedIn;
    std::map<std::string, std::string> mLastLogin;
    // Domains where this program itself signed in since their last shown status: no one else changed the user.
    std::set<std::string> mOwnSignIn;
    // Notifications the service still shows, by its id.
    std::map<uint, Shown> mShown;
    uint mLastId = 0;
};
