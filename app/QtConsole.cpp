/*
 * Keeps an output pane that only ever appends, at its end, runs of plain text or of link text,
 * each in one of two character formats prepared in the constructor. The mouse handlers share
 * mPressedAnchor: a left press remembers the link under the pointer, and the release emits
 * linkActivated only when it lands on a link with the same href.
 */
#include "app/QtConsole.h"

#include "app/Resources.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTextCursor>

QtConsole::QtConsole(QWidget* parent) : QTextEdit(parent)
{
    QFont consoleFont = font();
    const QString family = bundledFontFamily(":Iosevka-Regular.ttf");
    // Without the bundled face the console keeps the widget font rather than an arbitrary fallback.
    if (!family.isEmpty())
        consoleFont = QFont(family);

    setTextColor(QColor(0x50, 0x1D, 0x92));
    setCurrentFont(consoleFont);
    setTabStopDistance(QFontMetrics(consoleFont).horizontalAdvance("abcd"));

    // Taken after the colour and font are set, so both formats carry the console font; the link
    // format copies it and adds only anchor, dashed underline and its own foreground.
    mPlainFormat = textCursor().charFormat();
    mLinkFormat = mPlainFormat;
    mLinkFormat.setAnchor(true);
    mLinkFormat.setUnderlineStyle(QTextCharFormat::DashUnderline);
    mLinkFormat.setForeground(QBrush(QColor(0x38, 0x74, 0xB6)));
    // Left empty here; appendLink sets the href right before each insertion.
    mLinkFormat.setAnchorHref(QString());
}

void QtConsole::appendPlainText(const std::string& text)
{
    QTextCursor cursor = textCursor();
    // Text always goes to the end, wherever the user left the caret or selection.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text), mPlainFormat);
    setTextCursor(cursor);
}

void QtConsole::appendLink(const std::string& text, const std::string& href)
{
    // The one shared link format is rewritten per call; insertText stores the format with the
    // inserted text, so earlier links keep their own href.
    mLinkFormat.setAnchorHref(QString::fromStdString(href));
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(text), mLinkFormat);
    setTextCursor(cursor);
}

void QtConsole::mousePressEvent(QMouseEvent* event)
{
    // Empty when the press is not on a link, which makes the following release emit nothing.
    if (event->button() == Qt::LeftButton)
        mPressedAnchor = anchorAt(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void QtConsole::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    const bool overLink = !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void QtConsole::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Copied and cleared first, so every left release resets the state, click or not. Example:
        // press on a link to "a", release on a link to "b": no signal; release on another piece
        // also pointing to "a": linkActivated("a").
        const QString pressed = mPressedAnchor;
        mPressedAnchor.clear();
        if (!pressed.isEmpty() && anchorAt(event->position().toPoint()) == pressed)
            Q_EMIT linkActivated(pressed);
    }
    QTextEdit::mouseReleaseEvent(event);
}
