// The start-up baseline of app_bench: a Qt Widgets window with a label, linking nothing else (no web engine, no
// GTK, none of our libraries). Prints "painted <CPU microseconds>" at its first paint, like app_bench's children.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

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
