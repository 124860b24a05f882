/*
 * Forwards the window's selection and working-repository calls to the command helpers. Each call
 * builds a temporary CommandContext over the session model and this window, so the helpers reach
 * the state through the session and ask and report through the window's dialogs and console.
 */
#include "app/HomeWindow.h"

#include "app/Repository.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandSupport.h"

// The selected asset and the working repository of the home window: the commands' helpers, run with this window as
// their user interface.

void HomeWindow::setSelectedAsset(const std::string& uri)
{
    Commands::selectAsset(CommandContext(*mSession, *this), uri);
}

bool HomeWindow::hasSelectedAsset() const
{
    // A stored URI counts as selected even before its node is resolved, as after loading the
    // preferences.
    return mSession->selectedAsset().has_value();
}

void HomeWindow::flushSelectedAsset()
{
    mSession->clearSelection();
}

std::shared_ptr<Repository> HomeWindow::orraRepo()
{
    return Commands::workingRepository(CommandContext(*mSession, *this));
}

std::optional<std::string> HomeWindow::orraRepoID()
{
    return CommandContext(*mSession, *this).workingRepositoryID();
}

std::optional<std::string> HomeWindow::orraRepoNodeID()
{
    return CommandContext(*mSession, *this).workingRepositoryNodeID();
}

std::optional<std::string> HomeWindow::userInputNodePath(const std::string& title, const std::string& label,
                                                         const std::string& defaultText)
{
    // Goes through the same context as the commands, so the quote handling matches theirs.
    return CommandContext(*mSession, *this).askNodePath(title, label, defaultText);
}

std::string HomeWindow::hopTo(const std::string& url)
{
    return Commands::hopTo(CommandContext(*mSession, *this), url);
}
