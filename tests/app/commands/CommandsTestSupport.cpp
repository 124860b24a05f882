/*
 * Fixture that gives each commands test a fresh data folder, curl pointed at the shared devcloud's
 * CA bundle and update feed, and a home window signed in to one domain. SetUpTestSuite gets the
 * shared cloud once, and SetUp resets it and scopes the environment per test. openWindow writes
 * the prefs, makes sure a token is stored, opens the window and waits for the sign-in details. The
 * helpers then read the console, wait for toasts, select nodes and read content back through
 * alice's own client.
 */
#include "tests/app/commands/CommandsTestSupport.h"

#include "app/QtConsole.h"
#include "app/Resources.h"
#include "helpers/QVFiles.h"
#include "http/CurlWrapper.h"
#include "sso/TokenStorage.h"
#include "tests/guisupport/GuiTest.h"

#include <QApplication>
#include <QMessageBox>

#include <nlohmann/json.hpp>

namespace commandstest {

devcloud::DevcloudLauncher* CommandsTest::sCloud = nullptr;

void CommandsTest::SetUpTestSuite()
{
    initFrameworkResources();
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    devcloud::DevcloudLauncher::Options options;
    options.domainNames = {"eu", "us"};
    sCloud = &testsupport::sharedCloud(options);
}

void CommandsTest::SetUp()
{
    // Each test starts from the cloud's reset state, whatever earlier tests changed.
    sCloud->resetState();
    mData = std::make_unique<testsupport::TempDir>();
    mDataHome = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", mData->path());
    mCaBundle = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", sCloud->caBundle());
    mFeed = std::make_unique<testsupport::ScopedEnv>("KIVO_UPDATE_FEED_URL", sCloud->feedFolderUrl());
}

void CommandsTest::TearDown()
{
    // The window is closed first, while the scoped environment and data folder it used still
    // exist.
    mWindow.reset();
}

void CommandsTest::signIn(const std::string& domain, const std::string& login, const std::string& name)
{
    const std::string token = sCloud->issueToken(login, name);
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
    // Before openWindow, mDomain is empty, so no token is kept here; openWindow later reads it
    // back from storage.
    if (domain == mDomain)
        mToken = token;
}

void CommandsTest::openWindow(const std::string& domain)
{
    // An empty domain falls back to the cloud's default, and the prefs list only that one domain.
    mDomain = domain.empty() ? sCloud->domain() : domain;
    const std::string folder = QV::pathJoin({mData->path(), "Kivo", "kivoSSO.app"});
    ASSERT_TRUE(QV::mkdir(folder));
    const nlohmann::json prefs{{"domain", mDomain}, {"domainList", {mDomain}}};
    ASSERT_TRUE(QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"), prefs.dump()));
    // A token stored by an earlier signIn is reused, so a test can sign in as someone else before
    // opening.
    if (const std::optional<std::string> stored = SSO::TokenStorage(mDomain).GetToken())
        mToken = *stored;
    else
        signIn(mDomain);
    mWindow = std::make_unique<HomeWindow>();
    mWindow->show();
    ASSERT_TRUE(mWindow->session().token().has_value());
    // The sign-in details arrive from a worker thread; later console checks must not race with them.
    ASSERT_TRUE(guitest::waitUntil([this] { return console().find("CurrentUserInfo:") != std::string::npos; }));
}

std::string CommandsTest::console() const
{
    return mWindow->findChild<QtConsole*>("console")->toPlainText().toStdString();
}

void CommandsTest::clearConsole()
{
    mWindow->findChild<QtConsole*>("console")->clear();
}

bool CommandsTest::waitForToast(const std::string& text, QWidget* parent)
{
    QWidget* over = parent ? parent : mWindow.get();
    return guitest::waitUntil([&] {
        for (QMessageBox* box : over->findChildren<QMessageBox*>("ToastMessage"))
            if (box->text().toStdString() == text)
                return true;
        return false;
    });
}

std::string CommandsTest::uri(const std::string& nodeID) const
{
    return "https://repo." + mDomain + "/Content/v0/" + nodeID;
}

void CommandsTest::select(const std::string& nodeID)
{
    mWindow->setSelectedAsset(uri(nodeID));
    ASSERT_TRUE(mWindow->session().selectedNode().has_value());
    ASSERT_EQ(mWindow->session().selectedNode()->id, nodeID);
}

KivoCloudAPI::Factory& CommandsTest::api()
{
    // Created on first use, always for the default domain as alice, whichever domain the window is
    // on.
    if (!mApi)
        mApi = std::make_unique<KivoCloudAPI::Factory>(sCloud->domain(), sCloud->issueToken("alice"));
    return *mApi;
}

std::string CommandsTest::content(const std::string& nodeRef)
{
    CurlWrapper request("https://repo." + sCloud->domain() + "/CONTENT/v0/" + nodeRef);
    request.appendHeader(api().config()->TokenHeader());
    request.setTimeoutMs(30000);
    // A failed request returns a marker such as "<status 404>" instead of failing the test, so
    // comparisons show the status.
    if (!request.get() || request.httpCode() != 200)
        return "<status " + std::to_string(request.httpCode()) + ">";
    return request.body();
}

} // namespace commandstest
