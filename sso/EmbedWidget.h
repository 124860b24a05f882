#pragma once

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

namespace DurUDOr {
class WebWidget;
}

namespace SSO {

// Hosts the platform's sign-in page and watches the browser's cookies: once the session cookie is set while
// the browser is on the sign-in URL, the session is exchanged for an API token, which is handed up.
class EmbedWidget : public QWidget {
    Q_OBJECT
public:
    EmbedWidget(QWidget* parent, const std::string& domain);
    // An exchange still in flight is stopped: nobody is left to take its token.
    ~EmbedWidget() override;

    // Clears all stored browsing data, then loads the URL.
    void Load(const std::string& url);
    // Starts the sign-in from the beginning (browsing data cleared again).
    void Reload();
    void SetPageZoom(double factor);
    void EnableDebug(bool enable);
    // Stops the token exchange in flight; it then fails with a cancellation text.
    void CancelTokenExchange();

    DurUDOr::WebWidget* GetWebWidget() const { return mWebWidget; }

Q_SIGNALS:
    void OnRejected();
    void OnTokenGenerated(const std::string& token);
    // The session cookie arrived and the token service at `host` is being asked.
    void OnTokenExchangeStarted(const std::string& host);
    // The exchange gave no token; `text` says why, for the user.
    void OnTokenExchangeFailed(const std::string& text);

private:
    DurUDOr::WebWidget* mWebWidget = nullptr;
    std::string mUrl;
    std::shared_ptr<std::atomic<bool>> mExchangeCancel;
};

} // namespace SSO
