// Home window benchmarks, each against a baseline measured in the same run:
//  1. start to first painted window: this program as the home window against a minimal Qt window program;
//  2. one sign-in status refresh against the local platform, against the same two requests (the availability
//     probe and the session call) made with the curl tool;
//  3. resident memory when idle before any sign-in, against the minimal Qt window program.
// Run on a display: bash scripts/with-display.sh build/bench/app/app_bench [rounds]
#include "app/HomeWindow.h"
#include "app/QtConsole.h"
#include "app/Resources.h"
#include "helpers/QVFiles.h"
#include "sso/TokenStorage.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Prints "painted" once the first paint event reaches the top-level window.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !mDone) {
            mDone = true;
            std::printf("painted\n");
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool mDone = false;
};

int runChild(int argc, char** argv, bool home)
{
    QApplication app(argc, argv);
    initFrameworkResources();
    FirstPaint paint;
    std::unique_ptr<QWidget> window;
    if (home) {
        window = std::make_unique<HomeWindow>();
    } else {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QLabel("minimal"));
        window->resize(400, 480);
    }
    window->installEventFilter(&paint);
    window->show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long residentKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct ChildRun {
    double msToPaint = -1;
    long idleRssKiB = -1;
};

// Starts this program as a child window and waits for its first paint; optionally samples its memory after
// `idleMs` of idling.
ChildRun runWindowChild(const QString& mode, int idleMs)
{
    ChildRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    while (child.state() != QProcess::NotRunning && !child.canReadLine())
        child.waitForReadyRead(100);
    if (child.canReadLine() && child.readLine().trimmed() == "painted")
        run.msToPaint = clock.nsecsElapsed() / 1e6;
    if (idleMs > 0 && run.msToPaint >= 0) {
        QTest::qWait(idleMs);
        run.idleRssKiB = residentKiB(child.processId());
    }
    child.terminate();
    if (!child.waitForFinished(5000))
        child.kill();
    child.waitForFinished(5000);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--child-home")
        return runChild(argc, argv, true);
    if (argc > 1 && std::string(argv[1]) == "--child-minimal")
        return runChild(argc, argv, false);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("GDK_BACKEND", "x11", 0);
    devcloud::DevcloudLauncher cloud;
    cloud.start();
    testsupport::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("CURL_CA_BUNDLE", cloud.caBundle().c_str(), 1);
    // The start-up update check and built-in pages stay on the local platform.
    QV::writeFileAtomic(data.file("deployment.json"), cloud.deploymentOverride().dump());
    setenv("KIVO_DEPLOYMENT_OVERRIDE", data.file("deployment.json").c_str(), 1);
    const std::string domain = cloud.domain();
    const std::string prefsFolder = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app"});
    QV::mkdir(prefsFolder);
    QV::writeFileAtomic(QV::pathJoin(prefsFolder, "kivoSSO_Prefs.json.txt"),
                        nlohmann::json{{"domain", domain}, {"domainList", {domain}}}.dump());

    QApplication app(argc, argv);
    initFrameworkResources();

    // 1 and 3: start-up and idle memory, no token stored (before any sign-in).
    std::vector<double> homeStart, minimalStart;
    std::vector<double> homeRss, minimalRss;
    for (int i = 0; i < rounds; ++i) {
        const bool sample = i == 0;
        const ChildRun minimal = runWindowChild("--child-minimal", sample ? 3000 : 0);
        const ChildRun home = runWindowChild("--child-home", sample ? 3000 : 0);
        if (minimal.msToPaint < 0 || home.msToPaint < 0) {
            std::fprintf(stderr, "app_bench: a window never painted (is there a display?)\n");
            return 1;
        }
        minimalStart.push_back(minimal.msToPaint);
        homeStart.push_back(home.msToPaint);
        if (sample) {
            minimalRss.push_back(minimal.idleRssKiB);
            homeRss.push_back(home.idleRssKiB);
        }
    }
    const double startHome = median(homeStart), startMinimal = median(minimalStart);
    std::printf("start to first paint (median of %d): home window %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n",
                rounds, startHome, startMinimal, startHome / startMinimal);
    std::printf("resident memory idle before sign-in: home window %ld KiB, minimal Qt window %ld KiB, ratio %.2f\n",
                static_cast<long>(homeRss[0]), static_cast<long>(minimalRss[0]), homeRss[0] / minimalRss[0]);

    // 2: status refresh with a valid session, against the curl tool making the same two requests.
    const std::string token = cloud.issueToken("alice");
    SSO::TokenStorage(domain).SetToken(token);
    const int refreshes = rounds * 4;
    std::vector<double> refreshMs, curlMs;
    {
        HomeWindow window;
        window.show();
        auto* console = window.findChild<QtConsole*>("console");
        auto waitForWorker = [&] {
            for (int i = 0; i < 200 && !console->toPlainText().contains("Orra Sites: "); ++i)
                QTest::qWait(10);
        };
        waitForWorker();
        for (int i = 0; i < refreshes; ++i) {
            QElapsedTimer clock;
            clock.start();
            window.UpdateSignInStatus();
            refreshMs.push_back(clock.nsecsElapsed() / 1e6);
            waitForWorker();
        }
    }
    const std::string url = cloud.url("proxy", "/session/current/info");
    const QStringList curlArgs = {"-sS", "-o", "/dev/null", "-I", QString::fromStdString(url), "--next", "-sS",
                                  "-o", "/dev/null", "-H", QString::fromStdString("KivoCloud-Token: " + token),
                                  QString::fromStdString(url)};
    for (int i = 0; i < refreshes; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (QProcess::execute("curl", curlArgs) != 0) {
            std::fprintf(stderr, "app_bench: curl failed\n");
            return 1;
        }
        curlMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double refresh = median(refreshMs), curl = median(curlMs);
    std::printf("status refresh (median of %d): UpdateSignInStatus %.2f ms, curl tool (same two requests) %.2f ms, "
                "ratio %.2f\n",
                refreshes, refresh, curl, refresh / curl);
    return 0;
}
