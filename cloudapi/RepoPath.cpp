/*
 * Converts node paths between plain and URL-escaped form one "/"-separated part at a time, so real
 * separators are never escaped. A slash inside a name stays as the marker in plain form and as
 * "%2F" in escaped form.
 */
#include "cloudapi/RepoPath.h"

#include "helpers/QVStrings.h"
#include "http/Url.h"

namespace KivoCloudAPI {

namespace {

const char* const kSlashMarker = "__X2F__";

template <typename F>
std::string mapParts(const std::string& path, F&& f)
{
    std::string out;
    bool first = true;
    for (const auto& part : QV::split(path, "/")) {
        if (!first)
            out += '/';
        first = false;
        out += f(part);
    }
    return out;
}

} // namespace

std::string EscapedPath(const std::string& path)
{
    return mapParts(path, [](const std::string& part) {
        // Escaping before putting "%2F" in place of the marker keeps that "%2F" from being escaped
        // a second time.
        return QV::replaceAll(KivoHttp::escaped(part), kSlashMarker, "%2F");
    });
}

std::string UnescapedPath(const std::string& path)
{
    return mapParts(path, [](const std::string& part) {
        // Percent-escapes are case-insensitive: a "%2f" inside a name must not become a separator either.
        const std::string marked = QV::replaceAll(QV::replaceAll(part, "%2F", kSlashMarker), "%2f", kSlashMarker);
        return KivoHttp::unescaped(marked);
    });
}

} // namespace KivoCloudAPI
