#pragma once

#include "app/Node.h"
#include "app/Preferences.h"
#include "app/SessionModel.h"
#include "app/commands/CommandUI.h"

#include <QWidget>

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QtConsole;
class Repository;
class SessionNotifier;
struct LaunchOptions;

namespace SSO {
class LoginDialog;
} // namespace SSO

namespace KivoCloudAPI {
class Factory;
struct SessionInfo;
} // namespace KivoCloudAPI

// The one top-level window: domain selector, sign-in state, console. It renders the session model (domain, token,
// status, selection, preferences) and forwards the user's actions to it. It is the "..." commands' user interface
// (CommandUI): they reach the state through the session and ask and tell the user through the window's dialogs,
// toasts, console and busy line. GUI thread only.
//
// The implementation is split by topic: HomeWindow.cpp (start-up, layout, console, domain change),
// HomeWindowStatus.cpp (sign-in status, sign-in, factories), HomeWindowPrefs.cpp (preferences),
// HomeWindowMenu.cpp (the "..." menu), HomeWindowCommands.cpp (the commands' user interface), HomeWindowAsset.cpp
// (selection and working repository).
class HomeWindow : public QWidget, public CommandUI {
public:
    HomeWindow();
    ~HomeWindow() override;

    // The working state this window shows.
    SessionModel& session() { return *mSession; }
    const SessionModel& session() const { return *mSession; }

    // A launch's command line, here or handed over by a later launch (HomeWindowLaunch.cpp): raises the window,
    // selects the domain, then opens the sign-in dialog when asked. A domain neither the deployment nor the
    // user's list knows is added only when the user agrees; otherwise nothing changes.
    void applyLaunchOptions(const LaunchOptions& options);

    // The commands' user interface (HomeWindowCommands.cpp): input dialogs over the window, toasts, the console,
    // the busy line, the desktop's browser and the clipboard.
    std::optional<std::string> askText(const std::string& title, const std::string& label,
                                       const std::string& defaultText) override;
    std::optional<std::string> choose(const std::string& title, const std::string& label,
                                      const std::vector<std::string>& items) override;
    bool confirm(const std::string& name, const std::string& question) override;
    // Toast plus console line.
    void showMessage(const std::string& text) override;
    void toast(const std::string& text) override;
    void console(const std::string& markup) override;
    void wait(const std::function<void()>& work) override;
    void openLink(const std::string& url) override;
    std::string clipboardText() override;
    void copyToClipboard(const std::string& text) override;
    void refreshStatus() override;
    // Appends text in which "[label](target)" pieces become clickable links; adds no line end.
    void appendToConsole(const std::string& text);

    // Reads the token of the current domain and asks the platform for the session on a worker; when the answer
    // comes, fills status, buttons and console and starts a worker for the identity details. Until the first
    // answer for a domain the status line says "Checking <domain> …". A later refresh supersedes an earlier one
    // still in flight: its result is dropped.
    void UpdateSignInStatus();
    // A status refresh has been started and its result not shown yet.
    bool statusRefreshPending() const;
    // How often a session shown valid is asked about again while the user works in other programs (five minutes
    // unless set); a change the platform reports refreshes the status, which may notify the user.
    void setSessionRecheckInterval(int milliseconds);
    // True when it made a new dialog, which loads its sign-in page by itself.
    bool EnsureLoginDialog();
    // Service factory of the current domain and token, built on first use after each status refresh.
    std::shared_ptr<KivoCloudAPI::Factory>& factory();

    // Selected asset and working repository (HomeWindowAsset.cpp), the commands' helpers on this window.
    // Selects an asset by node URI: stays selected even when the repository service cannot describe it. A URI on a
    // domain the deployment does not know is refused and selects nothing.
    void setSelectedAsset(const std::string& uri);
    bool hasSelectedAsset() const;
    void flushSelectedAsset();
    // The job-server repository of the current domain: restored from the preferences or chosen by the user once;
    // may stay null.
    std::shared_ptr<Repository> orraRepo();
    std::optional<std::string> orraRepoID();
    std::optional<std::string> orraRepoNodeID();
    // Asks for a node path; one pair of enclosing quotes is dropped. No value when cancelled.
    std::optional<std::string> userInputNodePath(const std::string& title, const std::string& label,
                                                 const std::string& defaultText);
    // A signed-in hop link for `url` once a production token exists, else `url` itself (also when the service
    // answers with anything but a web address).
    std::string hopTo(const std::string& url);

