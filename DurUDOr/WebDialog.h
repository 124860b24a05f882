#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class EditorImpl;
class OrraPostMessageHandler;
class QDialogButtonBox;
class QLineEdit;

namespace DurUDOr {
class WebWidget;
}

// Hosts a cloud web application: page, optional address bar and OK/Cancel box, the editor bridge and the
// page's selection messages.
class WebDialog : public QDialog {
    Q_OBJECT

public:
    WebDialog(QWidget* parent, const std::string& url);
    ~WebDialog() override;

    // Shows the dialog window-modal without waiting, then raises and activates it.
    void Reveal();
    void setAddressBarVisible(bool visible);
    void setButtonBoxVisible(bool visible);
    void setOrraPostMessageHandler(std::shared_ptr<OrraPostMessageHandler> handler);
    void enableAcceptButton(bool enable);
    // Gets the value of the "kivocloud-api-code" header of responses for the dialog's own URL.
    void setKCCErrorHandler(std::function<void(const std::string&)> handler);
    void load(const std::string& url);

    DurUDOr::WebWidget* getWebWidget() const;

Q_SIGNALS:
    void onURLChanged(const std::string& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class EditorImpl;

    std::string url;
    DurUDOr::WebWidget* webWidget = nullptr;
    std::unique_ptr<EditorImpl> editorImpl;
    QLineEdit* addressBar = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    std::shared_ptr<OrraPostMessageHandler> postMessageHandler;
    std::function<void(const std::string&)> kccErrorHandler;
};
