#include "tests/appcommands/CommandsTestSupport.h"

#include "app/QtConsole.h"
#include "app/Resources.h"
#include "helpers/QVFiles.h"
#include "http/CurlWrapper.h"
#include "sso/TokenStorage.h"
#include "tests/guisupport/GuiTest.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace commandstest {

// Created in `SetUpTestSuite` and deleted in `TearDownTestSuite`; it is null outside a running
// suite.
devcloud::DevcloudLauncher* CommandsTest::sCloud = nullptr;

// The timer has no parent and is owned by the driver, which deletes it. Polling starts at once, so
// a dialog that appears before a handler has been queued waits until `then` supplies one.
ModalDriver::ModalDriver() : mTimer(new QTimer())
{
    QObject::connect(mTimer, &QTimer::timeout, [this] { poll(); });
    mTimer->start(20);
}

ModalDriver::~ModalDriver()
{
    delete mTimer;
}

// Handlers are used first in, first out, one per dialog. Returning `*this` lets calls be chained.
ModalDriver& ModalDriver::then(Handler handler)
{
    mHandlers.push_back(std::move(handler));
    return *this;
}

void ModalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog answered once may stay up for a moment; a new one may reuse its address once it is gone.
    if (mLast && !mLast->isVisible())
        mLast = nullptr;
    // With no handler queued, `mLast` is left as it is, so the same dialog is picked up on a later
    // poll once a handler arrives. Comparing with `mLast` keeps a dialog that is still visible
    // from being answered twice.
    if (!modal || modal == mLast || mHandlers.empty() || !modal->isVisible())
        return;
    mLast = modal;
    Handler handler = std::move(mHandlers.front());
    mHandlers.pop_front();
    // Run outside this timer's slot: Qt does not fire a timer again while its slot runs, and a handler may
    // wait for a dialog that opens on top of its own.
    QPointer<QWidget> target(modal);
    // The handler has already been taken from the queue. If the dialog is destroyed before this
    // runs, the `QPointer` is null and the handler is dropped without running.
    QTimer::singleShot(0, [handler, target] {
        if (target)
            handler(target.data());
    });
}

ModalDriver::Handler acceptText(const std::string& text)
{
    // The test fails if the widget is not a `QInputDialog`. Otherwise the handler replaces the
    // text and accepts.
    return [text](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        dialog->setTextValue(QString::fromStdString(text));
        dialog->accept();
    };
}

ModalDriver::Handler acceptDefault(std::string* shown)
{
    // `shown`, when given, receives the dialog's text before it is accepted unchanged.
    return [shown](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        if (shown)
            *shown = dialog->textValue().toStdString();
        dialog->accept();
    };
}

ModalDriver::Handler cancel()
{
    // A modal widget that is not a `QDialog` is left open, but the handler is still used up.
    return [](QWidget* widget) {
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
    };
}

// Typed into the name field as a user would: absolute paths need no file model, which loads in the background.
void typeAndAccept(QWidget* widget, const QString& text)
{
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(text);
    static_cast<QDialog*>(dialog)->accept();
}

ModalDriver::Handler pickFiles(const std::vector<std::string>& files)
{
    // One file is typed as it is. Several files are each quoted and joined by blanks, so {"/a",
    // "/b"} becomes "\"/a\" \"/b\"".
    return [files](QWidget* widget) {
        QString names;
        for (const std::string& file : files)
            names += "\"" + QString::fromStdString(file) + "\" ";
        typeAndAccept(widget, files.size() == 1 ? QString::fromStdString(files.front()) : names.trimmed());
    };
}

ModalDriver::Handler pickFolder(const std::string& folder)
{
    return [folder](QWidget* widget) { typeAndAccept(widget, QString::fromStdString(folder)); };
}

ModalDriver::Handler answerMessage(int button, std::string* text)
{
    return [button, text](QWidget* widget) {
        // `button` is cast to a `QMessageBox` standard button. The test fails if the box has no
        // such button; otherwise the button is clicked. `text`, when given, receives the message
        // first.
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr) << widget->metaObject()->className();
        if (text)
            *text = box->text().toStdString();
        QAbstractButton* answer = box->button(static_cast<QMessageBox::StandardButton>(button));
        ASSERT_NE(answer, nullptr) << "no such button";
        answer->click();
    };
}

