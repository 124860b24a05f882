/*
 * Locates the program's data folder and web engine module relative to its executable, using
 * relative paths from the macros below unless the build defines them.
 */
#include "helpers/InstallLayout.h"

#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include <filesystem>

#ifndef KIVO_DATA_FROM_BIN
#define KIVO_DATA_FROM_BIN "../share/kivoSSO"
#endif
#ifndef KIVO_ENGINE_FROM_BIN
#define KIVO_ENGINE_FROM_BIN "../lib/kivoSSO/libkivoengine.so"
#endif

namespace InstallLayout {

std::string dataFolderFor(const std::string& executable)
{
    const std::string binDir = QV::parent_pathOf(executable);
    // With the defaults, /usr/bin/kivo gives /usr/bin/../share/kivoSSO, normalized to
    // /usr/share/kivoSSO.
    const std::string installed =
        std::filesystem::path(QV::pathJoin(binDir, KIVO_DATA_FROM_BIN)).lexically_normal().string();
    if (QV::dirExists(installed))
        return installed;
    // The build-tree folder is returned without checking that it exists.
    return QV::pathJoin(QV::parent_pathOf(binDir), "Resources");
}

std::string dataFolder()
{
    const std::string executable = QV::currentExecutablePath();
    return executable.empty() ? std::string() : dataFolderFor(executable);
}

std::string engineModuleFor(const std::string& executable)
{
    // No existence check: /usr/bin/kivo gives /usr/lib/kivoSSO/libkivoengine.so with the default
    // macro.
    return std::filesystem::path(QV::pathJoin(QV::parent_pathOf(executable), KIVO_ENGINE_FROM_BIN))
        .lexically_normal()
        .string();
}

std::string engineModule()
{
    const std::string executable = QV::currentExecutablePath();
    return executable.empty() ? std::string() : engineModuleFor(executable);
}

} // namespace InstallLayout
