#pragma once

#include "app/HomeWindow.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/SharedCloud.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace menutest {

// One QApplication on the X11 platform for the whole program, with the compiled-in resources.
void ensureApp();

// One local platform for the whole test program, started on first use. The process environment then trusts its
// CA, sends no request through a proxy and takes the update feed and built-in pages from it.
devcloud::DevcloudLauncher& cloud();
// Seed data for cloud(); takes effect only before its first use. Returns true (for static initialisers).
bool useSeed(const nlohmann::json& seed);

// Writes the preferences file the window reads at start-up.
void writePrefs(const std::string& dataHome, const nlohmann::json& prefs);

// Opens the "..." menu of `window` with a real click and runs `inside` while it is shown. The menu is closed
// before `inside` runs its trigger (see trigger()), so commands with modal dialogs behave as after a menu choice.
void withMenu(HomeWindow& window, const std::function<void(QMenu*)>& inside);

// The entry reached through the titles in `path` (submenus by their titles); null when missing.
QAction* findEntry(QMenu* menu, const QStringList& path);

// Closes the menu chain and triggers the entry, as choosing it does.
void trigger(QMenu* menu, QAction* entry);

// Clicks the console text `text` (the first occurrence) with the mouse.
bool clickConsoleText(HomeWindow& window, const QString& text);

std::string consoleText(HomeWindow& window);

} // namespace menutest