void CommandsTest::SetUpTestSuite()
{
    initFrameworkResources();
    // Without native dialogs, file dialogs are Qt widgets that `activeModalWidget` can find, and
    // they have the "fileNameEdit" child that `typeAndAccept` looks for.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    devcloud::DevcloudLauncher::Options options;
    options.domainNames = {"eu", "us"};
    sCloud = new devcloud::DevcloudLauncher(options);
    sCloud->start();
}

void CommandsTest::TearDownTestSuite()
{
    delete sCloud;
    sCloud = nullptr;
}

void CommandsTest::SetUp()
{
    // The environment variables stay in force as long as the fixture holds its `ScopedEnv`
    // members. The URL handlers send opened links to `mBrowser`'s "open" slot, where tests can see
    // them.
    sCloud->resetState();
    mData = std::make_unique<testsupport::TempDir>();
    mDataHome = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", mData->path());
    mCaBundle = std::make_unique<testsupport::ScopedEnv>("CURL_CA_BUNDLE", sCloud->caBundle());
    mFeed = std::make_unique<testsupport::ScopedEnv>("KIVO_UPDATE_FEED_URL", sCloud->feedFolderUrl());
    QDesktopServices::setUrlHandler("https", &mBrowser, "open");
    QDesktopServices::setUrlHandler("http", &mBrowser, "open");
}

void CommandsTest::TearDown()
{
    // The window is closed first, so nothing it does while closing can reach the browser handlers
    // after they are removed.
    mWindow.reset();
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

void CommandsTest::signIn(const std::string& domain, const std::string& login, const std::string& name)
{
    // The token is stored for `domain`, but `mToken` changes only when that domain is the one the
    // window uses.
    const std::string token = sCloud->issueToken(login, name);
    ASSERT_TRUE(SSO::TokenStorage(domain).SetToken(token));
    if (domain == mDomain)
        mToken = token;
}

void CommandsTest::openWindow(const std::string& domain)
{
    // An empty domain means the cloud's default domain. `mDomain` is set before `signIn`, so a new
    // token also lands in `mToken`.
    mDomain = domain.empty() ? sCloud->domain() : domain;
    const std::string folder = QV::pathJoin({mData->path(), "Kivo", "kivoSSO.app"});
    ASSERT_TRUE(QV::mkdir(folder));
    const nlohmann::json prefs{{"domain", mDomain}, {"domainList", {mDomain}}};
    ASSERT_TRUE(QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"), prefs.dump()));
    if (const std::optional<std::string> stored = SSO::TokenStorage(mDomain).GetToken())
        mToken = *stored;
    else
        signIn(mDomain);
    mWindow = std::make_unique<HomeWindow>();
    mWindow->show();
    ASSERT_TRUE(mWindow->mToken.has_value());
    // The sign-in details arrive from a worker thread; later console checks must not race with them.
    ASSERT_TRUE(guitest::waitUntil([this] { return console().find("CurrentUserInfo:") != std::string::npos; }));
}

std::string CommandsTest::console() const
{
    // Reads the text of the console child named "console" in the open window.
    return mWindow->findChild<QtConsole*>("console")->toPlainText().toStdString();
}

void CommandsTest::clearConsole()
{
    mWindow->findChild<QtConsole*>("console")->clear();
}

bool CommandsTest::waitForToast(const std::string& text, QWidget* parent)
{
    // Looks only at message boxes named "ToastMessage" under `parent`, or under the window when
    // none is given, and needs an exact text match.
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
    ASSERT_TRUE(mWindow->mSelectedNode.has_value());
    ASSERT_EQ(mWindow->mSelectedNode->id, nodeID);
}

// Created on first use with a token issued for alice on the cloud's default domain, then reused
// for the rest of the test.
KivoCloudAPI::Factory& CommandsTest::api()
{
    if (!mApi)
        mApi = std::make_unique<KivoCloudAPI::Factory>(sCloud->domain(), sCloud->issueToken("alice"));
    return *mApi;
}

std::string CommandsTest::content(const std::string& nodeRef)
{
    CurlWrapper request("https://repo." + sCloud->domain() + "/CONTENT/v0/" + nodeRef);
    request.appendHeader(api().config()->TokenHeader());
    request.setTimeoutMs(30000);
    // On a failed request or a status other than 200, returns "<status N>" instead of a body, so
    // the test's comparison shows the status.
    if (!request.get() || request.httpCode() != 200)
        return "<status " + std::to_string(request.httpCode()) + ">";
    return request.body();
}

} // namespace commandstest
