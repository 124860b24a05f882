#include "app/HomeWindow.h"
#include "app/Resources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initFrameworkResources();
    HomeWindow window;
    window.show();
    return app.exec();
}
