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
    const std::optional<std::string> token = window.mTokenStorage->GetToken();
    ShowMessageWithCopyButton(&window, "Token:", token.value_or(std::string()));
}

void injectToken(HomeWindow& window)
{
    const std::string token =
        QInputDialog::getText(&window, "Inject Token", "Token:", QLineEdit::Normal, QString()).toStdString();
    if (token.empty())
        return;
    window.mTokenStorage->SetToken(token);
    window.UpdateSignInStatus();
    ToastMessage::show(&window, "Token injected!");
}

void stashToken(HomeWindow& window)
{
    const std::string initial = window.getStashedToken(window.mDomain);
    bool ok = false;
    const std::string fake = ShowRandomStringMessage(&window, "Fake Token:", initial, &ok);
    if (!ok || !window.mToken)
        return;
    // The live token is replaced only once it is safely put aside; otherwise it would be lost.
    if (!window.mPrefs.setStashedToken(window.mDomain, *window.mToken)) {
        showMessage("Could not stash the token; it stays in place.");
        return;
    }
    if (!fake.empty())
        window.mTokenStorage->SetToken(fake);
    else
        window.mTokenStorage->DeleteToken();
    showMessage("Token stashed!");
}

void unstashToken(HomeWindow& window)
{
    const std::string token = window.getStashedToken(window.mDomain);
    if (token.empty())
        return;
    // The stash is emptied only when the token is back in the token file.
    if (window.mTokenStorage->SetToken(token))
        window.setStashedToken(window.mDomain, std::string());
}

void fillRecentTokens(HomeWindow& window, QMenu* submenu)
{
    for (const auto& [token, display] : window.getRecentTokens()) {
        QAction* action = submenu->addAction(QString::fromStdString(display));
        QObject::connect(action, &QAction::triggered, &window,
                         [&window, token = token] { window.mTokenStorage->SetToken(token); });
    }
}

} // namespace TokenCommands
