#pragma once

#include "app/Resources.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace apptest {

// One QApplication for the whole test program, on the X11 platform the web view needs.
inline QApplication* app()
{
    static QApplication* sApp = [] {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("GDK_BACKEND", "x11", 0);
        static int argc = 1;
        static char name[] = "kivo_app_test";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        initFrameworkResources();
        return created;
    }();
    return sApp;
}

} // namespace apptest
