#include "DurUDOr/EngineInterface.h"
#include "DurUDOr/EngineLoader.h"
#include "DurUDOr/PlatformView.h"
#include "DurUDOr/WebWidget.h"
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "tests/guisupport/GuiTest.h"
#include "tests/support/TempDir.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

// A module that cannot serve names its file and the loader's reason, and is never used.
TEST(EngineLoader, RefusedModulesNameTheFileAndTheReason)
{
    testsupport::TempDir root;
    const std::string text = root.file("text.so");
    QV::writeFileAtomic(text, std::string(200, '#') + "\nnot a library\n");
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing file", root.file("gone/libkivoengine.so"), "cannot open shared object file"},
        {"not a library", text, "invalid ELF header"},
        {"other interface version", KIVO_STUB_NEWER_MODULE,
         "interface version " + std::to_string(DurUDOr::kEngineInterfaceVersion + 1) + ", this program needs " +
             std::to_string(DurUDOr::kEngineInterfaceVersion)},
        {"missing system library", KIVO_STUB_GONE_DEPENDENCY_MODULE,
         "libkivo_gone_test.so: cannot open shared object file"},
        // After the case above: once loaded by its path, the library would satisfy the dependency.
        {"no entry point", KIVO_GONE_LIBRARY, "undefined symbol: kivoEngineModule"},
    };
    for (const Case& c : cases) {
        const DurUDOr::EngineLoad load = DurUDOr::LoadEngineFrom(c.file);
        EXPECT_EQ(load.module, nullptr) << c.what;
        EXPECT_NE(load.error.find(c.file), std::string::npos) << c.what << ": " << load.error;
        EXPECT_NE(load.error.find(c.reason), std::string::npos) << c.what << ": " << load.error;
    }
}

// The build tree keeps the module where an installed program looks for it, relative to the program.
TEST(EngineLoader, TheProgramsModuleIsFoundFromItsOwnFolder)
{
    EXPECT_EQ(InstallLayout::engineModuleFor("/usr/bin/kivoSSO"), "/usr/" KIVO_ENGINE_DIR "/libkivoengine.so");
    const std::string own = InstallLayout::engineModule();
    ASSERT_TRUE(QV::fileExists(own)) << own;
    EXPECT_EQ(own, KIVO_ENGINE_MODULE_FILE);
}

// Without its module a web widget says why in its place; nothing of the engine is mapped, and the next view loads
// the module once it is found.
TEST(EngineLoader, AWidgetWithoutItsModuleShowsWhyAndTheNextViewLoadsIt)
{
    guitest::app();
    testsupport::TempDir root;
    const std::string gone = root.file("lib/kivoSSO/libkivoengine.so");
    DurUDOr::UseEngineModuleForTests(gone);
    {
        DurUDOr::WebWidget widget;
        widget.resize(400, 300);
        widget.show();
        widget.Load("https://127.0.0.1:1/");
        EXPECT_FALSE(widget.GetPlatformView()->IsViewCreated());
        auto* label = widget.findChild<QLabel*>(QStringLiteral("webInfoLabel"));
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(guitest::waitUntil([&] { return label->isVisible(); }));
        const std::string shown = label->text().toStdString();
        EXPECT_NE(shown.find(gone), std::string::npos) << shown;
        EXPECT_NE(shown.find("cannot open shared object file"), std::string::npos) << shown;
        EXPECT_FALSE(mapped("libwebkit2gtk")) << "the engine came along without its module";
        EXPECT_FALSE(mapped("libgtk-3"));
    }
    DurUDOr::UseEngineModuleForTests({});
    DurUDOr::WebWidget widget;
    EXPECT_TRUE(widget.GetPlatformView()->IsViewCreated());
    EXPECT_TRUE(widget.GetPlatformView()->EngineError().empty());
    EXPECT_TRUE(mapped("libwebkit2gtk"));
}

} // namespace
