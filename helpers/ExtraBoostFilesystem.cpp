/*
 * Converts between strings and Boost paths, finds the running executable's folder, and shows a
 * file or folder in the desktop file manager. To show a path, the code loads gio through dlopen on
 * first use and keeps its functions in one Gio table for the life of the process. It then asks the
 * file manager to show the item with the ShowItems call on the session bus. If that call fails, it
 * opens the containing folder with the default URI handler. Without gio, an existing path still
 * reports true and nothing is shown.
 */
#include "helpers/ExtraBoostFilesystem.h"

#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include <boost/filesystem/operations.hpp>

#include <gio/gio.h>

#include <dlfcn.h>

#include <type_traits>

namespace ExtraBoostFilesystem {

// On POSIX the native form is the byte string itself, so both directions pass UTF-8 through
// unchanged.
boost::filesystem::path FromUTF8String(const std::string& text)
{
    return boost::filesystem::path(text);
}

std::string ToUTF8String(const boost::filesystem::path& path)
{
    return path.native();
}

boost::filesystem::path ApplicationBinariesDirectory()
{
    const std::string exe = QV::currentExecutablePath();
    // An unknown executable path gives an empty path rather than the current folder.
    if (exe.empty())
        return {};
    return FromUTF8String(exe).parent_path();
}

namespace {

// gio and gobject (with libmount, libblkid, libselinux and libffi behind them) serve this menu command alone: they
// are loaded when it is first used, not at every start of every program that links the helpers. Headers only
// at build time; the functions are looked up in the loaded library, which never unloads (gio cannot).
struct Gio {
    // Each pointer takes its type from the gio header through decltype, so every call below is
    // checked against the real signature.
    decltype(&g_bus_get_sync) busGetSync = nullptr;
    decltype(&g_dbus_connection_call_sync) callSync = nullptr;
    decltype(&g_variant_new) variantNew = nullptr;
    decltype(&g_variant_unref) variantUnref = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_clear_error) clearError = nullptr;
    decltype(&g_filename_to_uri) filenameToUri = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_app_info_launch_default_for_uri) launchDefaultForUri = nullptr;
};

// Null when the library or one of its functions is missing.
const Gio* gio()
{
    // The lambda runs once per process as a function-local static, so a failed load is remembered
    // and never retried; RTLD_LOCAL keeps gio's symbols out of global lookup.
    static const Gio* const sLoaded = []() -> const Gio* {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        // Static so the returned pointer stays valid after the lambda returns.
        static Gio functions;
        bool complete = true;
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            complete = complete && function;
        };
        bind(functions.busGetSync, "g_bus_get_sync");
        bind(functions.callSync, "g_dbus_connection_call_sync");
        bind(functions.variantNew, "g_variant_new");
        bind(functions.variantUnref, "g_variant_unref");
        bind(functions.objectUnref, "g_object_unref");
        bind(functions.clearError, "g_clear_error");
        bind(functions.filenameToUri, "g_filename_to_uri");
        bind(functions.free, "g_free");
        bind(functions.launchDefaultForUri, "g_app_info_launch_default_for_uri");
        return complete ? &functions : nullptr;
    }();
    return sLoaded;
}

bool showItemsOverDBus(const Gio& g, const std::string& uri)
{
    GError* error = nullptr;
    GDBusConnection* bus = g.busGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g.clearError(&error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // NO_AUTO_START leaves a file manager that is not running unstarted, so the call fails and the
    // caller falls back; "(^ass)" packs the null-terminated URI list and an empty startup ID.
    GVariant* reply = g.callSync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", "ShowItems", g.variantNew("(^ass)", uris, ""), nullptr,
                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
    g.objectUnref(bus);
    if (!reply) {
        g.clearError(&error);
        return false;
    }
    g.variantUnref(reply);
    return true;
}

std::string fileUri(const Gio& g, const std::string& path)
{
    gchar* uri = g.filenameToUri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return {};
    std::string out(uri);
    g.free(uri);
    return out;
}

} // namespace

bool RevealInFinder(const std::string& path)
{
    if (path.empty() || !(QV::fileExists(path) || QV::dirExists(path)))
        return false;
    const Gio* g = gio();
    if (!g)
        return true;
    // gio builds file URIs only from absolute paths, hence absolute() first; lexically_normal
    // drops "." and ".." segments.
    const std::string absolute = boost::filesystem::absolute(FromUTF8String(path)).lexically_normal().native();
    if (showItemsOverDBus(*g, fileUri(*g, absolute)))
        return true;
    // Opens the folder itself, or the parent of a file, e.g. /home/u/a.txt opens /home/u; the
    // launch result is not checked.
    const std::string folder = QV::dirExists(absolute) ? absolute : QV::parent_pathOf(absolute);
    const std::string uri = fileUri(*g, folder);
    if (!uri.empty())
        g->launchDefaultForUri(uri.c_str(), nullptr, nullptr);
    return true;
}

} // namespace ExtraBoostFilesystem
