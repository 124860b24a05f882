// The home window as kivoSSO starts it (same libraries, same start-up steps before the window), for app_bench's
// start-up and idle memory figures. Prints "painted <CPU microseconds>" at its first paint.
#include "FirstPaint.h"

#include "app/HomeWindow.h"
#include "app/ProcessMemory.h"
#include "app/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ProcessMemory::configureAtStart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivoSSO"));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kivocloud.kivoSSO"));
    initFrameworkResources();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(bundledPng(QStringLiteral(":kivoSSO_R_128.png")))));
    FirstPaint paint;
    HomeWindow window;
    window.installEventFilter(&paint);
    window.show();
    return app.exec();
}
