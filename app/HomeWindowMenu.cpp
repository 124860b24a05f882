#include "app/HomeWindow.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPushButton>

// The menu is built anew on every click so that enabling rules and titles follow the current state.
void HomeWindow::showCommandMenu()
{
    auto* menu = new QMenu(mMoreButton);
    menu->setObjectName("commandMenu");
    buildMenu(menu);
    // Opened from the keyboard, it goes under the button rather than wherever the pointer rests.
    menu->exec(mMoreButton->underMouse() ? QCursor::pos() : mMoreButton->mapToGlobal(QPoint(0, mMoreButton->height())));
    delete menu;
}

// Each entry: menu->addAction(title) and connect its triggered signal to the command with this window as
// target; submenus with menu->addMenu(title). Commands grouped by topic live in files of their own.
void HomeWindow::buildMenu(QMenu* menu)
{
    CommandMenu::build(CommandContext(*mSession, *this), this, menu);
}
