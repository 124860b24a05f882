/*
 * Sets up, opens and inspects a HomeWindow against the shared local platform, one test at a time.
 * The constructor points XDG_DATA_HOME at a fresh temporary folder and resets the platform, so
 * every test starts with no preferences or tokens of its own. openWindow writes the preferences
 * the window reads at start-up and then creates it; signIn stores tokens beforehand, where the
 * window will find them. The accessors reach widgets by object name or go through the session
 * model, so they need an open window. api() and content() talk to the platform directly, apart
 * from the window, to check what a command did.
 */
#include "tests/app/support/WindowTest.h"

#include "app/QtConsole.h"
#include "http/CurlWrapper.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

namespace apptest {

WindowTest::WindowTest() : dataHome("XDG_DATA_HOME", data.path())
{
    // app() is called only to create the shared application before any widget exists. The
    // attribute then makes dialogs Qt widgets, which the tests' dialog driver can find and answer.
    app();
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    cloud().resetState();
    // Copied for each test; openSignedInWindow can change it for this test alone.
    domain = cloud().domain();
}

WindowTest::~WindowTest() = default;

void WindowTest::TearDown()
{
    // The window is destroyed here, while the temporary folder and the XDG_DATA_HOME setting it
    // uses still exist.
    window.reset();
}

void WindowTest::openWindow(nlohmann::json prefs)
{
    // A second call first destroys the earlier window, so it is gone before the new preferences
    // file is written.
    window.reset();
    // Other keys in `prefs` are kept, but the domain and the list always come from the fixture.
    prefs["domain"] = domain;
    prefs["domainList"] = {domain};
    writePrefs(data.path(), prefs);
    window = std::make_unique<HomeWindow>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Waits up to a minute for the first status refresh to end, so a test starts from a settled
    // status line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->session().statusRefreshPending(); }, 60000));
}

void WindowTest::openSignedInWindow(const std::string& onDomain)
{
    if (!onDomain.empty())
        domain = onDomain;
    // A token already stored for the domain, for example by an earlier signIn(), is reused as
    // `token`; alice is signed in only when none is stored.
    if (const std::optional<std::string> stored = SSO::TokenStorage(domain).GetToken())
        token = *stored;
    else
        signIn();
    openWindow();
    ASSERT_TRUE(window->session().token().has_value());
    // The sign-in details arrive from a worker thread; later console checks must not race with them.
    ASSERT_TRUE(guitest::waitUntil([this] { return console().find("CurrentUserInfo:") != std::string::npos; }));
}

std::string WindowTest::signIn(const std::string& login, const std::string& onDomain, const std::string& name)
{
    // Example: signIn("bob", "other.test") stores bob's token for other.test and leaves `token`
    // alone, because `token` only follows the fixture's domain.
    const std::string into = onDomain.empty() ? domain : onDomain;
    const std::string issued = cloud().issueToken(login, name);
    EXPECT_TRUE(SSO::TokenStorage(into).SetToken(issued));
    if (into == domain)
        token = issued;
    return issued;
}

std::string WindowTest::console() const
{
    return consoleText(*window);
}

void WindowTest::clearConsole()
{
    window->findChild<QtConsole*>("console")->clear();
}

std::string WindowTest::status() const
{
    return window->findChild<QLabel*>("statusLabel")->text().toStdString();
}

bool WindowTest::waitForDetails() const
{
    return QTest::qWaitFor([&] { return console().find("Orra Sites: ") != std::string::npos; }, 10000);
}

bool WindowTest::waitForToast(const std::string& text, QWidget* parent)
{
    QWidget* over = parent ? parent : window.get();
    return guitest::waitUntil([&] {
        // Only toasts with exactly this text count; the wait keeps polling until one appears or it
        // times out.
        for (QMessageBox* box : over->findChildren<QMessageBox*>("ToastMessage"))
            if (box->text().toStdString() == text)
                return true;
        return false;
    });
}

std::string WindowTest::uri(const std::string& nodeID) const
{
    return "https://repo." + domain + "/Content/v0/" + nodeID;
}

void WindowTest::select(const std::string& nodeID)
{
    window->setSelectedAsset(uri(nodeID));
    // Checks that the session turned the URI back into a node with the same id.
    ASSERT_TRUE(window->session().selectedNode().has_value());
    ASSERT_EQ(window->session().selectedNode()->id, nodeID);
}

KivoCloudAPI::Factory& WindowTest::api()
{
    // Built on first use, with a fresh alice token for the platform's default domain. After
    // openSignedInWindow(onDomain) that domain can differ from `domain`.
    if (!mApi)
        mApi = std::make_unique<KivoCloudAPI::Factory>(cloud().domain(), cloud().issueToken("alice"));
    return *mApi;
}

std::string WindowTest::content(const std::string& nodeRef)
{
    CurlWrapper request("https://repo." + cloud().domain() + "/CONTENT/v0/" + nodeRef);
    request.appendHeader(api().config()->TokenHeader());
    request.setTimeoutMs(30000);
    // When the transfer fails or the answer is not 200, the text "<status N>" is returned, so a
    // comparison fails and shows the code.
    if (!request.get() || request.httpCode() != 200)
        return "<status " + std::to_string(request.httpCode()) + ">";
    return request.body();
}

} // namespace apptest
