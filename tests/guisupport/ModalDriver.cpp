#include "tests/guisupport/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace guitest {

ModalDriver::ModalDriver() : mTimer(new QTimer())
{
    QObject::connect(mTimer, &QTimer::timeout, [this] { poll(); });
}

ModalDriver::~ModalDriver()
{
    delete mTimer;
    EXPECT_TRUE(mHandlers.empty()) << mHandlers.size() << " expected dialog(s) never appeared";
}

ModalDriver& ModalDriver::then(Handler handler)
{
    mHandlers.push_back(std::move(handler));
    // Started with the first handler: a fixture may hold a driver before the application exists.
    if (!mTimer->isActive())
        mTimer->start(20);
    return *this;
}

void ModalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog answered once may stay up for a moment; a new one may reuse its address once it is gone.
    if (mLast && !mLast->isVisible())
        mLast = nullptr;
    if (!modal || modal == mLast || mHandlers.empty() || !modal->isVisible())
        return;
    mLast = modal;
    Handler handler = std::move(mHandlers.front());
    mHandlers.pop_front();
    // Run outside this timer's slot: Qt does not fire a timer again while its slot runs, and a handler may
    // wait for a dialog that opens on top of its own.
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, [handler, target] {
        if (target)
            handler(target.data());
    });
}

ModalDriver::Handler acceptText(const std::string& text)
{
    return [text](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        dialog->setTextValue(QString::fromStdString(text));
        dialog->accept();
    };
}

ModalDriver::Handler acceptDefault(std::string* shown)
{
    return [shown](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        if (shown)
            *shown = dialog->textValue().toStdString();
        dialog->accept();
    };
}

ModalDriver::Handler cancel()
{
    return [](QWidget* widget) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        dialog->reject();
    };
}

namespace {

// Typed into the name field as a user would: absolute paths need no file model, which loads in the background.
void typeAndAccept(QWidget* widget, const QString& text)
{
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(text);
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace

ModalDriver::Handler pickFiles(const std::vector<std::string>& files)
{
    return [files](QWidget* widget) {
        QString names;
        for (const std::string& file : files)
            names += "\"" + QString::fromStdString(file) + "\" ";
        typeAndAccept(widget, files.size() == 1 ? QString::fromStdString(files.front()) : names.trimmed());
    };
}

ModalDriver::Handler pickFolder(const std::string& folder)
{
    return [folder](QWidget* widget) { typeAndAccept(widget, QString::fromStdString(folder)); };
}

ModalDriver::Handler answerMessage(int button, std::string* text)
{
    return [button, text](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr) << widget->metaObject()->className();
        if (text)
            *text = box->text().toStdString();
        QAbstractButton* answer = box->button(static_cast<QMessageBox::StandardButton>(button));
        ASSERT_NE(answer, nullptr) << "no such button";
        answer->click();
    };
}

} // namespace guitest
