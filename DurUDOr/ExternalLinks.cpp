/*
 * Checks addresses before they go to the desktop browser and reports refusals through a
 * replaceable reporter kept in a static.
 */
#include "DurUDOr/ExternalLinks.h"

#include <QDesktopServices>

#include <cstdio>
#include <utility>

namespace DurUDOr {

namespace {

constexpr int kShownLength = 200;

LinkRefusedReporter& reporter()
{
    static LinkRefusedReporter sReporter;
    return sReporter;
}

} // namespace

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool OpenInDesktopBrowser(const QUrl& url)
{
    if (IsWebAddress(url))
        return QDesktopServices::openUrl(url);
    const std::string text = RefusedLinkText(url);
    // An empty reporter, the default, sends the text to standard error.
    if (reporter())
        reporter()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    return false;
}

void SetLinkRefusedReporter(LinkRefusedReporter newReporter)
{
    reporter() = std::move(newReporter);
}

std::string RefusedLinkText(const QUrl& url)
{
    QString shown = url.toString();
    // Example: a 250-character address is shown as its first 200 characters followed by "...".
    if (shown.size() > kShownLength)
        shown = shown.left(kShownLength) + QStringLiteral("...");
    return "Refused to open \"" + shown.toStdString() + "\": only http and https links open in the browser.";
}

} // namespace DurUDOr
