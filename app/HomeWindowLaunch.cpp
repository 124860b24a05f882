#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"

#include <QComboBox>

void HomeWindow::applyLaunchOptions(const LaunchOptions& options)
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();

    if (options.domain) {
        const QString domain = QString::fromStdString(*options.domain);
        int index = mDomainSelector->findText(domain, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index < 0) {
            mDomainList.push_back(*options.domain);
            mDomainSelector->addItem(domain);
            index = mDomainSelector->count() - 1;
        }
        mDomainSelector->setCurrentIndex(index);
        // The selector may already show it while the window is on a stored domain missing from the list.
        if (mDomain != *options.domain)
            onDomainChanged(index);
    }
    if (options.signIn)
        onSignIn();
}
