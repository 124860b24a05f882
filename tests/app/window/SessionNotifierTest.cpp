/*
 * Checks that the home window posts a desktop notification when its session changes while the user
 * is away from it, and only then. NotificationRecorder, exported under the standard notifications
 * name on a separate bus connection, records each Notify call and can send ActionInvoked as if the
 * user clicked. The fixture signs the window in, minimizes it until no window is active, and
 * records every SessionNotifier::sent signal with its kind and delivery flag. Tests then
 * invalidate the token on the cloud or have a helper program rewrite the token file, and check the
 * recorded notes, the sent list, the status label and what a clicked action brings up.
 */
#include "app/HomeWindow.h"
#include "app/SessionNotifier.h"
#include "helpers/QVFiles.h"
#include "sso/LoginDialog.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Stands in for the desktop's notification service on the test's session bus (scripts/with-display.sh runs a
// private one): records what it is asked to show.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One per Notify call; the icon argument and the time-out are not kept.
    struct Note {
        uint id;
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Note> notes;

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        // A nonzero replaces reuses that ID; otherwise a new ID is handed out, starting at 101
        // because of the pre-increment.
        const uint id = replaces ? replaces : ++mNext;
        notes.push_back(Note{id, app, replaces, summary, body, actions, hints});
        return id;
    }
    // Advertises actions and body so the caller may attach buttons and a body text.
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // Closing is accepted and ignored; no test checks it.
    Q_SCRIPTABLE void CloseNotification(uint) {}

private:
    uint mNext = 100;
};

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

QString signedInAs(const std::string& login)
{
    // The status label text the window shows once signed in as login.
    return QString::fromUtf8("💚  You're signed in as ") + QString::fromStdString(login);
}

// The service on a connection of its own, as another program of the session would be.
class RecordingService {
public:
    // A named connection of its own makes the name owned by a peer other than the window's default
    // session connection.
    RecordingService() : mBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-service"))
    {
        EXPECT_TRUE(mBus.registerObject(kNotificationsPath, &recorder, QDBusConnection::ExportScriptableSlots));
        EXPECT_TRUE(mBus.registerService(kNotifications)) << mBus.lastError().message().toStdString();
    }
    // Unregistering before disconnecting leaves no service behind, which the last test requires.
    ~RecordingService()
    {
        mBus.unregisterService(kNotifications);
        mBus.unregisterObject(kNotificationsPath);
        QDBusConnection::disconnectFromBus("notification-service");
    }

    // The user clicks the notification, or one of its buttons.
    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotifications,
                                                         QStringLiteral("ActionInvoked"));
        // ActionInvoked carries the notification ID and the action key, as a notification server
        // sends it.
        signal << id << action;
        EXPECT_TRUE(mBus.send(signal));
    }

    // A round trip from the window's own connection: whatever it sent before has arrived when this returns.
    static bool flush()
    {
        // The call goes from the default connection to the recorder in this same process, so the
        // reply comes only once the event loop has run.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "GetCapabilities")));
        const bool done = QTest::qWaitFor([&] { return watcher->isFinished(); }, 10000);
        delete watcher;
        // False if no reply came within 10 seconds; the watcher is freed either way.
        return done;
    }

    NotificationRecorder recorder;

private:
    QDBusConnection mBus;
};

class SessionNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A full application, not a core one, since these tests show widgets.
        apptest::app();
        sCloud = &testsupport::sharedCloud();
    }

    // data is declared before the ScopedEnv members, so its path exists for their initializers.
    SessionNotifierTest()
        : dataHome("XDG_DATA_HOME", data.path())
        , caBundle("CURL_CA_BUNDLE", sCloud->caBundle())
        , deployment("KIVO_DEPLOYMENT_OVERRIDE", data.file("deployment.json"))
        , domain(sCloud->domain())
    {
        QV::writeFileAtomic(data.file("deployment.json"), sCloud->deploymentOverride().dump());
        sCloud->resetState();
        apptest::writePrefs(data.path(), {{"domain", domain}, {"domainList", {domain}}});
    }

    ~SessionNotifierTest() override
    {
        // The window goes before pending events are processed, so nothing it queued outlives the
        // test.
        window.reset();
        QCoreApplication::processEvents();
    }

    // The window signed in as `login`, then left for another program: minimized, no window of ours active.
    void signedInElsewhere(const std::string& login)
    {
        // Kept in the fixture so tests can invalidate this token and compare against it.
        token = sCloud->issueToken(login);
        ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
        window = std::make_unique<HomeWindow>();
        QObject::connect(window->findChild<SessionNotifier*>(), &SessionNotifier::sent, window.get(),
                         [this](SessionNotifier::Kind kind, bool delivered) { sent.emplace_back(kind, delivered); });
        // A 200 ms recheck interval lets a token invalidated on the cloud be noticed within the
        // waits below.
        window->setSessionRecheckInterval(200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs(login); }, 30000)) << status().toStdString();
        // Minimized with no active window counts as the user being elsewhere; the tests below rely
        // on notes being posted only in this state.
        window->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 10000))
            << "still active: " << QApplication::activeWindow()->objectName().toStdString();
    }

    // Another program of the session writes the token file.
    void anotherProgramWrites(const std::string& newToken)
    {
        const QString writer = QCoreApplication::applicationDirPath() + "/token_writer";
        // The helper beside the test binary writes the token file from another process, and must
        // exit with 0.
        ASSERT_EQ(QProcess::execute(writer, {"set", QString::fromStdString(domain), QString::fromStdString(newToken)}),
                  0);
    }

    static std::string activeName()
    {
        QWidget* active = QApplication::activeWindow();
        return active ? "; active: " + active->objectName().toStdString() : "; none active";
    }

    // Assumes the window has a QLabel named "statusLabel"; loginDialog returns null until the
    // dialog exists.
    QString status() { return window->findChild<QLabel*>("statusLabel")->text(); }
    SSO::LoginDialog* loginDialog() { return window->findChild<SSO::LoginDialog*>("loginDialog"); }

    static devcloud::DevcloudLauncher* sCloud;
    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    testsupport::ScopedEnv caBundle;
    testsupport::ScopedEnv deployment;
    std::string domain;
    std::string token;
    std::unique_ptr<HomeWindow> window;
    std::vector<std::pair<SessionNotifier::Kind, bool>> sent;
};

devcloud::DevcloudLauncher* SessionNotifierTest::sCloud = nullptr;

} // namespace

TEST_F(SessionNotifierTest, ASessionThePlatformEndsIsToldOnceAndItsActionOpensTheSignIn)
{
    RecordingService service;
    ASSERT_NO_FATAL_FAILURE(signedInElsewhere("alice"));

    // Marking the token invalid on the cloud leaves the periodic recheck to find it.
    sCloud->setTokenValid(token, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.recorder.notes.empty(); }, 30000)) << status().toStdString();
    const NotificationRecorder::Note note = service.recorder.notes.front();
    EXPECT_EQ(note.app, "kivoSSO");
    EXPECT_EQ(note.summary, "Session no longer valid");
    EXPECT_EQ(note.body, QString::fromStdString("Sign in to " + domain + " again."));
    // Actions alternate key and label: clicking the body ("default") and the "sign-in" button are
    // both labelled "Sign In".
    EXPECT_EQ(note.actions, (QStringList{"default", "Sign In", "sign-in", "Sign In"}));
    EXPECT_EQ(note.hints.value("desktop-entry").toString(), "example.kivocloud.kivoSSO");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QString::fromUtf8("💔  Not connected."); }, 10000));

    // Rechecks go on while the window stays in the background; none tells it twice.
    const size_t asked = sCloud->requestLog("proxy").size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 1; }, 10000));
    // Forces another recheck; waiting for a new proxy request and then for no pending refresh
    // makes sure it finished before notes are counted.
    window->UpdateSignInStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sCloud->requestLog("proxy").size() > asked; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 10000));
    ASSERT_TRUE(RecordingService::flush());
    EXPECT_EQ(service.recorder.notes.size(), 1u);
    // Delivered is true because a service was there to take the notice.
    EXPECT_EQ(sent,
              (std::vector<std::pair<SessionNotifier::Kind, bool>>{{SessionNotifier::Kind::SessionInvalid, true}}));

    // Clicking it brings the window up with the sign-in dialog.
    service.invoke(note.id, "default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginDialog() && loginDialog()->isVisible(); }, 30000));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    loginDialog()->reject();
}

