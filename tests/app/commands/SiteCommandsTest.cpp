/*
 * Checks that opening cloud configuration twice from a signed-in window leaves exactly one
 * top-level dialog, found by its object name, and that the dialog is visible.
 */
#include "app/commands/CommandContext.h"
#include "app/commands/ExperimentalMenu.h"
#include "tests/app/support/WindowTest.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace guitest;

namespace {

class SiteCommandsTest : public apptest::WindowTest {};

} // namespace

TEST_F(SiteCommandsTest, CloudConfigureKeepsOneDialogForTheProgramsLife)
{
    openSignedInWindow();
    auto dialogs = [] {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            n += widget->objectName() == "cloudConfigureDialog";
        return n;
    };
    ExperimentalMenu::cloudConfigure(context(), window.get());
    ExperimentalMenu::cloudConfigure(context(), window.get());
    EXPECT_EQ(dialogs(), 1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "cloudConfigureDialog") {
            EXPECT_TRUE(widget->isVisible());
            // The dialog is hidden rather than closed or deleted, so it stays among the top-level
            // widgets.
            widget->hide();
        }
}
