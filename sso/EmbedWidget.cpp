/*
 * Shows the sign-in page in a web view and watches its cookies. When the exact sign-in address
 * carries the kDireVidodeDEString cookie, its value is exchanged for a token on a detached thread.
 * The result returns through a queued call on the application object and is reported by signal.
 * The destructor or CancelTokenExchange sets the latest exchange's cancel flag.
 */
#include "sso/EmbedWidget.h"

#include "DurUDOr/WebWidget.h"
#include "http/TransferFailure.h"
#include "sso/GenerateToken.h"
#include "sso/SignInPage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include <thread>

namespace SSO {

EmbedWidget::EmbedWidget(QWidget* parent, const std::string& domain) : QWidget(parent)
{
    mWebWidget = new DurUDOr::WebWidget(this);
    mWebWidget->setObjectName("signInWebWidget");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mWebWidget);

    const std::string signInURL = GetSignInPage(domain);
    DurUDOr::CookiesSniffer sniffer;
    // Byte-exact: a different query, fragment or trailing slash is another page.
    sniffer.filter = [signInURL](const std::string& url) { return url == signInURL; };
    sniffer.callback = [this, domain](const HeaderList& cookies) {
        for (const auto& [name, value] : cookies) {
            if (name != kDireVidodeDEString)
                continue;
            // The exchange runs on a thread of its own, so the dialog stays usable while the token service is slow.
            QPointer<EmbedWidget> guard(this);
            // Each exchange gets a fresh flag and only the latest is kept, so cancelling reaches
            // that one while earlier threads keep their own.
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            mExchangeCancel = cancel;
            Q_EMIT OnTokenExchangeStarted(hostOfUrl(GetTokenAPI(domain)));
            // The thread holds its own shared pointer to the flag, so the flag outlives the widget
            // while ExchangeSessionForToken reads it through the raw pointer.
            std::thread([guard, domain, sessionID = value, cancel] {
                TokenExchange exchange = ExchangeSessionForToken(domain, sessionID, cancel.get());
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, exchange = std::move(exchange)] {
                        // The QPointer turns null if the widget was destroyed meanwhile, so the
                        // result is dropped instead of being emitted on a dead object.
                        if (!guard)
                            return;
                        if (exchange.token)
                            Q_EMIT guard->OnTokenGenerated(*exchange.token);
                        else
                            Q_EMIT guard->OnTokenExchangeFailed(exchange.failure);
                    },
                    Qt::QueuedConnection);
            }).detach();
            // Only the first matching cookie starts an exchange.
            return;
        }
    };
    mWebWidget->SetCookiesSniffer(sniffer);
    connect(mWebWidget, &DurUDOr::WebWidget::OnRejected, this, &EmbedWidget::OnRejected);

    Load(signInURL);
}

EmbedWidget::~EmbedWidget()
{
    CancelTokenExchange();
}

void EmbedWidget::Load(const std::string& url)
{
    mWebWidget->Load(url);
    // Remembers the address so Reload loads it again.
    if (url != mUrl)
        mUrl = url;
}

void EmbedWidget::Reload()
{
    mWebWidget->Load(mUrl);
}

void EmbedWidget::CancelTokenExchange()
{
    if (mExchangeCancel)
        *mExchangeCancel = true;
}

void EmbedWidget::SetPageZoom(double factor)
{
    mWebWidget->SetPageZoom(factor);
}

void EmbedWidget::EnableDebug(bool enable)
{
    mWebWidget->EnableDebug(enable);
}

} // namespace SSO
