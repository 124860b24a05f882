#pragma once

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace guitest {

// Answers the modal dialogs that the code under test opens, one handler per dialog, in order. Each handler gets
// the modal widget and must close it. A handler still waiting when the driver goes fails the test: the dialog it
// was meant for never came.
class ModalDriver {
public:
    using Handler = std::function<void(QWidget*)>;
    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& then(Handler handler);
    bool done() const { return mHandlers.empty(); }

private:
    void poll();
    std::deque<Handler> mHandlers;
    QTimer* mTimer = nullptr;
    QPointer<QWidget> mLast;
};

// Handlers for the common dialogs.
ModalDriver::Handler acceptText(const std::string& text); // QInputDialog: type text, OK
ModalDriver::Handler acceptDefault(std::string* shown = nullptr); // QInputDialog: OK on what it offers
ModalDriver::Handler cancel(); // any QDialog: reject
ModalDriver::Handler pickFiles(const std::vector<std::string>& files); // QFileDialog
ModalDriver::Handler pickFolder(const std::string& folder);
ModalDriver::Handler answerMessage(int button, std::string* text = nullptr); // QMessageBox

} // namespace guitest
