/*
 * Builds the sign-in dialog around an EmbedWidget and a hidden status line, and turns the widget's
 * exchange signals into status text, button swaps and the dialog's own signals. mCancelPressed
 * records whether Cancel was used, from the start of an exchange until its failure is reported.
 */
#include "sso/LoginDialog.h"

#include "sso/EmbedWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SSO {

LoginDialog::LoginDialog(QWidget* parent, const std::string& domain) : QDialog(parent), mDomain(domain)
{
    mEmbedWidget = new EmbedWidget(this, domain);
    mEmbedWidget->setObjectName("signInEmbedWidget");
    // Centred, yet the page still takes the whole dialog: an aligned layout only grows what expands.
    mEmbedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Shown only between an exchange's start and its outcome, or after a failure until Reload
    // hides it.
    mStatusLine = new QWidget(this);
    mStatusLine->setObjectName("signInStatusLine");
    auto* statusLayout = new QHBoxLayout(mStatusLine);
    statusLayout->setContentsMargins(6, 4, 6, 4);
    mStatusText = new QLabel(mStatusLine);
    mStatusText->setObjectName("signInStatusText");
    // Failure texts name hosts and carry server words; never markup.
    mStatusText->setTextFormat(Qt::PlainText);
    mStatusText->setWordWrap(true);
    statusLayout->addWidget(mStatusText, 1);
    mCancelButton = new QPushButton("Cancel", mStatusLine);
    mCancelButton->setObjectName("signInCancel");
    statusLayout->addWidget(mCancelButton);
    mRetryButton = new QPushButton("Try again", mStatusLine);
    mRetryButton->setObjectName("signInRetry");
    statusLayout->addWidget(mRetryButton);
    mStatusLine->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignHCenter);
    layout->addWidget(mStatusLine);
    layout->addWidget(mEmbedWidget);

    connect(mCancelButton, &QPushButton::clicked, this, [this] {
        // Set before the cancel so that the failure signal that follows reports cancelled as true.
        mCancelPressed = true;
        mEmbedWidget->CancelTokenExchange();
    });
    connect(mRetryButton, &QPushButton::clicked, this, &LoginDialog::Reload);
    connect(mEmbedWidget, &EmbedWidget::OnTokenExchangeStarted, this, [this](const std::string& host) {
        // Reset for every new exchange, so a Cancel from an earlier attempt does not carry over.
        mCancelPressed = false;
        mStatusText->setText(QString::fromStdString("Getting your token from " + host + " …"));
        mCancelButton->show();
        mRetryButton->hide();
        mStatusLine->show();
    });
    connect(mEmbedWidget, &EmbedWidget::OnTokenExchangeFailed, this, [this](const std::string& text) {
        mStatusText->setText(QString::fromStdString(text));
        // Cancel has nothing left to stop once the exchange has ended, so Try again takes its
        // place.
        mCancelButton->hide();
        mRetryButton->show();
        mStatusLine->show();
        Q_EMIT OnSignInFailed(text, mCancelPressed);
    });

    connect(mEmbedWidget, &EmbedWidget::OnTokenGenerated, this, [this](const std::string& token) {
        // Stored and emitted before accept, so listeners and GetToken already have the token when
        // the dialog finishes.
        mToken = token;
        mStatusLine->hide();
        Q_EMIT OnTokenGenerated(token);
        if (mCloseOnToken)
            accept();
    });
    // A rejection from the page closes the dialog with no token kept.
    connect(mEmbedWidget, &EmbedWidget::OnRejected, this, &QDialog::reject);
    resize(480, 600);
}

void LoginDialog::SetWidgetSize(unsigned long width, unsigned long height)
{
    resize(static_cast<int>(width), static_cast<int>(height));
}

void LoginDialog::Reveal()
{
    open();
    raise();
    activateWindow();
}

void LoginDialog::EnableDebug(bool enable)
{
    mEmbedWidget->EnableDebug(enable);
}

void LoginDialog::SetPageZoom(double factor)
{
    mEmbedWidget->SetPageZoom(factor);
}

void LoginDialog::Reload()
{
    // Hides any old failure text before the page starts over.
    mStatusLine->hide();
    mEmbedWidget->Reload();
}

} // namespace SSO
