/*
 * Drives a QtConsole with real mouse events to check how links in its text are found and
 * activated. SetUp fills a read-only console with two links around plain text and shows it.
 * pointAt and positionOf turn a piece of text into a viewport point, and the tests press and
 * release there while a QSignalSpy counts linkActivated. The cases show that only a left press and
 * release on the same link emits that link's href.
 */
#include "app/QtConsole.h"
#include "tests/app/support/AppTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

class QtConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::app();
        console = std::make_unique<QtConsole>(nullptr);
        console->setReadOnly(true);
        console->resize(400, 200);
        console->appendLink("first-link", "href-1");
        console->appendPlainText(" plain text between ");
        console->appendLink("second-link", "href-2");
        console->appendPlainText("\nplain line without links\n");
        console->show();
        // cursorRect only gives usable geometry once the window is laid out and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
    }

    // Viewport point in the middle of the character at `position` of the document.
    QPoint pointAt(int position)
    {
        QTextCursor cursor(console->document());
        cursor.setPosition(position);
        const QRect rect = console->cursorRect(cursor);
        // The caret rectangle sits before the character, so 3 pixels to its right lands inside the
        // character; vertically the point is the line's middle.
        return QPoint(rect.right() + 3, rect.center().y());
    }

    // Two characters into the first match puts the point well inside the text; absent text gives
    // 1, because indexOf returns -1.
    int positionOf(const QString& text) { return console->toPlainText().indexOf(text) + 2; }

    void press(const QPoint& p) { QTest::mousePress(console->viewport(), Qt::LeftButton, {}, p); }
    void release(const QPoint& p) { QTest::mouseRelease(console->viewport(), Qt::LeftButton, {}, p); }

    std::unique_ptr<QtConsole> console;
};

} // namespace

TEST_F(QtConsoleTest, LinksCarryTheirOwnHref)
{
    EXPECT_EQ(console->anchorAt(pointAt(positionOf("first-link"))), "href-1");
    EXPECT_EQ(console->anchorAt(pointAt(positionOf("second-link"))), "href-2");
    // Plain text carries no anchor, so anchorAt gives an empty string.
    EXPECT_EQ(console->anchorAt(pointAt(positionOf("plain line"))), "");
    // Only the visible link text goes into the document; the hrefs never appear in the plain text.
    EXPECT_EQ(console->toPlainText(), "first-link plain text between second-link\nplain line without links\n");
}

TEST_F(QtConsoleTest, PressAndReleaseOnOneLinkEmitsItsHref)
{
    QSignalSpy spy(console.get(), &QtConsole::linkActivated);
    const QPoint p = pointAt(positionOf("second-link"));
    press(p);
    release(p);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "href-2");
}

TEST_F(QtConsoleTest, PressOnOneLinkAndReleaseOnAnotherEmitsNothing)
{
    QSignalSpy spy(console.get(), &QtConsole::linkActivated);
    press(pointAt(positionOf("first-link")));
    release(pointAt(positionOf("second-link")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(QtConsoleTest, PressOnLinkAndReleaseOutsideAnyLinkEmitsNothing)
{
    QSignalSpy spy(console.get(), &QtConsole::linkActivated);
    press(pointAt(positionOf("first-link")));
    release(pointAt(positionOf("plain line")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(QtConsoleTest, PressOutsideAndReleaseOnLinkEmitsNothing)
{
    QSignalSpy spy(console.get(), &QtConsole::linkActivated);
    press(pointAt(positionOf("plain text")));
    release(pointAt(positionOf("first-link")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(QtConsoleTest, RightButtonDoesNotActivate)
{
    QSignalSpy spy(console.get(), &QtConsole::linkActivated);
    const QPoint p = pointAt(positionOf("first-link"));
    QTest::mousePress(console->viewport(), Qt::RightButton, {}, p);
    QTest::mouseRelease(console->viewport(), Qt::RightButton, {}, p);
    EXPECT_EQ(spy.count(), 0);
}
