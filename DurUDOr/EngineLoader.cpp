/*
 * Loads the web engine shared library with dlopen, finds its C entry point, and checks the table's
 * interface version and factory. The program's own load is kept in a static EngineLoad: LoadEngine
 * returns a cached success at once and retries a failure on every call, while
 * UseEngineModuleForTests swaps the file and clears that cache.
 */
#include "DurUDOr/EngineLoader.h"

#include "DurUDOr/EngineInterface.h"
#include "helpers/InstallLayout.h"

#include <dlfcn.h>

#include <iostream>

namespace DurUDOr {

namespace {

std::string failure(const std::string& file, const std::string& reason)
{
    return "The web view cannot be shown: its engine module " + file + " did not load (" + reason + ").";
}

std::string loaderError()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

EngineLoad LoadEngineFrom(const std::string& file)
{
    EngineLoad load;
    load.file = file;
    // Local: the module's engine and toolkit symbols stay out of the program's namespace. Never closed: the
    // toolkit it starts cannot be unloaded.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        load.error = failure(file, loaderError());
        return load;
    }
    // Clears any older loader error, so loaderError reports this lookup.
    dlerror();
    auto entry = reinterpret_cast<KivoEngineEntry>(dlsym(handle, kEngineEntryPoint));
    if (!entry) {
        load.error = failure(file, loaderError());
        return load;
    }
    const EngineModule* module = entry();
    // Example: a module reporting version 1 yields "interface version 1, this program needs 2"; a
    // null table reports version 0.
    if (!module || module->interfaceVersion != kEngineInterfaceVersion || !module->createView) {
        const int version = module ? module->interfaceVersion : 0;
        load.error = failure(file, "interface version " + std::to_string(version) + ", this program needs " +
                                       std::to_string(kEngineInterfaceVersion));
        return load;
    }
    load.module = module;
    return load;
}

namespace {

EngineLoad& programLoad()
{
    static EngineLoad load;
    return load;
}

std::string& fileForTests()
{
    static std::string file;
    return file;
}

} // namespace

void UseEngineModuleForTests(const std::string& file)
{
    fileForTests() = file;
    programLoad() = EngineLoad();
}

const EngineLoad& LoadEngine()
{
    EngineLoad& load = programLoad();
    // Only a success is cached; a failed load falls through and is tried again.
    if (load.module)
        return load;
    const std::string file = fileForTests().empty() ? InstallLayout::engineModule() : fileForTests();
    // An empty install path becomes a placeholder that dlopen cannot open, so the error text still
    // names something.
    load = LoadEngineFrom(file.empty() ? std::string("(the program's own path is unknown)") : file);
    // The window goes on without pages; whoever reads the terminal or the journal learns why.
    if (!load.module)
        std::cerr << "kivoSSO: " << load.error << std::endl;
    return load;
}

} // namespace DurUDOr
