#include "app/commands/MenuSupport.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void openInBrowser(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
