// From the click on "Sign In ..." in the home window to "You're signed in", against a bare WebKitGTK window
// loading the same sign-in page, submitting it the same way, and exchanging the session cookie for a token with
// plain libcurl. The form is filled and submitted by the same script in both, once the form page has finished.
// Each sample runs in a fresh child process (the web engine's processes start in both); the modes alternate.
// The app's samples run in this program, which links no web engine: the first sign-in loads the engine module, as
// in kivoSSO. The bare samples run in app_signin_bench_bare, this file built with KIVO_BENCH_BARE, which links
// WebKitGTK: its libraries are loaded before its clock starts, so the ratio counts the module load against the app.
//
//   bash scripts/with-display.sh build/bin/app_signin_bench [rounds]        (default 5)
#include "app/HomeWindow.h"
#include "app/Resources.h"
#include "bench/foundation/PlainCurl.h"
#include "DurUDOr/WebWidget.h"
#include "helpers/QVFiles.h"
#include "sso/EmbedWidget.h"
#include "sso/LoginDialog.h"
#include "sso/SignInPage.h"
#include "tests/support/TempDir.h"
#include "tools/devcloud/DevcloudLauncher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef KIVO_BENCH_BARE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#endif

namespace {

const char* const kLogin = "alice";
const char* const kFormPath = "/api/v1/token/login";
const std::string kSubmit = "document.getElementById('username').value='alice';"
                            "document.getElementById('password').value='alice-pass';"
                            "document.getElementById('submit').click();";

bool isFormPage(const std::string& url)
{
    return url.find(kFormPath) != std::string::npos;
}

// Runs the event loop until `done` says so; false after 60 s. The same loop in both modes.
template <typename Done>
bool spin(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(500);
    }
    return done();
}

#ifndef KIVO_BENCH_BARE
int appSample()
{
    initFrameworkResources();
    HomeWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !spin([&] { return !window.statusRefreshPending(); })) {
        std::fprintf(stderr, "bench: the home window never settled\n");
        return 1;
    }
    auto* status = window.findChild<QLabel*>("statusLabel");
    auto* button = window.findChild<QPushButton*>("signInButton");
    bool hooked = false, submitted = false;
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    const bool ok = spin([&] {
        if (!hooked && window.findChild<SSO::LoginDialog*>("loginDialog")) {
            hooked = true;
            DurUDOr::WebWidget* web =
                window.findChild<SSO::LoginDialog*>("loginDialog")->GetEmbedWidget()->GetWebWidget();
            QObject::connect(web, &DurUDOr::WebWidget::OnNavigationFinished, web, [web, &submitted] {
                if (!submitted && isFormPage(web->GetURL())) {
                    submitted = true;
                    web->RunJavascript(kSubmit);
                }
            });
        }
        return status->text().contains(QString::fromStdString(std::string("You're signed in as ") + kLogin));
    });
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!ok) {
        std::fprintf(stderr, "bench: the app never showed the sign-in (%s)\n", status->text().toUtf8().constData());
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}

#else
struct Bare {
    std::string signInUrl;
    std::string tokenUrl;
    WebKitWebView* view = nullptr;
    bool submitted = false;
    bool asked = false;
    bool done = false;
    bool failed = false;
};

void exchange(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* bare = static_cast<Bare*>(data);
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    std::string session;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (std::string(soup_cookie_get_name(cookie)) == SSO::kDireVidodeDEString)
            session = soup_cookie_get_value(cookie);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (session.empty()) {
        bare->asked = false; // the first answer of the page, before the form
        return;
    }
    PlainCurl curl;
    PlainRequest request;
    request.method = "POST";
    request.url = bare->tokenUrl;
    request.headers = {std::string("Cookie: ") + SSO::kDireVidodeDEString + "=" + session};
    const bool ok = curl.perform(request) && curl.status == 200 && curl.body.size() > 2 && curl.body.front() == '"';
    bare->failed = !ok;
    bare->done = true;
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* bare = static_cast<Bare*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    if (event == WEBKIT_LOAD_FINISHED && !bare->submitted && isFormPage(url)) {
        bare->submitted = true;
        webkit_web_view_evaluate_javascript(
            view, kSubmit.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                 &error))
                    g_object_unref(value);
                if (error) {
                    std::fprintf(stderr, "bench: the form script failed: %s\n", error->message);
                    g_error_free(error);
                }
            },
            nullptr);
    }
    // The app takes the cookies as soon as the answer for the sign-in address arrives; so does this.
    if (event == WEBKIT_LOAD_COMMITTED && bare->submitted && !bare->asked && url == bare->signInUrl) {
        bare->asked = true;
        WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
        webkit_cookie_manager_get_all_cookies(webkit_website_data_manager_get_cookie_manager(manager), nullptr,
                                              exchange, bare);
    }
}

