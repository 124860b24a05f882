#include "DurUDOr/DisplayProbe.h"
#include "app/EventLoopGaps.h"
#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"
#include "app/ProcessMemory.h"
#include "app/Resources.h"
#include "app/SessionBusService.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace {

std::string envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    ProcessMemory::configureAtStart();
    const LaunchParse launch = parseLaunchOptions(std::vector<std::string>(argv, argv + argc));
    if (launch.exitStatus) {
        (*launch.exitStatus == 0 ? std::cout : std::cerr) << launch.output << std::flush;
        return *launch.exitStatus;
    }

    // Before the application object: both toolkits pick their platform when they start.
    for (const auto& [name, value] : x11PlatformSettings(envValue))
        ::setenv(name.c_str(), value.c_str(), 1);
    // Qt aborts when it cannot reach the display; this asks first, so the user gets one clear line.
    if (!DurUDOr::X11DisplayReachable()) {
        std::cerr << kNoX11DisplayMessage << std::endl;
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivoSSO"));
    QApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
    // Ties the windows to the desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kivocloud.kivoSSO"));
    initFrameworkResources();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(bundledPng(QStringLiteral(":kivoSSO_R_128.png")))));

    HomeWindow* window = nullptr;
    std::vector<LaunchOptions> early; // later launches that came while the window was being built
    QString refused;
    const auto role = SingleInstance::claimOrHandOver(
        launch.options,
        [&window, &early](const LaunchOptions& options) {
            if (window)
                window->applyLaunchOptions(options);
            else
                early.push_back(options);
        },
        &refused);
    if (role == SingleInstance::Role::Handed) {
        if (!refused.isEmpty()) {
            std::cerr << "kivoSSO: " << refused.toStdString() << std::endl;
            return 1;
        }
        return 0;
    }

    HomeWindow home;
    window = &home;
    if (SessionBusService* service = SingleInstance::service())
        service->attach(&home.session());
    home.show();
    EventLoopGaps::startIfAsked(&home);
    early.insert(early.begin(), launch.options);
    QTimer::singleShot(0, &home, [&home, early] {
        for (const auto& options : early) {
            if (options.domain || options.signIn)
                home.applyLaunchOptions(options);
        }
    });
    return app.exec();
}
