// The folder reveal against a file manager on the session bus (run under scripts/with-display.sh, which gives
// the test its own bus): the library it loads on first use reaches the bus and asks for the item.
#include "helpers/ExtraBoostFilesystem.h"
#include "helpers/QVFiles.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <future>

namespace {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

} // namespace

TEST(Reveal, AsksTheFileManagerOnTheSessionBusForTheItem)
{
    int argc = 1;
    char name[] = "helpers_reveal_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

    testsupport::TempDir dir;
    const std::string file = dir.file("a b.txt");
    QV::writeFileAtomic(file, "x");
    // The call waits for the answer, so it runs beside the loop that gives it.
    auto reveal = std::async(std::launch::async, [&] { return ExtraBoostFilesystem::RevealInFinder(file); });
    QDeadlineTimer deadline(10000);
    while (reveal.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(reveal.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_TRUE(reveal.get());
    EXPECT_EQ(manager.shown, QStringList{QString::fromStdString("file://" + dir.path() + "/a%20b.txt")});
}

#include "RevealTest.moc"
