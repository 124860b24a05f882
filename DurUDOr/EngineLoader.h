#pragma once

#include <string>

namespace DurUDOr {

struct EngineModule;

// The web engine module, loaded on first use. GUI thread only.
struct EngineLoad {
    const EngineModule* module = nullptr; // null when it could not be loaded
    std::string file;
    // Empty when loaded; else the text shown in place of the page, naming the file and the loader's error.
    std::string error;
};

// The program's module (InstallLayout::engineModule()), loaded once. A failed load is tried again at the next
// call: a module put back in place works without a restart.
const EngineLoad& LoadEngine();
// Loads the module in `file`.
EngineLoad LoadEngineFrom(const std::string& file);
// For tests: the views made from now on load `file` instead of the program's module (empty: the program's again).
// A module that has loaded stays loaded.
void UseEngineModuleForTests(const std::string& file);

} // namespace DurUDOr
