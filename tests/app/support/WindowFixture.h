#pragma once

#include "app/HomeWindow.h"
#include "sso/TokenStorage.h"
#include "tests/app/support/MenuTestSupport.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/guisupport/ModalDriver.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A home window on the local platform, with its own application-data folder (preferences and token files).
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() : dataHome("XDG_DATA_HOME", data.path())
    {
        menutest::ensureApp();
        menutest::cloud().resetState();
        domain = menutest::cloud().domain();
    }

    std::unique_ptr<HomeWindow> openWindow(nlohmann::json prefs = nlohmann::json::object())
    {
        prefs["domain"] = domain;
        prefs["domainList"] = {domain};
        menutest::writePrefs(data.path(), prefs);
        auto window = std::make_unique<HomeWindow>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->statusRefreshPending(); }, 20000));
        return window;
    }

    // A fresh token of a seed user, stored as the current domain's token.
    std::string signIn(const std::string& login)
    {
        const std::string token = menutest::cloud().issueToken(login);
        EXPECT_TRUE(SSO::TokenStorage(domain).SetToken(token));
        return token;
    }

    // Waits for the identity details that a refresh with a valid session fetches in the background, so that their
    // requests are over before a test looks at the request log or sets up a failure.
    static bool waitForDetails(HomeWindow& window)
    {
        return QTest::qWaitFor([&] { return menutest::consoleText(window).find("Orra Sites: ") != std::string::npos; },
                               10000);
    }

    static std::string status(HomeWindow& window)
    {
        return window.findChild<QLabel*>("statusLabel")->text().toStdString();
    }

    testsupport::TempDir data;
    testsupport::ScopedEnv dataHome;
    guitest::UrlRecorder browser;
    // Answers the dialogs a test expects, in order.
    guitest::ModalDriver modals;
    std::string domain;
};
