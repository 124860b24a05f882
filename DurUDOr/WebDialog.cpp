/*
 * Builds a dialog around a WebWidget, with an address bar above the page and an OK/Cancel box
 * below it; both start hidden until the setters show them. The constructor wires the page to the
 * dialog. URL changes update the bar and are re-emitted as onURLChanged, Return in the bar loads
 * its text, and the page's OnRejected rejects the dialog. A response sniffer passes the
 * "kivocloud-api-code" header of responses for the dialog's current url to the handler set by
 * setKCCErrorHandler. load() keeps that url in step, and the destructor unbinds the editor from
 * the widget.
 */
#include "DurUDOr/WebDialog.h"

#include "DurUDOr/EditorImpl.h"
#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/WebWidget.h"
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

WebDialog::WebDialog(QWidget* parent, const std::string& initialUrl) : QDialog(parent), url(initialUrl)
{
    webWidget = new DurUDOr::WebWidget(this);
    webWidget->setObjectName(QStringLiteral("webWidget"));
    editorImpl = std::make_unique<EditorImpl>(this);
    addressBar = new QLineEdit(this);
    addressBar->setObjectName(QStringLiteral("addressBar"));
    addressBar->setAccessibleName(QStringLiteral("Address"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* layout = new QVBoxLayout;
    layout->addWidget(addressBar);
    addressBar->hide();

    webWidget->resize(600, 400);
    webWidget->EnableDebug(true);

    // The bridge scripts live in the program's data folder (installed or build tree). They run inside every page
    // with the bridge's powers, so a folder or script that others may change is not used.
    const std::string resources = InstallLayout::dataFolder();
    // When the data folder is an empty path, no bridge script is added and nothing is printed.
    if (!resources.empty()) {
        const char* const names[] = {"durudor_vede_common.js", "durudor_vede_applewebkit.js",
                                     "durudor_vede_cppcallwrapper.js"};
        // If one check fails, for the folder or for any of the three files, none of the three
        // scripts is added, so the page never gets only part of the set.
        bool trusted = !QV::writableByOthers(resources);
        for (const char* name : names)
            trusted = trusted && !QV::writableByOthers(QV::pathJoin(resources, name));
        if (trusted) {
            for (const char* name : names)
                webWidget->AddJavascriptFileToInject(QV::pathJoin(resources, name));
        } else {
            std::cerr << "kivoSSO: page scripts not used: others may write " << resources << std::endl;
        }
    }

    // The widget keeps only the raw pointer, while editorImpl is owned here; the destructor clears
    // the pointer before editorImpl goes.
    webWidget->SetVEDEEditorImpl(editorImpl.get());

    layout->addWidget(webWidget);
    layout->addWidget(buttonBox);
    buttonBox->hide();
    setLayout(layout);
    resize(600, 400);

    // The bar follows the page even while it is hidden, so showing it later shows the current
    // address.
    connect(webWidget, &DurUDOr::WebWidget::OnURLChanged, this, [this](const std::string& changed) {
        addressBar->setText(QString::fromStdString(changed));
        Q_EMIT onURLChanged(changed);
    });
    connect(addressBar, &QLineEdit::returnPressed, this, [this] { webWidget->Load(addressBar->text().toStdString()); });
    // The page's Escape arrives as OnRejected and closes the dialog as Cancel does.
    connect(webWidget, &DurUDOr::WebWidget::OnRejected, this, &QDialog::reject);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    DurUDOr::ResponseSniffer sniffer;
    // url is read when each response arrives, so load() moves the filter to the new address. The
    // match is exact: the same address with another query string is not sniffed.
    sniffer.filter = [this](const std::string& responseUrl) { return responseUrl == url; };
    sniffer.callback = [this](int, const HeaderList& headers) {
        for (const auto& header : headers) {
            if (header.first != "kivocloud-api-code")
                continue;
            // A copy: the handler may replace itself.
            auto handler = kccErrorHandler;
            // Only the first such header of a response is passed on, and the scan ends there even
            // when no handler is set.
            if (handler)
                handler(header.second);
            return;
        }
    };
    webWidget->SetResponseSniffer(sniffer);

    // The page is loaded last, so the sniffer is already in place for its first response.
    webWidget->Load(url);
}

WebDialog::~WebDialog()
{
    // The page may still call into the editor while the widget goes; unbind it first.
    webWidget->SetVEDEEditorImpl(nullptr);
}

void WebDialog::Reveal()
{
    open();
    raise();
    activateWindow();
}

void WebDialog::setAddressBarVisible(bool visible)
{
    addressBar->setVisible(visible);
}

void WebDialog::setButtonBoxVisible(bool visible)
{
    buttonBox->setVisible(visible);
}

void WebDialog::setOrraPostMessageHandler(std::shared_ptr<OrraPostMessageHandler> handler)
{
    postMessageHandler = std::move(handler);
}

void WebDialog::enableAcceptButton(bool enable)
{
    // The guard is needed because button() gives null for a standard button the box does not have.
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(enable);
}

void WebDialog::setKCCErrorHandler(std::function<void(const std::string&)> handler)
{
    kccErrorHandler = std::move(handler);
}

void WebDialog::load(const std::string& newUrl)
{
    // The new address is stored before loading, so the sniffer matches the new page's responses.
    url = newUrl;
    webWidget->Load(url);
}

DurUDOr::WebWidget* WebDialog::getWebWidget() const
{
    return webWidget;
}

void WebDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}
