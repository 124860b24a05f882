/*
 * Implements CommandUI on the home window by turning each request into a Qt dialog, a toast,
 * console text or a clipboard access. Questions are modal and give no value, or false, when the
 * user cancels or declines. Messages reach both a toast and the console, with server-supplied text
 * kept free of links; status refreshes go to the window's own refresh.
 */
#include "app/HomeWindow.h"

#include "app/ConsoleMarkup.h"
#include "app/ToastMessage.h"
#include "app/commands/CommandDialogs.h"
#include "app/commands/CommandRunner.h"
#include "DurUDOr/ExternalLinks.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

// The home window as the commands' user interface.

std::optional<std::string> HomeWindow::askText(const std::string& title, const std::string& label,
                                               const std::string& defaultText)
{
    // Cancel is reported through ok, so an accepted empty entry still gives a value while a
    // cancelled dialog gives none.
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromStdString(title), QString::fromStdString(label),
                                               QLineEdit::Normal, QString::fromStdString(defaultText), &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> HomeWindow::choose(const std::string& title, const std::string& label,
                                              const std::vector<std::string>& items)
{
    QStringList entries;
    for (const std::string& item : items)
        entries << QString::fromStdString(item);
    bool ok = false;
    // Without a parent, as the repository choice has always been asked.
    const QString chosen = QInputDialog::getItem(nullptr, QString::fromStdString(title), QString::fromStdString(label),
                                                 entries, 0, false, &ok);
    if (!ok)
        return std::nullopt;
    return chosen.toStdString();
}

bool HomeWindow::confirm(const std::string& name, const std::string& question)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QString::fromStdString(name));
    // Plain text keeps any markup in the question from being rendered; the object name lets the
    // caller's name identify the box.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void HomeWindow::showMessage(const std::string& text)
{
    ToastMessage::show(this, text);
    // Messages quote server and page text; console links come only from the program's own formatting.
    appendToConsole(consoleText(text));
}

void HomeWindow::toast(const std::string& text)
{
    ToastMessage::show(this, text);
}

void HomeWindow::console(const std::string& markup)
{
    // Unlike showMessage, the markup goes in as it is, so its "[label](target)" pieces become
    // clickable links.
    appendToConsole(markup);
}

void HomeWindow::wait(const std::function<void()>& work)
{
    // The command runner shows the window's busy line while the work runs.
    Commands::runWaiting(*this, work);
}

void HomeWindow::openLink(const std::string& url)
{
    // Tolerant parsing, as typed addresses need.
    DurUDOr::OpenInDesktopBrowser(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

std::string HomeWindow::clipboardText()
{
    // Only the clipboard's text part; empty when it holds none.
    return QApplication::clipboard()->text().toStdString();
}

void HomeWindow::copyToClipboard(const std::string& text)
{
    CopyToClipboard(text);
}

void HomeWindow::refreshStatus()
{
    // A command's refresh supersedes any status refresh still in flight, whose result is then
    // dropped.
    UpdateSignInStatus();
}
