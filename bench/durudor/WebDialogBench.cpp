// Time from construction to "page finished" and memory of the process tree (PSS of this process and the
// engine's helper processes) for the web dialog, against a bare WebKitGTK window loading the same page.
// Each sample runs in a fresh child process; the modes alternate. Results are ratios to the baseline.
// The dialog's samples run in this program, which links no web engine: its first dialog loads the engine module, as
// in kivoSSO. The bare samples run in durudor_webdialog_bench_bare, this file built with KIVO_BENCH_BARE, which
// links WebKitGTK and starts GTK before its clock starts.
//
//   durudor_webdialog_bench [rounds]        (default 9; runs itself under xvfb-run when there is no display)
#include "DurUDOr/WebDialog.h"
#include "DurUDOr/WebWidget.h"
#include "tests/support/LoopbackServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef KIVO_BENCH_BARE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#endif

namespace {

// The inline script fills 200 table rows while the page parses, so a finished load includes script
// and layout work, not just fetching the bytes.
const char* const kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title>
<style>body{font-family:sans-serif} td{border:1px solid #ccc;padding:2px}</style></head><body>
<h3>Assets</h3><table id="t"></table>
<script>
var t = document.getElementById('t');
for (var i = 0; i < 200; ++i) {
  var r = t.insertRow();
  r.insertCell().textContent = 'node-' + i;
  r.insertCell().textContent = '/library/folder/item-' + i + '.usd';
}
</script></body></html>)";

// Collects the root and all its descendants by rescanning /proc until a pass adds nothing; a child
// read before its parent joined the set is only picked up on a later pass.
std::set<int> processTree(int root)
{
    std::set<int> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        DIR* proc = opendir("/proc");
        if (!proc)
            break;
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0 || tree.count(pid))
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name in parentheses may itself hold spaces or ')', so the last ')' marks
            // its end.
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            // Skips ") " so the stream starts at the state, e.g. "123 (Web Content) S 100 ..."
            // reads state S and parent 100.
            std::istringstream rest(line.substr(close + 2));
            char state;
            int parent = 0;
            rest >> state >> parent;
            if (tree.count(parent)) {
                tree.insert(pid);
                grew = true;
            }
        }
        closedir(proc);
    }
    return tree;
}

// Returns the Pss field of smaps_rollup, in kB, or 0 when the file cannot be read, as for a
// process that has already exited, so the total simply leaves it out.
long pssKiB(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        // Skips the rest of a line that is not Pss so the next read gets the next key.
        rollup.ignore(4096, '\n');
    }
    return 0;
}

// PSS divides shared pages among the processes sharing them, so summing it over the tree does not
// count shared libraries more than once.
long treePssKiB()
{
    long total = 0;
    for (int pid : processTree(getpid()))
        total += pssKiB(pid);
    return total;
}

// Runs events for the whole given time, unlike waitFor, which returns as soon as its flag is set.
void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The flag is set by a signal handler run inside processEvents; returning the flag itself makes a
// timeout, 60 s by default, come back as false.
bool waitFor(const bool& flag, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(500);
    }
    return flag;
}

// One sample in this process: a cold load then a warm one; prints "cold_ms warm_ms pss_kib".
int runSample(const std::string& mode, const std::string& url)
{
    // Index 0 is the cold load in a fresh process, index 1 the warm load after it.
    double times[2] = {0, 0};
#ifndef KIVO_BENCH_BARE
    // The dialogs stay alive until after the memory is measured, so the PSS covers both loaded
    // pages.
    std::vector<WebDialog*> dialogs;
#else
    std::vector<GtkWidget*> windows;
#endif
    for (int i = 0; i < 2; ++i) {
        bool finished = false;
        QElapsedTimer timer;
        timer.start();
#ifndef KIVO_BENCH_BARE
        // A build answers only its own mode; any other exits with 1, which the parent reports as a
        // failed sample.
        if (mode != "dialog")
            return 1;
        {
            auto* dialog = new WebDialog(nullptr, url);
            QObject::connect(dialog->getWebWidget(), &DurUDOr::WebWidget::OnNavigationFinished,
                             [&finished] { finished = true; });
            dialog->show();
            dialogs.push_back(dialog);
        }
#else
        if (mode != "bare")
            return 1;
        {
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
            GtkWidget* view = webkit_web_view_new();
            gtk_container_add(GTK_CONTAINER(window), view);
            // The unary + turns the captureless lambda into a plain function pointer for the C
            // signal API; the flag reaches it through the data pointer.
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_FINISHED)
                                     *static_cast<bool*>(data) = true;
                             }),
                             &finished);
            gtk_widget_show_all(window);
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
            windows.push_back(window);
        }
