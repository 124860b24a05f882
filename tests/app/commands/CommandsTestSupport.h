#pragma once

#include "app/HomeWindow.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/guisupport/ModalDriver.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/SharedCloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace commandstest {

using guitest::acceptDefault;
using guitest::acceptText;
using guitest::answerMessage;
using guitest::cancel;
using guitest::ModalDriver;
using guitest::pickFiles;
using guitest::pickFolder;

// One home window signed in to a devcloud domain as alice, with its own data folder.
class CommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the window on `domain` (default: the devcloud's default domain).
    void openWindow(const std::string& domain = "");
    void signIn(const std::string& domain, const std::string& login = "alice", const std::string& name = "");

    // The window's session with the window as the user interface, as its "..." menu gives the commands.
    CommandContext context() { return CommandContext(mWindow->session(), *mWindow); }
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
    guitest::UrlRecorder mBrowser;
};

} // namespace commandstest
