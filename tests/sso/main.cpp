#include <QCoreApplication>

#include <gtest/gtest.h>

// The watcher delivers on the application's thread, so the tests run inside a QCoreApplication (no display).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