// Another program changes the user while the user is elsewhere: told once, and its action shows the window. The
// same user again, this program's own sign-in, or a change in front of the window tell nothing.
TEST_F(SessionNotifierTest, AnotherProgramsDifferentUserIsToldOnlyWhileTheUserIsElsewhere)
{
    RecordingService service;
    ASSERT_NO_FATAL_FAILURE(signedInElsewhere("alice"));

    ASSERT_NO_FATAL_FAILURE(anotherProgramWrites(sCloud->issueToken("alice")));
    // A fresh token for the same user: the token changes, and once the refresh is done no note may
    // exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().token() != std::optional<std::string>(token); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 15000));
    ASSERT_TRUE(RecordingService::flush());
    EXPECT_TRUE(service.recorder.notes.empty()) << "the same user";

    auto& session = window->session();
    // A sign-in through the session's own begin and finish calls, as another user, must not be
    // announced.
    session.finishSignIn(session.beginSignIn(), sCloud->issueToken("carol"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("carol"); }, 15000));
    ASSERT_TRUE(RecordingService::flush());
    EXPECT_TRUE(service.recorder.notes.empty()) << "this program's own sign-in";
    // The next write must again happen while no window is active.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 10000));

    ASSERT_NO_FATAL_FAILURE(anotherProgramWrites(sCloud->issueToken("bob")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.recorder.notes.empty(); }, 15000))
        << status().toStdString() << activeName();
    ASSERT_EQ(service.recorder.notes.size(), 1u);
    const NotificationRecorder::Note note = service.recorder.notes.front();
    EXPECT_EQ(note.summary, "Now signed in as bob");
    EXPECT_EQ(note.body, QString::fromStdString("Another program signed in to " + domain + " as a different user."));
    EXPECT_EQ(note.actions, (QStringList{"default", "Open", "open", "Open"}));

    // The "open" button raises the window without opening a sign-in.
    service.invoke(note.id, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 15000));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(loginDialog(), nullptr) << "no sign-in for a user change";

    // In front of the window, the user sees the change there.
    ASSERT_NO_FATAL_FAILURE(anotherProgramWrites(sCloud->issueToken("carol")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == signedInAs("carol"); }, 15000));
    ASSERT_TRUE(RecordingService::flush());
    EXPECT_EQ(service.recorder.notes.size(), 1u);
}

// Without a notification service the change goes untold, and nothing is logged as a fault.
TEST_F(SessionNotifierTest, WithoutANotificationServiceNothingHappensAndNothingIsLogged)
{
    // Precondition: no notification service may be registered here.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kNotifications).value());
    ASSERT_NO_FATAL_FAILURE(signedInElsewhere("alice"));
    // Static because the handler is a capture-less lambda, which converts to QtMessageHandler only
    // when it captures nothing.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Debug and info output is allowed; warnings and worse count as logged faults.
            if (type != QtDebugMsg && type != QtInfoMsg)
                logged << text;
        });

    ASSERT_NO_FATAL_FAILURE(anotherProgramWrites(sCloud->issueToken("bob")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.empty(); }, 15000)) << status().toStdString() << activeName();
    // Invalidates the token now in use, the one the helper wrote.
    sCloud->setTokenValid(window->session().token().value_or(""), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 2; }, 15000)) << status().toStdString();
    // The previous handler is restored before the assertions, so gtest output is not caught.
    qInstallMessageHandler(previous);
    // Both kinds are emitted in order, each with delivered false because nothing took them.
    EXPECT_EQ(sent,
              (std::vector<std::pair<SessionNotifier::Kind, bool>>{{SessionNotifier::Kind::UserChanged, false},
                                                                   {SessionNotifier::Kind::SessionInvalid, false}}));
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

#include "SessionNotifierTest.moc"
