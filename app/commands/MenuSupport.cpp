/*
 * Hands a URL string to the desktop browser helper as a QUrl.
 */
#include "app/commands/MenuSupport.h"

#include "DurUDOr/ExternalLinks.h"

#include <QString>
#include <QUrl>

void openInBrowser(const std::string& url)
{
    DurUDOr::OpenInDesktopBrowser(QUrl(QString::fromStdString(url)));
}
