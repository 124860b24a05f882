/*
 * Reads the running executable's path and name from /proc/self/exe, and the machine identifier
 * from the first of two system files that holds non-blank text.
 */
#include "helpers/QVProcess.h"

#include "helpers/QVFiles.h"

#include <unistd.h>

namespace QV {

std::string currentExecutablePath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no NUL and truncates silently, so a result that fills the whole buffer may
    // have been cut short and is rejected.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer))
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string currentExecutableName()
{
    const std::string path = currentExecutablePath();
    return path.empty() ? std::string() : filenameOf(path);
}

namespace {

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string machineID()
{
    for (const char* source : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        bool ok = false;
        // An unreadable or blank file falls through to the next source.
        const std::string id = trimmed(readFileContent(source, &ok));
        if (ok && !id.empty())
            return id;
    }
    return {};
}

} // namespace QV
