#pragma once

#include "app/HomeWindow.h"
#include "cloudapi/Factory.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace commandstest {

// Stands in for the desktop's browser: every http(s) link the commands open is only recorded.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

// Answers the modal dialogs that a command opens, one handler per dialog, in order. Each handler gets the
// modal widget and must close it.
class ModalDriver {
public:
    using Handler = std::function<void(QWidget*)>;
    ModalDriver();
    ~ModalDriver();
    ModalDriver& then(Handler handler);
    bool done() const { return mHandlers.empty(); }

private:
    void poll();
    std::deque<Handler> mHandlers;
    QTimer* mTimer = nullptr;
    QPointer<QWidget> mLast;
};

// Handlers for the common dialogs.
ModalDriver::Handler acceptText(const std::string& text); // QInputDialog: type text, OK
ModalDriver::Handler acceptDefault(std::string* shown = nullptr); // QInputDialog: OK on what it offers
ModalDriver::Handler cancel();
ModalDriver::Handler pickFiles(const std::vector<std::string>& files); // QFileDialog
ModalDriver::Handler pickFolder(const std::string& folder);
ModalDriver::Handler answerMessage(int button, std::string* text = nullptr); // QMessageBox

// One home window signed in to a devcloud domain as alice, with its own data folder.
class CommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the window on `domain` (default: the devcloud's default domain).
    void openWindow(const std::string& domain = "");
    void signIn(const std::string& domain, const std::string& login = "alice", const std::string& name = "");

    std::string console() const;
    void clearConsole();
    // Waits for a toast with exactly this text over `parent` (default: the window).
    bool waitForToast(const std::string& text, QWidget* parent = nullptr);
    std::string uri(const std::string& nodeID) const;
    void select(const std::string& nodeID);

    // Client of the default domain as alice, for checking what the commands did.
    KivoCloudAPI::Factory& api();
    // Content of a node, read back from the repository.
    std::string content(const std::string& nodeRef);

    static devcloud::DevcloudLauncher* sCloud;
    std::string mDomain;
    std::string mToken;
    std::unique_ptr<testsupport::TempDir> mData;
    std::unique_ptr<testsupport::ScopedEnv> mDataHome;
    std::unique_ptr<testsupport::ScopedEnv> mCaBundle;
    std::unique_ptr<testsupport::ScopedEnv> mFeed;
    std::unique_ptr<HomeWindow> mWindow;
    std::unique_ptr<KivoCloudAPI::Factory> mApi;
    UrlRecorder mBrowser;
};

} // namespace commandstest
