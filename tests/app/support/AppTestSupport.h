#pragma once

#include "tests/guisupport/GuiTest.h"
#include "tests/support/SharedCloud.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

class HomeWindow;
class QAction;
class QMenu;

// What every test of the app shares: the application on the test display, the one local platform of the test
// program, the preferences file, the "..." menu and the console.
namespace apptest {

// The test display's application (on the X11 platform), with the window's compiled-in resources.
QApplication* app();

// One local platform for the whole test program, started on first use. The process environment then trusts its
// CA, sends no request through a proxy and takes the deployment (its domains, update feed and built-in pages) from
// it.
devcloud::DevcloudLauncher& cloud();
// Choices for cloud() that take effect only before its first use; each returns true (for static initialisers):
// its seed data, its further named domains, and the built-in deployment with only the update feed from the
// platform.
bool useSeed(const nlohmann::json& seed);
bool useDomains(const std::vector<std::string>& names);
bool useBuiltInDeployment();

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

} // namespace apptest
