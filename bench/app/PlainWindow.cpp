// The start-up baseline of app_bench: a Qt Widgets window with a label, linking nothing else (no web engine, no
// GTK, none of our libraries). Prints "painted <CPU microseconds>" at its first paint, like app_bench's children.
#include "FirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint paint;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("plain")));
    window.resize(400, 480);
    window.installEventFilter(&paint);
    window.show();
    return app.exec();
}
