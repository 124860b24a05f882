#pragma once

#include "app/HomeWindow.h"
#include "app/commands/CommandContext.h"
#include "cloudapi/Factory.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/AppTestSupport.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/guisupport/ModalDriver.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class QWidget;

namespace apptest {

// A home window on the local platform (cloud()), with its own application-data folder (preferences and token
// files), a browser that records what the window opens and a driver that answers its dialogs in order. The window
// state is reached through the window's session model and its widgets, by object name.
class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;
    // The window goes first, before what a test made for it.
    void TearDown() override;

    // Opens `window` on `domain` (its domain and list set in `prefs`): shown, with its first status shown.
    void openWindow(nlohmann::json prefs = nlohmann::json::object());
    // Opens `window` on `onDomain` (default: `domain`, which it becomes), signed in as alice unless a token is
    // stored, once the sign-in details are in the console.
    void openSignedInWindow(const std::string& onDomain = {});
    // A fresh token of a seed user, stored as the token of `onDomain` (default: `domain`).
    std::string signIn(const std::string& login = "alice", const std::string& onDomain = {},
                       const std::string& name = {});

    // The window's session with the window as the user interface, as its "..." menu gives the commands.
    CommandContext context() { return CommandContext(window->session(), *window); }
    std::string console() const;
    void clearConsole();
    std::string status() const;
    // Waits for the identity details that a refresh with a valid session fetches in the background, so that their
    // requests are over before a test looks at the request log or sets up a failure.
    bool waitForDetails() const;
    // Waits for a toast with exactly this text over `parent` (default: the window).
    bool waitForToast(const std::string& text, QWidget* parent = nullptr);

    // The node URI of `nodeID` on `domain`, and selecting it as the user's asset.
    std::string uri(const std::string& nodeID) const;
    void select(const std::string& nodeID);
    // Client of the platform's default domain as alice, for checking what the commands did.
    KivoCloudAPI::Factory& api();
    // Content of a node, read back from the repository.
    std::string content(const std::string& nodeRef);

    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    guitest::UrlRecorder browser;
    // Answers the dialogs a test expects, in order.
    guitest::ModalDriver modals;
    std::string domain;
    // The token stored for `domain` when the window was opened signed in.
    std::string token;
    std::unique_ptr<HomeWindow> window;

private:
    std::unique_ptr<KivoCloudAPI::Factory> mApi;
};

} // namespace apptest
