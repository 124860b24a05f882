#include "app/HomeWindow.h"

#include "app/BackgroundWork.h"
#include "app/ConsoleMarkup.h"
#include "app/QtConsole.h"
#include "app/SignInStatusText.h"
#include "app/StatusProbe.h"
#include "cloudapi/Factory.h"
#include "cloudapi/ServiceAvailability.h"
#include "helpers/KnownDomains.h"
#include "sso/LoginDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include <ctime>

namespace {

// What the platform said during one status refresh.
struct StatusAnswers {
    bool available = false;
    std::string server;
    int sessionCode = 0;
    KivoCloudAPI::SessionInfo session;
    std::string sessionId;
};

SessionModel::StatusRecord statusRecord(const std::optional<std::string>& token, const StatusAnswers& probe)
{
    SessionModel::StatusRecord record;
    record.hasToken = token.has_value();
    record.signedIn = token && probe.sessionCode == 200;
    record.rejected = token && probe.sessionCode == 401;
    if (record.signedIn) {
        record.login = probe.session.login;
        record.email = probe.session.email;
        record.sessionId = probe.sessionId;
    }
    record.checked = std::time(nullptr);
    return record;
}

StatusAnswers askStatus(const std::string& domain, const std::optional<std::string>& token)
{
    // The probe's thread is registered for cancellation from here on, before it first runs.
    BackgroundWork::Ticket ticket;
    StatusProbe probe = probeStatus(domain, token, &ticket.control());
    StatusAnswers answers;
    answers.available = probe.available();
    answers.server = probe.server();
    if (probe.session) {
        answers.sessionCode = probe.session->httpCode;
        if (probe.session->ok()) {
            answers.session = std::move(probe.session->value);
            answers.sessionId = probe.sessionId();
        }
    }
    return answers;
}

} // namespace

void HomeWindow::UpdateSignInStatus()
{
    const std::string domain = mSession->domain();
    setWindowTitle(QString::fromStdString("Ri R2 Evozedovuz (" + domain + ")"));
    const std::string header = SignInStatusText::header(std::time(nullptr));

    const std::optional<std::string> token = mSession->reloadToken();
    mDeleteTokenButton->setEnabled(token.has_value());

    // The platform is asked on a worker; a refresh started meanwhile supersedes this one.
    const uint64_t generation = mSession->beginStatusRefresh();
    if (mSession->statusDomain() != domain)
        mStatusLabel->setText(QString::fromStdString("Checking " + domain + " …"));
    afterFirstPaint([this, generation, domain, token, header] {
        // Superseded before it started: the newer refresh asks instead.
        if (!mSession->isCurrentStatus(generation))
            return;
        runInBackground(
            this, [domain, token] { return askStatus(domain, token); },
            [this, generation, domain, token, header](StatusAnswers probe) {
                if (!mSession->isCurrentStatus(generation))
                    return;
                mSession->recordStatus(domain, statusRecord(token, probe));
                showSignInStatus(domain, token, header, probe.available, probe.server, probe.sessionCode,
                                 probe.session);
            });
    });
}

bool HomeWindow::statusRefreshPending() const
{
    return mSession->statusRefreshPending();
}

void HomeWindow::setSessionRecheckInterval(int milliseconds)
{
    mRecheckTimer->setInterval(milliseconds);
}

bool HomeWindow::inBackground()
{
    return QApplication::activeWindow() == nullptr;
}

void HomeWindow::recheckSession()
{
    // Only a session last seen valid can end unnoticed; in front of the window the user refreshes when they like,
    // and a refresh would rewrite the console under their eyes.
    const std::string domain = mSession->domain();
    const SessionModel::StatusRecord* last = mSession->lastStatus(domain);
    const std::optional<std::string> token = mSession->token();
    if (!last || !last->signedIn || !token || mSession->statusRefreshPending() || !inBackground())
        return;
    const uint64_t generation = mSession->statusGeneration();
    runInBackground(
        this, [domain, token] { return askStatus(domain, token); },
        [this, generation, domain, token](StatusAnswers probe) {
            if (!mSession->isCurrentStatus(generation) || mSession->domain() != domain)
                return;
            // An unreachable platform says nothing about the session.
            if (probe.sessionCode != 200 && probe.sessionCode != 401)
                return;
            const SessionModel::StatusRecord now = statusRecord(token, probe);
            const SessionModel::StatusRecord* last = mSession->lastStatus(domain);
            if (last && last->signedIn == now.signedIn && last->login == now.login) {
                mSession->recordStatus(domain, now);
                return;
            }
            UpdateSignInStatus();
        });
}

