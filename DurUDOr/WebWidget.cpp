#include "DurUDOr/WebWidget.h"

#include "DurUDOr/MetaCallHandler.h"
#include "DurUDOr/PageMessage.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/ScriptDialogBoxes.h"
#include "DurUDOr/Private/Source/VEDE/IEditor.h"
#include "helpers/QVFiles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QPlatformSurfaceEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace DurUDOr {

WebWidget::WebWidget(QWidget* parent) : QWidget(parent)
{
    layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);

    view = std::make_unique<PlatformView>();

    focusSink = new QWidget(this);
    focusSink->setObjectName(QStringLiteral("webFocusSink"));
    focusSink->setAttribute(Qt::WA_NativeWindow);
    focusSink->setFocusPolicy(Qt::NoFocus);
    focusSink->setGeometry(0, 0, 1, 1);
    focusSink->installEventFilter(this);

    container = createContainer();

    view->AddMessageHandler("kivoEditorConnector", PageMessageKind::Text,
                            [this](const std::string& message) { onEditorConnectorMessage(message); });
    view->AddMessageHandler("postMessageListener", PageMessageKind::TextAndObjects,
                            [this](const std::string& message) { onPostMessage(message); });

    scriptDialogs = std::make_unique<ScriptDialogBoxes>();
    view->SetScriptDialogCallback([this](const ScriptDialog& dialog, ScriptDialogAnswer answer) {
        return scriptDialogs->Show(dialog, std::move(answer));
    });

    view->SetURLChangedCallback([this](const std::string& changed) { Q_EMIT OnURLChanged(changed); });
    view->SetNavigationCommitCallback([this](const std::string&) { injectScripts(); });
    view->SetNavigationFinishCallback([this](const std::string&) { Q_EMIT OnNavigationFinished(); });
    // The engine's text may quote the page's address or content: shown as text, never as markup or links.
    view->SetNavigationFailCallback([this](const std::string&, const std::string& description) {
        ShowInfo("<p>" + QString::fromStdString(description).toHtmlEscaped().toStdString() + "</p>");
    });
    // Queued: the engine is still inside its own signal when the process ends.
    view->SetWebProcessTerminatedCallback([this] {
        QMetaObject::invokeMethod(
            this, [this] { ShowReloadInfo(); }, Qt::QueuedConnection);
    });

    layout->addWidget(container);
    container->setVisible(true);
    setLayout(layout);
    show();
    // Without the engine the widget stays a panel that says why; the rest of the program goes on.
    if (!view->IsViewCreated())
        ShowInfo("<p>" + QString::fromStdString(view->EngineError()).toHtmlEscaped().toStdString() + "</p>");

    PlatformEventFunctions events;
    events.escapeCallback = [this] { Q_EMIT OnRejected(); };
    events.focusCallback = [this](bool gained) {
        if (!container)
            return;
        if (gained) {
            // X focus is on the page already: Qt's focus follows it and must not ask X for it again.
            const QScopedValueRollback<bool> following(followingPageFocus, true);
            container->setFocus(Qt::OtherFocusReason);
        } else
            container->clearFocus();
    };
    events.cookiesFilter = [this](const std::string& responseUrl) {
        return cookiesSniffer ? cookiesSniffer->filter(responseUrl) : false;
    };
    events.cookiesCallback = [this](const HeaderList& cookies) {
        if (cookiesSniffer)
            cookiesSniffer->callback(cookies);
    };
    events.responseFilter = [this](const std::string& responseUrl) {
        return responseSniffer ? responseSniffer->filter(responseUrl) : false;
    };
    events.responseCallback = [this](int status, const HeaderList& headers) {
        if (responseSniffer)
            responseSniffer->callback(status, headers);
    };
    view->SetEventFunctions(events);

    qApp->installEventFilter(this);
}

WebWidget::~WebWidget()
{
    qApp->removeEventFilter(this);
    // Take the page's window out of Qt's tree first: destroying the container's X window would destroy
    // the engine's window underneath it.
    view->DetachNativeView();
    // Boxes still asking go before the view, which then closes their pages' dialogs without an answer.
    scriptDialogs.reset();
    cookiesSniffer.reset();
    responseSniffer.reset();
    jsFilesToInject.clear();
    view.reset();
}

QWidget* WebWidget::createContainer()
{
    if (!view->IsViewCreated()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("webContainer"));
        empty->setAccessibleName(QStringLiteral("Web page"));
        return empty;
    }
    embeddedWindow = QWindow::fromWinId(static_cast<WId>(view->GetWKWebView()));
    QWidget* created = QWidget::createWindowContainer(embeddedWindow, this);
    created->setObjectName(QStringLiteral("webContainer"));
    // What a screen reader says on reaching the page; the page's own content comes from the engine's tree.
    created->setAccessibleName(QStringLiteral("Web page"));
    created->setFocusPolicy(Qt::StrongFocus);
    // Its events reach eventFilter through the application's filter; a second filter here would handle each
    // focus change twice.
    return created;
}

void WebWidget::Load(const std::string& newUrl)
{
    url = newUrl;
    if (!view->IsViewCreated())
        return;
    if (infoPanel)
        infoPanel->hide();
    container->show();
    view->Load(newUrl);
}

