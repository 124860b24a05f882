#pragma once

#include <QUrl>

#include <functional>
#include <string>

// Only web addresses leave the program: links from pages, hop links and built-in pages open in the desktop's
// browser when they are http or https; any other scheme (file:, custom handlers, data:, javascript: ...) would
// hand page-chosen input to another program, so it is refused and reported.
namespace DurUDOr {

// http or https with a host.
bool IsWebAddress(const QUrl& url);

// Opens a web address in the desktop's browser; refuses anything else, reports it, and returns false.
bool OpenInDesktopBrowser(const QUrl& url);

// Where refusals are reported (the program's console); standard error when none is set. GUI thread only.
using LinkRefusedReporter = std::function<void(const std::string& text)>;
void SetLinkRefusedReporter(LinkRefusedReporter reporter);

// The report for a refused address (shortened: a page may choose a very long one).
std::string RefusedLinkText(const QUrl& url);

} // namespace DurUDOr
