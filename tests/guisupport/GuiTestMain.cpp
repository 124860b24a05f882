// Entry point of the GUI tests: a real X display with a window manager, a Qt application, WebKitGTK.
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool windowManagerRunning()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    if (!xprop.waitForFinished(5000))
        return false;
    return xprop.readAllStandardOutput().contains("window id");
}

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        // No display: run again inside a private Xvfb.
        if (std::getenv("KIVO_GUI_TEST_WRAPPED")) {
            std::fprintf(stderr, "GUI test: no X display even under xvfb-run\n");
            return 1;
        }
        setenv("KIVO_GUI_TEST_WRAPPED", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("GUI test: cannot run xvfb-run");
        return 1;
    }

    // The engine's sandbox cannot start as root; only tests ever switch it off.
    if (geteuid() == 0)
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("GDK_BACKEND", "x11", 1);
    QTemporaryDir runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
    // The URL handlers of the tests stand in for the desktop's browser.
    setenv("BROWSER", "true", 1);

    QApplication app(argc, argv);

    // Keyboard focus only behaves as on a desktop under a window manager.
    QProcess windowManager;
    if (!windowManagerRunning()) {
        windowManager.start(QStringLiteral("openbox"), {});
        for (int i = 0; i < 100 && !windowManagerRunning(); ++i)
            usleep(50000);
    }

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (windowManager.state() != QProcess::NotRunning) {
        windowManager.terminate();
        windowManager.waitForFinished(3000);
    }
    return result;
}
