#include "helpers/ExtraBoostFilesystem.h"

#include "helpers/QVFiles.h"
#include "helpers/QVProcess.h"

#include <boost/filesystem/operations.hpp>

#include <gio/gio.h>

namespace ExtraBoostFilesystem {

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
    if (exe.empty())
        return {};
    return FromUTF8String(exe).parent_path();
}

namespace {

bool showItemsOverDBus(const std::string& uri)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::string fileUri(const std::string& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return {};
    std::string out(uri);
    g_free(uri);
    return out;
}

} // namespace

bool RevealInFinder(const std::string& path)
{
    if (path.empty() || !(QV::fileExists(path) || QV::dirExists(path)))
        return false;
    const std::string absolute = boost::filesystem::absolute(FromUTF8String(path)).lexically_normal().native();
    if (showItemsOverDBus(fileUri(absolute)))
        return true;
    const std::string folder = QV::dirExists(absolute) ? absolute : QV::parent_pathOf(absolute);
    const std::string uri = fileUri(folder);
    if (!uri.empty())
        g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
    return true;
}

} // namespace ExtraBoostFilesystem
