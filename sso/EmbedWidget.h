#pragma once

#include <QWidget>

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

    // Clears all stored browsing data, then loads the URL.
    void Load(const std::string& url);
    // Starts the sign-in from the beginning (browsing data cleared again).
    void Reload();
    void SetPageZoom(double factor);
    void EnableDebug(bool enable);

    DurUDOr::WebWidget* GetWebWidget() const { return mWebWidget; }

Q_SIGNALS:
    void OnRejected();
    void OnTokenGenerated(const std::string& token);

private:
    DurUDOr::WebWidget* mWebWidget = nullptr;
    std::string mUrl;
};

} // namespace SSO