    // Preferences document.
    void loadPrefs();
    // False when nothing was written.
    bool savePrefs();
    std::string getWorkingRepositoryPrefs(const std::string& domain);
    void setWorkingRepositoryPrefs(const std::string& repoID, const std::string& domain);
    std::string getStashedToken(const std::string& domain);
    void setStashedToken(const std::string& domain, const std::string& token);
    void addRecentToken(const std::string& domain, const std::string& token);
    void updateRecentToken(const std::string& domain, const std::string& token, bool isAuthenticated,
                           const std::optional<std::string>& email);
    std::vector<std::pair<std::string, std::string>> getRecentTokens() const;

    // SetToken or DeleteToken (empty `token`) on the current storage. A failure is shown to the user and stays
    // in the status text until a token is stored.
    bool storeToken(const std::string& token);

private:
    // Widgets, in the order they come to life.
    QLabel* mStatusLabel = nullptr;
    QtConsole* mConsole = nullptr;
    QComboBox* mDomainSelector = nullptr;
    QPushButton* mSignInButton = nullptr;
    QPushButton* mDeleteTokenButton = nullptr;
    QPushButton* mCloseButton = nullptr;
    QPushButton* mMoreButton = nullptr;
    QLabel* mLogoLabel = nullptr;
    std::unique_ptr<SSO::LoginDialog> mLoginDialog;

    void setupUI();
    void applyStyle();
    // The logo at the device pixel ratio of the window's screen.
    void showLogo();
    void onDomainChanged(int index);
    void onSignIn();
    void closeLoginDialog();
    // Asks whether to add a domain the deployment does not know.
    bool confirmNewDomain(const std::string& domain);
    void openSignIn(bool serviceAvailable);
    void showSignInStatus(const std::string& domain, const std::optional<std::string>& token, const std::string& header,
                          bool available, const std::string& server, int sessionCode,
                          const KivoCloudAPI::SessionInfo& session);
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // Runs `work` once the window has been painted for the first time, at once after that. Start-up network
    // work then neither delays the first paint nor competes with it for the processor. A window still hidden
    // when the event loop first runs is not waited for, nor is one that gets no paint within a second.
    void afterFirstPaint(std::function<void()> work);
    void releaseAfterFirstPaint();
    void onDeleteToken();
    void onTokenChanged();
    // No window of the program is active: the user is elsewhere.
    static bool inBackground();
    void recheckSession();
    // Appends the identity record and sites to the console once the background-work runner has fetched them;
    // `countsForStartup`: their end also ends a piece of the start-up's network work.
    void startDetails(const std::string& token, bool countsForStartup);
    // Part of the selected-asset feature: a console link selects the node it names.
    void onConsoleLinkActivated(const std::string& href);

    // Builds the "..." menu afresh on every click (HomeWindowMenu.cpp).
    void showCommandMenu();
    void buildMenu(QMenu* menu);

    // Counts down the start-up's network work (the first status shown, with its details when signed in, and the
    // update feed); at zero its freed memory goes back to the system.
    void startupWorkEnded();

    std::unique_ptr<SessionModel> mSession;
    SessionNotifier* mNotifier = nullptr;
    QTimer* mRecheckTimer = nullptr;
    // The request the sign-in dialog serves.
    SessionModel::SignInRequest mSignIn;
    bool mFirstPaintReleased = false;
    std::vector<std::function<void()>> mAfterFirstPaint;
    int mStartupWork = 2;
    bool mFirstStatusShown = false;
};
