#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "DurUDOr/Engine/KitContext.h"

// The page's alert, confirm and prompt, shown as Qt dialogs.
namespace DurUDOr {

namespace {

void respondToDialog(const WeakKit& weak, WebKitScriptDialog* dialog)
{
    if (auto kit = weak.lock()) {
        auto& dialogs = kit->dialogs;
        for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
            if (it->dialog == dialog) {
                dialogs.erase(it);
                break;
            }
        }
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

} // namespace

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto kit = lockKit(data);
    if (!kit)
        return FALSE;
    // One at a time: a page calling alert() in a loop must not bury the desktop. Handled without an answer,
    // confirm() gives false and prompt() null.
    if (kit->openDialog && kit->openDialog->isVisible()) {
        pageLog("kivoSSO: refused a script dialog of %s while another is open", hostOf(currentURL(kit.get())));
        return TRUE;
    }
    const QString title = QString::fromStdString(hostOf(currentURL(kit.get())));
    const QString message = QString::fromUtf8(webkit_script_dialog_get_message(dialog));
    QWidget* parent = QApplication::activeWindow();
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);

    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
        // The page goes on at once; the notice stays until the user dismisses it.
        auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        box->setTextFormat(Qt::PlainText); // page text: no markup, no links
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setObjectName(QStringLiteral("scriptAlert"));
        kit->openDialog = box;
        box->show();
        return TRUE;
    }

    WeakKit weak = kit;
    webkit_script_dialog_ref(dialog);
    QDialog* box = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        auto* input = new QInputDialog(parent);
        input->setWindowTitle(title);
        input->setLabelText(message);
        for (QLabel* label : input->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        input->setTextValue(QString::fromUtf8(webkit_script_dialog_prompt_get_default_text(dialog)));
        input->setOkButtonText(QStringLiteral("OK"));
        input->setCancelButtonText(QStringLiteral("Cancel"));
        input->setObjectName(QStringLiteral("scriptPrompt"));
        QObject::connect(input, &QDialog::finished, input, [weak, dialog, input](int result) {
            // Without a text the page's prompt() gets null.
            if (result == QDialog::Accepted)
                webkit_script_dialog_prompt_set_text(dialog, input->textValue().toUtf8().constData());
            respondToDialog(weak, dialog);
        });
        box = input;
    } else {
        auto* question = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::NoButton, parent);
        question->setTextFormat(Qt::PlainText);
        QPushButton* ok = question->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        question->setDefaultButton(ok);
        question->setObjectName(QStringLiteral("scriptConfirm"));
        QObject::connect(question, &QDialog::finished, question, [weak, dialog, question, ok](int) {
            webkit_script_dialog_confirm_set_confirmed(dialog, question->clickedButton() == ok);
            respondToDialog(weak, dialog);
        });
        box = question;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    kit->dialogs.push_back(PendingDialog{box, dialog});
    kit->openDialog = box;
    box->open();
    return TRUE;
}

void closeScriptDialogs(KitContext& kit)
{
    for (PendingDialog& pending : kit.dialogs) {
        if (pending.box) {
            pending.box->disconnect();
            delete pending.box;
        }
        webkit_script_dialog_close(pending.dialog);
        webkit_script_dialog_unref(pending.dialog);
    }
    kit.dialogs.clear();
}

} // namespace DurUDOr