void WebWidget::ShowInfo(const std::string& text)
{
    if (!infoPanel) {
        infoPanel = new QWidget(this);
        infoPanel->setObjectName(QStringLiteral("webInfoPanel"));
        auto* panelLayout = new QHBoxLayout(infoPanel);
        infoLabel = new QLabel(infoPanel);
        infoLabel->setObjectName(QStringLiteral("webInfoLabel"));
        infoLabel->setOpenExternalLinks(true);
        infoLabel->setAlignment(Qt::AlignCenter);
        infoLabel->setWordWrap(true);
        panelLayout->addWidget(infoLabel);
        layout->addWidget(infoPanel);
    }
    infoLabel->setOpenExternalLinks(true);
    infoLabel->setText(QString::fromStdString(text));
    infoPanel->setVisible(true);
    container->hide();
}

void WebWidget::ShowReloadInfo()
{
    ShowInfo("<p>The page stopped unexpectedly.</p><p><a href=\"" + std::string(kReloadLink) + "\">Reload</a></p>");
    // This one link stays inside the app.
    infoLabel->setOpenExternalLinks(false);
    if (!reloadConnected) {
        reloadConnected = true;
        connect(infoLabel, &QLabel::linkActivated, this, [this](const QString& href) {
            if (href != QLatin1String(kReloadLink))
                return;
            // A fresh load: the engine starts a new web process for it.
            Load(url);
        });
    }
}

void WebWidget::HideInfo()
{
    if (!view->IsViewCreated())
        return;
    if (infoPanel)
        infoPanel->hide();
    container->show();
}

void WebWidget::AddJavascriptFileToInject(const std::string& path)
{
    jsFilesToInject.push_back(path);
}

void WebWidget::EnableDebug(bool enable)
{
    view->EnableDebug(enable);
}

std::string WebWidget::GetURL() const
{
    return view->URL();
}

void WebWidget::SetPageZoom(double factor)
{
    view->SetPageZoom(factor);
}

void WebWidget::RunJavascript(const std::string& script)
{
    view->RunJavascript(script);
}

void WebWidget::SetVEDEEditorImpl(VEDE::IEditor* editor)
{
    editorImpl = editor;
}

void WebWidget::SetCookiesSniffer(const CookiesSniffer& sniffer)
{
    cookiesSniffer = sniffer;
}

void WebWidget::SetResponseSniffer(const ResponseSniffer& sniffer)
{
    responseSniffer = sniffer;
}

PlatformView* WebWidget::GetPlatformView() const
{
    return view.get();
}

void WebWidget::onEditorConnectorMessage(const std::string& message)
{
    MetaCallHandler handler;
    handler.setEditorImpl(editorImpl);
    std::string reply;
    handler.Call(message, &reply);
    view->RunJavascript(reply);
}

void WebWidget::onPostMessage(const std::string& message)
{
    // Checked before parsing: the wrapping below copies and serialises the message recursively.
    if (!IsAcceptablePageMessage(message))
        return;
    const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !editorImpl)
        return;
    const nlohmann::json wrapped = {{"__application", "zovazized_appconnector"}, {"message", parsed}};
    std::string reply;
    editorImpl->postMessage(wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), &reply);
}

void WebWidget::injectScripts()
{
    // A copy: a script may change the list through the page's calls while we iterate.
    const std::vector<std::string> files = jsFilesToInject;
    for (const std::string& path : files) {
        FILE* file = QV::fopen_utf8(path, "rb");
        if (!file)
            continue;
        std::string content;
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
                content.resize(static_cast<size_t>(size));
                content.resize(std::fread(&content[0], 1, content.size(), file));
            }
        }
        std::fclose(file);
        if (!content.empty())
            view->RunJavascript(content);
    }
}

void WebWidget::scheduleMapCheck()
{
    for (int delay : {0, 100, 500}) {
        QTimer::singleShot(delay, this, [this] {
            if (embeddedWindow && embeddedWindow->isVisible() && container && container->isVisible())
                view->EnsureNativeViewMapped();
        });
    }
}

void WebWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!wasHidden)
        return;
    wasHidden = false;
    const bool pageShown = !infoPanel || !infoPanel->isVisible();
    // A fresh Qt wrapper around the same engine window; the page itself lives on.
    view->DetachNativeView();
    layout->removeWidget(container);
    delete container;
    container = createContainer();
    layout->insertWidget(0, container);
    container->setVisible(pageShown);
}

void WebWidget::hideEvent(QHideEvent* event)
{
    wasHidden = true;
    QWidget::hideEvent(event);
}

void WebWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

bool WebWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // A click on any other Qt widget of this window takes the keyboard back from the page.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != container && widget->window() == window() && focusSink)
            view->GiveKeyboardFocusTo(static_cast<uintptr_t>(focusSink->winId()));
        break;
    }
    case QEvent::PlatformSurface:
        // Qt destroys native windows with everything inside them; the engine's window must leave first.
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
            embeddedWindow && watched->isWindowType()) {
            for (QWindow* ancestor = embeddedWindow->parent(); ancestor; ancestor = ancestor->parent()) {
                if (ancestor == watched) {
                    view->DetachNativeView();
                    break;
                }
            }
        }
        break;
    case QEvent::Expose:
    case QEvent::Show:
        // Qt has just shown the page's window; make sure the server agrees once Qt's requests are through.
        if (watched == embeddedWindow || watched == container)
            scheduleMapCheck();
        break;
    case QEvent::FocusIn:
        // Only focus that comes from Qt (Tab, the window's activation) moves X focus into the page.
        if (watched == container && !followingPageFocus)
            view->FocusPage();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Keys arriving on the sink's own window belong to the widget that has Qt's focus.
        if (watched == focusSink) {
            QWidget* target = window()->focusWidget();
            if (target && target != focusSink && target != container) {
                QKeyEvent* key = static_cast<QKeyEvent*>(event);
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                               key->count());
                QApplication::sendEvent(target, &copy);
            }
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace DurUDOr
