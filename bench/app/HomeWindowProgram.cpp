// The home window as kivoSSO starts it (same libraries, same start-up steps before the window), for app_bench's
// start-up and idle memory figures. Prints "painted <CPU microseconds>" at its first paint.
#include "app/HomeWindow.h"
#include "app/ProcessMemory.h"
#include "app/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <sys/resource.h>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !mDone) {
            mDone = true;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const long long cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                                    usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
            std::printf("painted %lld\n", cpuUs);
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool mDone = false;
};

} // namespace

int main(int argc, char** argv)
{
    ProcessMemory::configureAtStart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivoSSO"));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kivocloud.kivoSSO"));
    initFrameworkResources();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(bundledPng(QStringLiteral(":kivoSSO_R.png")))));
    FirstPaint paint;
    HomeWindow window;
    window.installEventFilter(&paint);
    window.show();
    return app.exec();
}
