#include "sso/LoginDialog.h"

#include "sso/EmbedWidget.h"

#include <QVBoxLayout>

namespace SSO {

LoginDialog::LoginDialog(QWidget* parent, const std::string& domain) : QDialog(parent), mDomain(domain)
{
    mEmbedWidget = new EmbedWidget(this, domain);
    mEmbedWidget->setObjectName("signInEmbedWidget");
    // Centred, yet the page still takes the whole dialog: an aligned layout only grows what expands.
    mEmbedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignHCenter);
    layout->addWidget(mEmbedWidget);

    connect(mEmbedWidget, &EmbedWidget::OnTokenGenerated, this, [this](const std::string& token) {
        mToken = token;
        Q_EMIT OnTokenGenerated(token);
        if (mCloseOnToken)
            accept();
    });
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
    mEmbedWidget->Reload();
}

} // namespace SSO
