#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"

#include <QComboBox>
#include <QMessageBox>

void HomeWindow::applyLaunchOptions(const LaunchOptions& options)
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();

    if (options.domain) {
        // Any program of the session may hand a domain over; one the deployment and the user's list do not know
        // would get the sign-in and the token, so only the user can add it.
        if (!mSession->isKnownDomain(*options.domain) && !confirmNewDomain(*options.domain))
            return;
        const QString domain = QString::fromStdString(*options.domain);
        int index = mDomainSelector->findText(domain, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index < 0) {
            mSession->addDomain(*options.domain);
            mDomainSelector->addItem(domain);
            index = mDomainSelector->count() - 1;
        }
        mDomainSelector->setCurrentIndex(index);
        // The selector may already show it while the window is on a stored domain missing from the list.
        if (mSession->domain() != *options.domain)
            onDomainChanged(index);
    }
    if (options.signIn)
        onSignIn();
}

bool HomeWindow::confirmNewDomain(const std::string& domain)
{
    QMessageBox box(this);
    box.setObjectName("newDomainQuestion");
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString("Add the domain \"" + domain + "\" and switch to it?"));
    box.setInformativeText("It is not a domain of this deployment. Its sign-in page and your token for it go to "
                           "that host; add it only if you trust it.");
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
