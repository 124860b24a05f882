#include "app/commands/DiagnosticsMenu.h"

#include "app/commands/CommandContext.h"
#include "app/commands/CommandDialogs.h"

#include <QAction>
#include <QMenu>

namespace DiagnosticsMenu {

void showToken(const CommandContext& context, QWidget* parent)
{
    const std::optional<std::string> token = context.storedToken();
    ShowMessageWithCopyButton(parent, "Token:", token.value_or(std::string()));
}

void stashToken(const CommandContext& context, QWidget* parent)
{
    const std::string initial = context.stashedToken();
    bool ok = false;
    const std::string fake = ShowRandomStringMessage(parent, "Fake Token:", initial, &ok);
    if (!ok || !context.token())
        return;
    // The live token is replaced only once it is safely put aside, on disk too; otherwise it could be lost.
    if (!context.stash(*context.token())) {
        context.report("Could not stash the token; it stays in place.");
        return;
    }
    if (!context.storeToken(fake))
        return;
    context.report("Token stashed!");
}

void fillRecentTokens(const CommandContext& context, QMenu* submenu)
{
    for (const auto& [token, display] : context.recentTokens()) {
        QAction* action = submenu->addAction(QString::fromStdString(display));
        // A copy of the context: the entry outlives this call.
        QObject::connect(action, &QAction::triggered, submenu, [context, token = token] { context.storeToken(token); });
    }
}

} // namespace DiagnosticsMenu
