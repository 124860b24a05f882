/*
 * Finds a named function in the window-bus module, which is opened once, with every symbol bound
 * at load, and stays open for the rest of the program.
 */
#include "cli/WindowBusModule.h"

#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include <dlfcn.h>

namespace kivo {

void* windowBusFunction(const char* name, std::string* failure)
{
    // Beside this program as installed (and as built): <prefix>/bin/kivo, <prefix>/<libdir>/kivoSSO/modules/.
    static const std::string module = QV::pathJoin(
        {QV::parent_pathOf(QV::currentExecutablePath()), KIVO_WINDOW_BUS_MODULE});
    // Static, so a failed open is never retried: every later lookup fails too, reporting dlerror's
    // text or else the module path.
    static void* const handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = handle ? ::dlsym(handle, name) : nullptr;
    if (!function) {
        const char* why = ::dlerror();
        *failure = why ? why : module;
    }
    return function;
}

} // namespace kivo
