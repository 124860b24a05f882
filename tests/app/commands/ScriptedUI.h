#pragma once

#include "app/SessionModel.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandUI.h"
#include "cloudapi/Factory.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SharedCloud.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commandstest {

// The commands' user interface without widgets: questions are answered from a script, in order, and what the
// commands show is recorded. A question the script has no answer for fails the test and is cancelled.
class ScriptedUI : public CommandUI {
public:
    // A question as it was asked: "text", "choice" or "confirm", its title (a confirmation's name), label and
    // default text (a confirmation's question).
    struct Question {
        std::string kind;
        std::string title;
        std::string label;
        std::string text;
        std::vector<std::string> items;
    };

    // The next question's answer: this text (or item), the offered default (or first item), Cancel, Yes or No.
    ScriptedUI& answer(const std::string& text);
    ScriptedUI& acceptDefault();
    ScriptedUI& cancel();
    ScriptedUI& yes();
    ScriptedUI& no();
    // Every scripted answer was used.
    bool done() const { return mScript.empty(); }

    std::optional<std::string> askText(const std::string& title, const std::string& label,
                                       const std::string& defaultText) override;
    std::optional<std::string> choose(const std::string& title, const std::string& label,
                                      const std::vector<std::string>& items) override;
    bool confirm(const std::string& name, const std::string& question) override;
    void showMessage(const std::string& text) override;
    void toast(const std::string& text) override;
    void console(const std::string& markup) override;
    // Runs `work` on the background-work runner and returns when it is done.
    void wait(const std::function<void()>& work) override;
    void openLink(const std::string& url) override;
    std::string clipboardText() override { return clipboard; }
    void copyToClipboard(const std::string& text) override { clipboard = text; }
    // Rereads the token, as the window's refresh does first.
    void refreshStatus() override;

    // The console as the window shows it: link markup reads as its label.
    std::string consoleText;
    std::vector<std::string> toasts;
    std::vector<std::string> links;
    std::vector<Question> asked;
    std::string clipboard;
    int refreshes = 0;
    SessionModel* session = nullptr;

private:
    struct Step {
        enum Kind { Text, Default, Cancel, Yes, No } kind;
        std::string text;
    };
    std::optional<Step> next(const Question& question);
    std::deque<Step> mScript;
};

// A session model on a devcloud domain, signed in as alice with its own data folder, and the scripted interface:
// the commands run as the window's menu runs them, without a window.
class SessionCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Loads the session on `domain` (default: the devcloud's default domain), as the window does at start; signed in
    // as alice unless `signedIn` is false.
    void openSession(const std::string& domain = "", bool signedIn = true);
    void signIn(const std::string& domain, const std::string& login = "alice", const std::string& name = "");
    CommandContext context() { return CommandContext(*mSession, ui); }
    SessionModel& session() { return *mSession; }

    std::string console() const { return ui.consoleText; }
    void clearConsole() { ui.consoleText.clear(); }
    bool toasted(const std::string& text) const;
    std::string uri(const std::string& nodeID) const;
    // Selects and resolves a node of the current domain.
    void select(const std::string& nodeID);

    // Client of the default domain as alice, for checking what the commands did.
    KivoCloudAPI::Factory& api();

    static devcloud::DevcloudLauncher* sCloud;
    std::string mDomain;
    std::unique_ptr<testsupport::TempDir> mData;
    std::unique_ptr<testsupport::ScopedEnv> mDataHome;
    std::unique_ptr<testsupport::ScopedEnv> mCaBundle;
    ScriptedUI ui;
    std::unique_ptr<SessionModel> mSession;
    std::unique_ptr<KivoCloudAPI::Factory> mApi;
};

} // namespace commandstest