void HomeWindow::showSignInStatus(const std::string& domain, const std::optional<std::string>& token,
                                  const std::string& header, bool available, const std::string& server, int sessionCode,
                                  const KivoCloudAPI::SessionInfo& sessionInfo)
{
    mSession->statusShown(domain);
    std::string text = header;
    if (available)
        text += "Server is available: " + server + "\n";
    // Shortened like the recent-token list: the console is easily copied or captured on screen.
    text += "Token: " + SignInStatusText::shortToken(token) + "\n";
    // Folders someone else controls are not used; the user must know why no token shows.
    for (const std::string& problem :
         {mSession->tokenFolderProblem(), mSession->preferences().problem(), mSession->tokenStoreError()}) {
        if (!problem.empty())
            text += problem + "\n";
    }

    std::optional<KivoCloudAPI::SessionInfo> session;
    if (token) {
        if (sessionCode == 401)
            updateRecentToken(domain, *token, false, std::nullopt);
        if (sessionCode == 200) {
            session = sessionInfo;
            updateRecentToken(domain, *token, true, session->email);
            text += SignInStatusText::sessionBlock(*session);
            // The first status's details count for the start-up's work.
            if (!mFirstStatusShown)
                ++mStartupWork;
            startDetails(*token, !mFirstStatusShown);
        } else {
            text += "Session: <Invalid>";
        }
    }

    if (session) {
        mStatusLabel->setText(QString::fromStdString("💚  You're signed in as " + session->login));
        mSignInButton->setText("Switch User ...");
    } else {
        mStatusLabel->setText(QString::fromStdString("💔  Not connected."));
        mSignInButton->setText("Sign In ...");
    }
    mConsole->setPlainText(QString::fromStdString(text));
    if (!mFirstStatusShown) {
        mFirstStatusShown = true;
        startupWorkEnded();
    }
}

void HomeWindow::startDetails(const std::string& token, bool countsForStartup)
{
    // A refresh started since rewrites the console; this one's late details would land under the newer
    // session's text (an invalid session, or another user's).
    const uint64_t generation = mSession->statusGeneration();
    // Called on the worker: the failure is handed to the GUI thread, where the window may be gone by then.
    QPointer<HomeWindow> self(this);
    auto reportError = [self, generation](const std::string& message) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, message] {
                if (self && self->mSession->isCurrentStatus(generation))
                    self->showMessage(message);
            },
            Qt::QueuedConnection);
    };
    const std::string domain = mSession->domain();
    runInBackground(
        this, [domain, token, reportError] { return SignInStatusText::userDetails(domain, token, reportError); },
        [this, generation, countsForStartup](const std::string& result) {
            if (mConsole && mSession->isCurrentStatus(generation))
                appendToConsole(result);
            if (countsForStartup)
                startupWorkEnded();
        });
}

bool HomeWindow::EnsureLoginDialog()
{
    if (mLoginDialog && mLoginDialog->Domain() == mSession->domain())
        return false;
    closeLoginDialog();
    mSignIn = mSession->beginSignIn();
    mLoginDialog = std::make_unique<SSO::LoginDialog>(this, mSignIn.domain);
    mLoginDialog->setObjectName("loginDialog");
    mLoginDialog->EnableDebug(true);
    mLoginDialog->resize(480, 640);
    // The token belongs to the domain the dialog was made for, whatever the window shows when it arrives.
    connect(mLoginDialog.get(), &SSO::LoginDialog::OnTokenGenerated,
            [this, request = mSignIn](const std::string& token) { mSession->finishSignIn(request, token); });
    // A failed exchange ends this sign-in with the dialog's reason; the dialog stays for "Try again", and a sign-in
    // that then succeeds is announced as usual.
    connect(mLoginDialog.get(), &SSO::LoginDialog::OnSignInFailed, this,
            [this, request = mSignIn](const std::string& reason, bool cancelled) {
                mSession->abandonSignIn(request,
                                        cancelled ? SessionModel::SignInOutcome::Cancelled
                                                  : SessionModel::SignInOutcome::Failed,
                                        reason);
            });
    // Closing it (it stays, hidden, for the next sign-in) ends this sign-in without a token.
    connect(mLoginDialog.get(), &QDialog::rejected, this, [this, request = mSignIn] {
        mSession->abandonSignIn(request, SessionModel::SignInOutcome::Cancelled, "the sign-in dialog was closed");
    });
    return true;
}

void HomeWindow::closeLoginDialog()
{
    if (!mLoginDialog)
        return;
    // Destroying it also stops a token exchange in flight.
    mLoginDialog.reset();
    mSession->abandonSignIn(mSignIn, SessionModel::SignInOutcome::Cancelled,
                            "the sign-in was closed because another domain was selected");
}

void HomeWindow::onSignIn()
{
    // The button stays off while the platform is asked, so that a second click cannot open a second dialog.
    mSignInButton->setEnabled(false);
    const std::string domain = mSession->domain();
    runInBackground(
        this, [domain] { return KivoCloudAPI::IsServiceAvailable(domain, nullptr); },
        [this, domain](bool available) {
            mSignInButton->setEnabled(true);
            if (domain == mSession->domain())
                openSignIn(available);
        });
}

void HomeWindow::openSignIn(bool available)
{
    if (!available) {
        mSession->abandonSignIn(SessionModel::SignInRequest{0, mSession->domain()}, SessionModel::SignInOutcome::Failed,
                                "the cloud service is unreachable");
        QMessageBox box(this);
        box.setObjectName("unreachableMessage");
        box.setText("Cloud Service is unreachable, please check your network connection");
        box.exec();
        return;
    }
    const bool created = EnsureLoginDialog();
    mLoginDialog->setWindowTitle("The Single Sign On Dialog");
    mLoginDialog->Reveal();
    // A new dialog is loading its page already; a second load would only cancel that one. Every later open
    // starts afresh.
    if (!created)
        mLoginDialog->Reload();
}

bool HomeWindow::storeToken(const std::string& token)
{
    return mSession->storeToken(token);
}

void HomeWindow::onDeleteToken()
{
    mSession->deleteToken();
    UpdateSignInStatus();
}

void HomeWindow::onTokenChanged()
{
    showMessage("Detected SSO token change!");
    UpdateSignInStatus();
}

std::shared_ptr<KivoCloudAPI::Factory>& HomeWindow::factory()
{
    return mSession->factory();
}