int bareSample(const std::string& domain)
{
    gtk_init(nullptr, nullptr);
    Bare bare;
    bare.signInUrl = SSO::GetSignInPage(domain);
    bare.tokenUrl = SSO::GetTokenAPI(domain);
    QElapsedTimer timer;
    timer.start();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    // Trusts the local platform's private CA at no cost: the least a bare window could spend on it.
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 600);
    bare.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
    g_signal_connect(bare.view, "load-changed", G_CALLBACK(loadChanged), &bare);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(bare.view, bare.signInUrl.c_str());
    const bool ok = spin([&] { return bare.done; });
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!ok || bare.failed) {
        std::fprintf(stderr, "bench: the bare window never got a token\n");
        return 1;
    }
    std::printf("%.1f\n", ms);
    gtk_widget_destroy(window);
    return 0;
}
#endif

#ifndef KIVO_BENCH_BARE
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A data folder of its own for each sample: no token, the local platform's domain chosen.
void prepareDataHome(const testsupport::TempDir& data, const devcloud::DevcloudLauncher& cloud)
{
    QV::writeFileAtomic(data.file("deployment.json"), cloud.deploymentOverride().dump());
    const std::string prefs = QV::pathJoin({data.path(), "Kivo", "kivoSSO.app"});
    QV::mkdir(prefs);
    QV::writeFileAtomic(QV::pathJoin(prefs, "kivoSSO_Prefs.json.txt"),
                        nlohmann::json{{"domain", cloud.domain()}, {"domainList", {cloud.domain()}}}.dump());
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (geteuid() == 0)
        setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("GDK_BACKEND", "x11", 1);
#ifdef KIVO_BENCH_BARE
    if (argc == 4 && std::string(argv[1]) == "--sample") {
        QApplication app(argc, argv);
        return bareSample(argv[3]);
    }
    std::fprintf(stderr, "usage: app_signin_bench_bare --sample bare <domain> (app_signin_bench runs it)\n");
    return 2;
#else
    if (argc == 4 && std::string(argv[1]) == "--sample") {
        QApplication app(argc, argv);
        return appSample();
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QCoreApplication app(argc, argv);
    devcloud::DevcloudLauncher cloud;
    cloud.start();
    setenv("CURL_CA_BUNDLE", cloud.caBundle().c_str(), 1);

    std::vector<double> times[2];
    const char* const modes[2] = {"bare", "app"};
    for (int round = 0; round < rounds; ++round) {
        for (int m = 0; m < 2; ++m) {
            // Alternate which mode goes first so drift on a shared machine hits both.
            const int mode = (round % 2 == 0) ? m : 1 - m;
            testsupport::TempDir data;
            prepareDataHome(data, cloud);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", QString::fromStdString(data.path()));
            env.insert("KIVO_DEPLOYMENT_OVERRIDE", QString::fromStdString(data.file("deployment.json")));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString program = mode == 0 ? QCoreApplication::applicationFilePath() + QStringLiteral("_bare")
                                              : QCoreApplication::applicationFilePath();
            child.start(program, {"--sample", modes[mode], QString::fromStdString(cloud.domain())});
            if (!child.waitForFinished(120000) || child.exitCode() != 0) {
                std::fprintf(stderr, "bench: %s sample failed\n", modes[mode]);
                return 1;
            }
            double ms = 0;
            std::istringstream(child.readAllStandardOutput().toStdString()) >> ms;
            times[mode].push_back(ms);
        }
    }
    const double bare = median(times[0]), signIn = median(times[1]);
    std::printf("sign-in click to \"You're signed in\" (median of %d, each a fresh process): app %.1f ms; bare "
                "WebKitGTK window, same page and script, token by plain libcurl %.1f ms; ratio %.2f (target <= 1.3)\n",
                rounds, signIn, bare, bare > 0 ? signIn / bare : 0.0);
    return 0;
#endif
}
