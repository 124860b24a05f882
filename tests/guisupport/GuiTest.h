#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace DurUDOr {
class PlatformView;
}

// Helpers for tests that run real pages in real windows.
namespace guitest {

// The program's one QApplication, on the X11 platform the web view needs: the running one, else a new one that
// lives until the program ends (windows of the last test may still be going away at exit).
QApplication* app();

// Stands in for the desktop's browser: records every address opened with one of the schemes, and gives the
// schemes back to the desktop when it goes.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https")});
    ~UrlRecorder() override;
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    std::vector<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);

private:
    QStringList mSchemes;
};

// Runs the event loop until the condition holds; false when it did not within the limit.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
// Runs the event loop for a while (to show that something does NOT happen).
void pump(int ms);
// The string value of a script, or nothing when none arrived.
std::optional<std::string> runScript(DurUDOr::PlatformView& view, const std::string& script, int timeoutMs = 30000);
// Waits until the view shows the URL and its document is complete.
bool waitForPage(DurUDOr::PlatformView& view, const std::string& url, int timeoutMs = 30000);
// A script round trip: whatever the page sent before it has arrived when it returns.
bool settle(DurUDOr::PlatformView& view);
// The page has the keyboard, and the element of that id has the page's focus (any element when id is empty).
bool pageFocused(DurUDOr::PlatformView& view, const std::string& id = {});

// Real X input through the server (xdotool), so that it reaches whichever window X delivers it to.
bool xClick(const QPoint& global);
// Clicks until the condition holds: a click that comes before the window can take it is lost, not queued.
bool xClickUntil(const QPoint& global, const std::function<bool()>& reached, int timeoutMs = 20000);
bool xType(const std::string& text);
bool xKey(const std::string& key);

// <folder of the test executable>/../Resources, where the build puts the page scripts.
std::string resourcesDir();

} // namespace guitest
