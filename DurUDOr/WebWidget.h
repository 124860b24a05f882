#pragma once

#include "DurUDOr/CookiesSniffer.h"
#include "DurUDOr/ResponseSniffer.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWindow;
class QVBoxLayout;

namespace VEDE {
class IEditor;
}

namespace DurUDOr {

class PlatformView;
class ScriptDialogBoxes;

// The Qt widget every page of the program is shown in: the platform view embedded as a foreign window,
// script injection at each commit, an information panel for failures, the two page channels, and the page's
// alert, confirm and prompt.
class WebWidget : public QWidget {
    Q_OBJECT

public:
    explicit WebWidget(QWidget* parent = nullptr);
    ~WebWidget() override;

    // Wipes all stored website data, then loads the URL.
    void Load(const std::string& url);
    // Rich text shown in place of the page until the next Load or HideInfo.
    void ShowInfo(const std::string& text);
    void HideInfo();
    // "The page stopped unexpectedly." with a Reload link that loads the last page again in a new web process.
    void ShowReloadInfo();
    static constexpr const char* kReloadLink = "kivo-reload:";
    // The file is read afresh and run in each page when it commits.
    void AddJavascriptFileToInject(const std::string& path);
    void EnableDebug(bool enable);
    std::string GetURL() const;
    void SetPageZoom(double factor);
    void RunJavascript(const std::string& script);
    // Not owned; must outlive this widget.
    void SetVEDEEditorImpl(VEDE::IEditor* editor);
    // Both callbacks of a sniffer must be set.
    void SetCookiesSniffer(const CookiesSniffer& sniffer);
    void SetResponseSniffer(const ResponseSniffer& sniffer);

    PlatformView* GetPlatformView() const;

Q_SIGNALS:
    void OnNavigationStarted();
    void OnNavigationFinished();
    void OnURLChanged(const std::string& url);
    void OnRejected();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createContainer();
    void onEditorConnectorMessage(const std::string& message);
    void onPostMessage(const std::string& message);
    void injectScripts();
    void scheduleMapCheck();

    std::string url;
    std::unique_ptr<PlatformView> view;
    // The page's alert, confirm and prompt.
    std::unique_ptr<ScriptDialogBoxes> scriptDialogs;
    QWidget* container = nullptr;
    bool wasHidden = false;
    QWidget* infoPanel = nullptr;
    QLabel* infoLabel = nullptr;
    bool reloadConnected = false;
    QVBoxLayout* layout = nullptr;
    std::vector<std::string> jsFilesToInject;
    VEDE::IEditor* editorImpl = nullptr;
    std::optional<CookiesSniffer> cookiesSniffer;
    std::optional<ResponseSniffer> responseSniffer;
    // A tiny native window that takes X keyboard focus back from the page when Qt widgets are clicked.
    QWidget* focusSink = nullptr;
    // Set while Qt's focus follows a focus change the page itself received.
    bool followingPageFocus = false;
    // The engine's window as wrapped by Qt; detached before its container goes.
    QPointer<QWindow> embeddedWindow;
};

} // namespace DurUDOr
