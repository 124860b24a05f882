/*
 * Shared setup for the window tests. `useSeed`, `useDomains` and `useBuiltInDeployment` store
 * their choices in function-local statics. `cloud()` reads them once, on its first call, to launch
 * the shared platform, so they must be called before it. That first call also clears proxy
 * variables and SSL_CERT_FILE and points curl at the platform's CA bundle. It then either writes a
 * deployment override file or points the update feed at the platform. The remaining helpers drive
 * a HomeWindow: opening its command menu, finding and triggering entries, clicking console text
 * and reading it.
 */
#include "tests/app/support/AppTestSupport.h"

#include "app/HomeWindow.h"
#include "app/QtConsole.h"
#include "app/Resources.h"
#include "helpers/QVFiles.h"
#include "tests/guisupport/GuiTest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace apptest {

QApplication* app()
{
    // Built once; the framework resources are set up only after the application object exists.
    static QApplication* sApp = [] {
        QApplication* created = guitest::app();
        initFrameworkResources();
        return created;
    }();
    return sApp;
}

namespace {

std::string& seedFile()
{
    static std::string sFile;
    return sFile;
}

std::vector<std::string>& domainNames()
{
    static std::vector<std::string> sNames;
    return sNames;
}

bool& builtInDeployment()
{
    static bool sBuiltIn = false;
    return sBuiltIn;
}

std::string tempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

bool useSeed(const nlohmann::json& seed)
{
    // The process ID in the name keeps test programs running at the same time from sharing one
    // seed file.
    seedFile() = tempFolder() + "/kivo-apptest-seed-" + std::to_string(::getpid()) + ".json";
    std::ofstream(seedFile()) << seed.dump();
    return true;
}

bool useDomains(const std::vector<std::string>& names)
{
    domainNames() = names;
    return true;
}

bool useBuiltInDeployment()
{
    builtInDeployment() = true;
    return true;
}

devcloud::DevcloudLauncher& cloud()
{
    // The program's one platform, with the seed and domains of this program and the environment every window test
    // needs.
    static devcloud::DevcloudLauncher* sCloud = [] {
        devcloud::DevcloudLauncher::Options options;
        // Options are read from the statics only here, on the first call; later `use…` calls do
        // not reach the launched platform.
        options.seedFile = seedFile();
        options.domainNames = domainNames();
        devcloud::DevcloudLauncher* launched = &testsupport::sharedCloud(options);
        // Proxy settings and SSL_CERT_FILE are removed, so requests go straight to the platform
        // and curl uses the CA bundle set next.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "SSL_CERT_FILE"})
            unsetenv(name);
        setenv("CURL_CA_BUNDLE", launched->caBundle().c_str(), 1);
        // Kept for the life of the program: the window reads it on every use.
        static std::string sOverride = tempFolder() + "/kivo-apptest-deployment-" + std::to_string(launched->port()) +
                                       ".json";
        if (builtInDeployment()) {
            // Cleared so the exit handler has no override file to remove; the window then takes
            // the update feed from the platform.
            sOverride.clear();
            setenv("KIVO_UPDATE_FEED_URL", launched->feedFolderUrl().c_str(), 1);
        } else {
            std::ofstream(sOverride) << launched->deploymentOverride().dump();
            setenv("KIVO_DEPLOYMENT_OVERRIDE", sOverride.c_str(), 1);
        }
        // Every reset reads the seed again, so both files stay until the program ends.
        std::atexit([] {
            if (!sOverride.empty())
                std::remove(sOverride.c_str());
            if (!seedFile().empty())
                std::remove(seedFile().c_str());
        });
        return launched;
    }();
    return *sCloud;
}

void writePrefs(const std::string& dataHome, const nlohmann::json& prefs)
{
    const std::string folder = QV::pathJoin({dataHome, "Kivo", "kivoSSO.app"});
    ASSERT_TRUE(QV::mkdir(folder));
    ASSERT_TRUE(QV::writeFileAtomic(QV::pathJoin(folder, "kivoSSO_Prefs.json.txt"), prefs.dump()));
}

void withMenu(HomeWindow& window, const std::function<void(QMenu*)>& inside)
{
    bool ran = false;
    // Queued before the click, so it runs while the menu opened by the click is up. `ran` confirms
    // it ran before the click returned, and closing the menu lets the click finish.
    QTimer::singleShot(0, &window, [&] {
        auto* menu = window.findChild<QMenu*>("commandMenu");
        EXPECT_NE(menu, nullptr);
        if (menu) {
            inside(menu);
            menu->close();
        }
        ran = true;
    });
    auto* more = window.findChild<QPushButton*>("moreButton");
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(window.findChild<QMenu*>("commandMenu"), nullptr) << "the menu is deleted once closed";
}

QAction* findEntry(QMenu* menu, const QStringList& path)
{
    // Walks the path one title at a time, descending into each matched entry's submenu. It returns
    // null when a title is not found or a non-final entry has no submenu. An empty path also gives
    // null.
    QMenu* current = menu;
    QAction* found = nullptr;
    for (const QString& title : path) {
        if (!current)
            return nullptr;
        found = nullptr;
        for (QAction* action : current->actions()) {
            if (action->text() == title) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        current = found->menu();
    }
    return found;
}

void trigger(QMenu* menu, QAction* entry)
{
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled()) << entry->text().toStdString();
    // The menu is closed before the entry is triggered, so the action does not run inside the
    // menu's open state.
    menu->close();
    entry->trigger();
}

bool clickConsoleText(HomeWindow& window, const QString& text)
{
    QtConsole* console = window.findChild<QtConsole*>("console");
    const QTextCursor found = console->document()->find(text);
    if (found.isNull())
        return false;
    QTextCursor middle(console->document());
    // Places the cursor in the middle of the match, so the click lands inside the found text.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    console->ensureCursorVisible();
    console->setTextCursor(middle);
    console->ensureCursorVisible();
    // `cursorRect` is in viewport coordinates, which is why the click goes to the viewport.
    const QRect rect = console->cursorRect(middle);
    QTest::mouseClick(console->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

std::string consoleText(HomeWindow& window)
{
    return window.findChild<QtConsole*>("console")->toPlainText().toStdString();
}

} // namespace apptest
