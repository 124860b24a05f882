#pragma once

#include "app/Resources.h"
#include "tests/guisupport/GuiTest.h"

#include <QApplication>
#include <QTest>

namespace apptest {

// The test display's application, with the window's compiled-in resources.
inline QApplication* app()
{
    static QApplication* sApp = [] {
        QApplication* created = guitest::app();
        initFrameworkResources();
        return created;
    }();
    return sApp;
}

} // namespace apptest
