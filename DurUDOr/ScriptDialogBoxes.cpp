/*
 * Shows a page's script dialogs as Qt boxes, one at a time: `open` tracks the last box shown, and
 * Show refuses while it is visible. Alerts are non-modal and never answered. Confirm and prompt
 * boxes are kept in `waiting`, open window-modal without blocking, and call the answer from their
 * finished signal. Every box deletes itself on close, and the destructor deletes those in
 * `waiting` still alive.
 */
#include "DurUDOr/ScriptDialogBoxes.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace DurUDOr {

ScriptDialogBoxes::~ScriptDialogBoxes()
{
    // A QPointer turns null once its box has deleted itself, so only boxes still alive are deleted
    // here.
    for (const QPointer<QDialog>& box : waiting) {
        if (box) {
            box->disconnect();
            delete box;
        }
    }
}

bool ScriptDialogBoxes::Show(const ScriptDialog& dialog, ScriptDialogAnswer answer)
{
    if (open && open->isVisible())
        return false;
    // The title is only the host part of the page's address, empty when the address has none.
    const QString title = QUrl(QString::fromStdString(dialog.pageURL)).host();
    const QString message = QString::fromStdString(dialog.message);
    QWidget* parent = QApplication::activeWindow();

    if (dialog.kind == ScriptDialog::Kind::Alert) {
        // The notice stays until the user dismisses it.
        auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        box->setTextFormat(Qt::PlainText); // page text: no markup, no links
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setObjectName(QStringLiteral("scriptAlert"));
        open = box;
        box->show();
        return true;
    }

    // Answered boxes leave the list when they are.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [](const QPointer<QDialog>& box) { return box.isNull(); }),
                  waiting.end());
    QDialog* box = nullptr;
    if (dialog.kind == ScriptDialog::Kind::Prompt) {
        auto* input = new QInputDialog(parent);
        input->setWindowTitle(title);
        input->setLabelText(message);
        // Forcing plain text on every label of the input box keeps the page's message from being
        // read as markup.
        for (QLabel* label : input->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        input->setTextValue(QString::fromStdString(dialog.defaultText));
        input->setOkButtonText(QStringLiteral("OK"));
        input->setCancelButtonText(QStringLiteral("Cancel"));
        input->setObjectName(QStringLiteral("scriptPrompt"));
        QObject::connect(input, &QDialog::finished, input, [answer, input](int result) {
            // The text is passed even on Cancel; the answer's receiver decides by `accepted`
            // whether prompt() gets it or null.
            answer(result == QDialog::Accepted, input->textValue().toStdString());
        });
        box = input;
    } else {
        auto* question = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        question->setTextFormat(Qt::PlainText);
        QPushButton* ok = question->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        question->setDefaultButton(ok);
        question->setObjectName(QStringLiteral("scriptConfirm"));
        QObject::connect(question, &QDialog::finished, question,
                         [answer, question, ok](int) { answer(question->clickedButton() == ok, std::string()); });
        box = question;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    waiting.emplace_back(box);
    open = box;
    box->open();
    return true;
}

} // namespace DurUDOr
