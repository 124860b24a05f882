/*
 * Provides small modal dialogs and a clipboard helper for commands. ShowMessageWithCopyButton
 * shows a read-only value sized to its text, with Copy and Close buttons. ShowRandomStringMessage
 * lets the user keep, clear or replace an initial value with a random 32-character string, and
 * returns the choice. Both build a dialog on the stack, parent every widget to it and block in
 * exec(). Their button handlers are connected with the dialog as context, so the handlers cannot
 * outlive it.
 */
#include "app/commands/CommandDialogs.h"

#include "app/Preferences.h"
#include "app/ToastMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

void CopyToClipboard(const std::string& text)
{
    // QClipboard::setMimeData takes ownership of the data, so it is allocated and not deleted
    // here.
    auto* data = new QMimeData();
    data->setText(QString::fromStdString(text));
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void ShowMessageWithCopyButton(QWidget* parent, const std::string& label, const std::string& value)
{
    QDialog dialog(parent);
    dialog.setObjectName("messageWithCopyButton");
    auto* layout = new QVBoxLayout(&dialog);

    auto* row = new QHBoxLayout();
    auto* caption = new QLabel(QString::fromStdString(label), &dialog);
    row->addWidget(caption);
    auto* edit = new QLineEdit(QString::fromStdString(value), &dialog);
    edit->setObjectName("value");
    caption->setBuddy(edit); // the field's name for a screen reader
    edit->setReadOnly(true);
    // The field is as wide as its text plus 31 pixels, so the whole value shows without scrolling;
    // text 200 pixels wide gives a 231-pixel field.
    edit->setFixedWidth(QFontMetrics(edit->font()).boundingRect(edit->text()).width() + 31);
    row->addWidget(edit);
    auto* copy = new QPushButton("Copy", &dialog);
    copy->setObjectName("copyButton");
    row->addWidget(copy);
    layout->addLayout(row);

    auto* close = new QPushButton("Close", &dialog);
    close->setObjectName("closeButton");
    close->setFixedWidth(100);
    layout->addWidget(close);

    QObject::connect(copy, &QPushButton::clicked, &dialog, [&dialog, copy, value] {
        CopyToClipboard(value);
        // The label stays "Copied" for the rest of the dialog's life.
        copy->setText("Copied");
        ToastMessage::show(&dialog, "Copied!");
    });
    // Only Close accepts; Escape rejects, and the result is ignored either way.
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.adjustSize();
    dialog.exec();
}

std::string ShowRandomStringMessage(QWidget* parent, const std::string& label, const std::string& initial, bool* ok)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

    QDialog dialog(parent);
    dialog.setObjectName("randomStringMessage");
    auto* layout = new QVBoxLayout(&dialog);

    auto* row = new QHBoxLayout();
    auto* caption = new QLabel(QString::fromStdString(label), &dialog);
    row->addWidget(caption);
    // The initial text is usually a real token put aside earlier: it is shown shortened but kept whole.
    auto* edit = new QLineEdit(QString::fromStdString(Preferences::shortToken(initial)), &dialog);
    edit->setObjectName("value");
    caption->setBuddy(edit); // the field's name for a screen reader
    edit->setReadOnly(true);
    edit->setFixedWidth(600);
    // Shared by both handlers and read after exec(). It stays true until Clear or Randomize is
    // pressed, so OK then returns the whole initial value rather than the shortened text on
    // display.
    auto keepsInitial = std::make_shared<bool>(true);
    row->addWidget(edit);
    auto* clear = new QPushButton("Clear", &dialog);
    clear->setObjectName("clearButton");
    row->addWidget(clear);
    auto* randomize = new QPushButton("Randomize", &dialog);
    randomize->setObjectName("randomizeButton");
    row->addWidget(randomize);
    layout->addLayout(row);

    auto* okButton = new QPushButton("OK", &dialog);
    okButton->setObjectName("okButton");
    okButton->setFixedWidth(100);
    layout->addWidget(okButton);

    // Clear is disabled while the field is empty, e.g. from the start when the initial value is
    // empty.
    auto updateClear = [clear, edit] { clear->setEnabled(!edit->text().isEmpty()); };
    updateClear();
    QObject::connect(clear, &QPushButton::clicked, &dialog, [edit, updateClear, keepsInitial] {
        *keepsInitial = false;
        edit->clear();
        updateClear();
    });
    QObject::connect(randomize, &QPushButton::clicked, &dialog, [edit, updateClear, keepsInitial] {
        *keepsInitial = false;
        QString text;
        for (int i = 0; i < 32; ++i)
            text += QChar(kAlphabet[std::rand() % 62]);
        edit->setText(text);
        updateClear();
    });
    QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);

    const bool accepted = dialog.exec() == QDialog::Accepted;
    // `ok` may be null when the caller does not need to tell a cancel from an empty result.
    if (ok)
        *ok = accepted;
    // A cancel returns an empty string, the same as Clear then OK; only `ok` tells them apart.
    if (!accepted)
        return {};
    return *keepsInitial ? initial : edit->text().toStdString();
}
