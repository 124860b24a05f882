/*
 * Token diagnostics for the current domain: each command works on the window's stored token, its
 * preferences or its recent-token list, and reports through a message, a toast or nothing.
 * Stashing and unstashing pair up: the stash keeps the live token in the preferences while a fake
 * one is stored, and unstashing stores it back and then empties the stash.
 */
#include "app/commands/TokenCommands.h"

#include "app/HomeWindow.h"
#include "app/MessageFunction.h"
#include "app/ToastMessage.h"
#include "app/commands/MenuDialogs.h"
#include "sso/TokenStorage.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

namespace TokenCommands {

void showToken(HomeWindow& window)
{
    // With no stored token the dialog shows an empty string.
    const std::optional<std::string> token = window.mTokenStorage->GetToken();
    ShowMessageWithCopyButton(&window, "Token:", token.value_or(std::string()));
}

void injectToken(HomeWindow& window)
{
    const std::string token =
        QInputDialog::getText(&window, "Inject Token", "Token:", QLineEdit::Normal, QString()).toStdString();
    // A cancelled dialog and an empty entry both give an empty string, so nothing is stored.
    if (token.empty())
        return;
    const bool stored = window.storeToken(token);
    // The status is refreshed even when storing failed.
    window.UpdateSignInStatus();
    if (stored)
        ToastMessage::show(&window, "Token injected!");
}

void stashToken(HomeWindow& window)
{
    const std::string initial = window.getStashedToken(window.mDomain);
    bool ok = false;
    const std::string fake = ShowRandomStringMessage(&window, "Fake Token:", initial, &ok);
    // A cancelled dialog or no live token leaves both the stash and the token as they were.
    if (!ok || !window.mToken)
        return;
    // The live token is replaced only once it is safely put aside, on disk too; otherwise it could be lost.
    if (!window.mPrefs.setStashedToken(window.mDomain, *window.mToken) || !window.savePrefs()) {
        // Puts the earlier stash value back so the preferences still match the file on disk.
        window.mPrefs.setStashedToken(window.mDomain, initial);
        showMessage("Could not stash the token; it stays in place.");
        return;
    }
    if (!window.storeToken(fake))
        return;
    showMessage("Token stashed!");
}

void unstashToken(HomeWindow& window)
{
    const std::string token = window.getStashedToken(window.mDomain);
    if (token.empty())
        return;
    // The stash is emptied only when the token is back in the token file.
    if (window.storeToken(token))
        window.setStashedToken(window.mDomain, std::string());
}

void fillRecentTokens(HomeWindow& window, QMenu* submenu)
{
    for (const auto& [token, display] : window.getRecentTokens()) {
        QAction* action = submenu->addAction(QString::fromStdString(display));
        // The token is copied into the lambda because the loop's reference dies with the loop; the
        // connection ends with the window, its context object.
        QObject::connect(action, &QAction::triggered, &window, [&window, token = token] { window.storeToken(token); });
    }
}

} // namespace TokenCommands