#endif
        if (!waitFor(finished)) {
            std::fprintf(stderr, "bench: %s page did not finish\n", mode.c_str());
            return 1;
        }
        // Nanoseconds to milliseconds; the clock started before construction, so setup of the
        // window or dialog is included.
        times[i] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    // Let the engine's processes settle before measuring.
    pump(2000);
    // Three space-separated numbers, the exact order the parent reads back with >>.
    std::printf("%.1f %.1f %ld\n", times[0], times[1], treePssKiB());
#ifndef KIVO_BENCH_BARE
    for (WebDialog* dialog : dialogs)
        delete dialog;
#else
    for (GtkWidget* window : windows)
        gtk_widget_destroy(window);
#endif
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // An empty series gives 0, which row then prints with a ratio of 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    // KIVO_BENCH_WRAPPED is set before the exec, so the copy started under xvfb-run does not wrap
    // itself again even if DISPLAY were still empty; execvp only returns on failure.
    if ((!display || !*display) && !std::getenv("KIVO_BENCH_WRAPPED")) {
        setenv("KIVO_BENCH_WRAPPED", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("bench: cannot run xvfb-run");
        return 1;
    }
    // Set only when running as root, and with overwrite 0 so a value already in the environment is
    // kept.
    if (geteuid() == 0)
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("GDK_BACKEND", "x11", 1);

    // Child mode: "--sample <mode> <url>" runs one sample in this fresh process and exits.
    if (argc == 4 && std::string(argv[1]) == "--sample") {
        QApplication app(argc, argv);
#ifdef KIVO_BENCH_BARE
        gtk_init(nullptr, nullptr);
#endif
        return runSample(argv[2], argv[3]);
    }

    // At least one round; a non-numeric argument gives atoi 0, which also becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QCoreApplication app(argc, argv);
    testsupport::LoopbackServer server(testsupport::LoopbackServer::Scheme::Http);
    server.setResponse("GET", "/page", testsupport::CannedResponse{200, {{"Content-Type", "text/html"}}, kPage});
    const std::string url = server.url("/page");

    std::vector<double> cold[2], warm[2], pss[2];
    const char* const modes[2] = {"bare", "dialog"};
    for (int round = 0; round < rounds; ++round) {
        for (int m = 0; m < 2; ++m) {
            // Alternate which mode goes first so drift on a shared machine hits both.
            const int mode = (round % 2 == 0) ? m : 1 - m;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QString program = QCoreApplication::applicationFilePath();
#ifndef KIVO_BENCH_BARE
            if (mode == 0)
                program += QStringLiteral("_bare");
#endif
            child.start(program, {"--sample", modes[mode], QString::fromStdString(url)});
            // The loopback server answers from its own threads while we wait here.
            if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                std::fprintf(stderr, "bench: %s sample failed\n", modes[mode]);
                return 1;
            }
            double c = 0, w = 0, p = 0;
            // Fields missing from the child's output leave their values at 0.
            std::istringstream(child.readAllStandardOutput().toStdString()) >> c >> w >> p;
            cold[mode].push_back(c);
            warm[mode].push_back(w);
            pss[mode].push_back(p);
        }
    }

    std::printf("rounds: %d (each sample a fresh process; medians)\n", rounds);
    std::printf("%-28s %12s %12s %8s\n", "", "bare WebKit", "WebDialog", "ratio");
    const auto row = [](const char* name, const std::vector<double>& bare, const std::vector<double>& dialog,
                        const char* unit) {
        const double b = median(bare);
        const double d = median(dialog);
        // Ratio is dialog over bare, e.g. bare 100 ms and dialog 120 ms give 1.20.
        std::printf("%-28s %10.1f%-2s %10.1f%-2s %8.2f\n", name, b, unit, d, unit, b > 0 ? d / b : 0.0);
    };
    row("first page finished", cold[0], cold[1], "ms");
    row("second page finished", warm[0], warm[1], "ms");
    std::vector<double> bareMiB, dialogMiB;
    // PSS samples are in KiB; dividing by 1024 gives the MiB shown under the "MB" unit.
    for (double v : pss[0])
        bareMiB.push_back(v / 1024.0);
    for (double v : pss[1])
        dialogMiB.push_back(v / 1024.0);
    row("process tree PSS", bareMiB, dialogMiB, "MB");
    return 0;
}
