/*
 * Widget-free string and path helpers for commands: checking remote names, deriving a contained
 * relative path, naming copies, cutting a site path out of a page URL, building the save URL,
 * pretty-printing JSON answers and joining the notice files. The only dependency between them is
 * containedRelativePath, which runs isContainedRemoteName on its result.
 */
#include "app/commands/CommandText.h"

#include "cloudapi/RepoPath.h"
#include "helpers/JsonDepth.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace CommandText {

bool isContainedRemoteName(const std::string& name)
{
    if (name.empty())
        return false;
    // Both the name as given and its unescaped form are checked, so an escaped ".." is refused
    // like a plain one; "a//b" fails on its empty part.
    for (const std::string& form : {name, KivoCloudAPI::UnescapedPath(name)}) {
        for (const std::string& part : QV::split(form, "/")) {
            if (part.empty() || part == "." || part == "..")
                return false;
        }
    }
    return true;
}

std::optional<std::string> containedRelativePath(const std::string& base, const std::string& file)
{
    const std::filesystem::path basePath = std::filesystem::path(base).lexically_normal();
    // e.g. base "/data" and file "/data/x/y.txt" give "x/y.txt"; a file outside base yields a path
    // starting with "..", and an equal path yields ".", both refused by the name check below.
    const std::filesystem::path relative = std::filesystem::path(file).lexically_normal().lexically_relative(basePath);
    if (relative.empty() || relative.is_absolute())
        return std::nullopt;
    const std::string text = relative.generic_string();
    if (!isContainedRemoteName(text))
        return std::nullopt;
    return text;
}

std::string copyName(const std::string& name)
{
    return QV::stemOf(name) + "_copy" + QV::extensionOf(name);
}

std::string sitePathOf(const std::string& url)
{
    const size_t sites = url.find("/sites/");
    const size_t connector = url.find("/appconnector/");
    // e.g. ".../sites/abc/appconnector/save" gives "/sites/abc"; the first occurrence of each
    // marker is used, and a connector before the sites marker gives empty.
    if (sites == std::string::npos || connector == std::string::npos || connector < sites)
        return std::string();
    return url.substr(sites, connector - sites);
}

std::string browserURL(const std::string& domain, const std::string& sitePath)
{
    return "https://orra." + domain + sitePath + "/appconnector/" + "save";
}

std::string answerText(const std::string& body)
{
    // A body nested too deep to lay out is shown as it came.
    const nlohmann::json parsed = QV::parseOutsideJson(body);
    if (parsed.is_discarded())
        return body;
    // Invalid UTF-8 in strings is replaced rather than making dump throw.
    return parsed.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string noticeText(const std::string& folder)
{
    return QV::readFileContent(QV::pathJoin(folder, "TextInSoftware.txt")) +
           "\n\nDependencies\n=============================================\n" +
           QV::readFileContent(QV::pathJoin(folder, "dependencies.txt"));
}

} // namespace CommandText
