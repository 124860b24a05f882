#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

#include <optional>
#include <string>

namespace SSO {

class EmbedWidget;

// The sign-in dialog of one domain. When the page yields a token the dialog keeps it, emits it and closes;
// Escape in the page rejects it. Closing only hides it. While the token is asked for, a line above the page
// says so with a Cancel button; when no token comes, that line says why, and "Try again" starts the sign-in afresh.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(QWidget* parent, const std::string& domain);

    const std::string& Domain() const { return mDomain; }
    std::optional<std::string> GetToken() const { return mToken; }
    void SetWidgetSize(unsigned long width, unsigned long height);
    // Shows the dialog window-modal without blocking, in front and active.
    void Reveal();
    void EnableDebug(bool enable);
    void SetPageZoom(double factor);
    void Reload();

    EmbedWidget* GetEmbedWidget() const { return mEmbedWidget; }

Q_SIGNALS:
    void OnTokenGenerated(const std::string& token);
    // The token exchange gave no token; `reason` is the sentence the dialog shows. `cancelled` when the user
    // stopped it with Cancel. The dialog stays open for "Try again".
    void OnSignInFailed(const std::string& reason, bool cancelled);

private:
    EmbedWidget* mEmbedWidget = nullptr;
    std::string mDomain;
    std::optional<std::string> mToken;
    bool mCloseOnToken = true;
    QWidget* mStatusLine = nullptr;
    QLabel* mStatusText = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mRetryButton = nullptr;
    bool mCancelPressed = false;
};

} // namespace SSO
