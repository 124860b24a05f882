#include "app/ToastMessage.h"

#include <QEasingCurve>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QString>

void ToastMessage::show(QWidget* parent, const std::string& text)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName("ToastMessage");
    // Toasts carry server and page text: shown as it is, never as markup or links.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    box->setStandardButtons(QMessageBox::NoButton);
    box->setModal(false);
    box->setWindowFlag(Qt::FramelessWindowHint, true);
    // It has nothing to press: the keyboard stays where the user is, in this window or in another program.
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();

    auto* fade = new QPropertyAnimation(box, "windowOpacity", box);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(2500);
    fade->setEasingCurve(QEasingCurve::InQuart);
    // Each toast is freed once it has faded, so a long session does not pile up hidden boxes.
    QObject::connect(fade, &QPropertyAnimation::finished, box, [box] {
        box->accept();
        box->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
