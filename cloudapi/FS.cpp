/*
 * Maps path-style operations onto the repository and search clients. Every path is first turned
 * into a node reference, and each answer is reduced to true, false or a list. mkdir walks the path
 * one folder at a time and asks before it creates anything.
 */
#include "cloudapi/FS.h"

#include "cloudapi/Factory.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "helpers/QVStrings.h"

namespace KivoCloudAPI {

namespace {

// Any non-ok node lookup counts as absent, whatever the reason.
bool referenceExists(const Factory& factory, const std::string& node, std::string* nodeType)
{
    const auto info = factory.Repo()->GetNodeInfo(node);
    if (!info.ok())
        return false;
    if (nodeType)
        *nodeType = info.value.nodeType;
    return true;
}

} // namespace

std::string FS::NodeReference(const std::string& path)
{
    return EscapedPath(UnescapedPath(path));
}

bool FS::pathExists(const std::string& path, std::string* nodeType) const
{
    return referenceExists(*mFactory, NodeReference(path), nodeType);
}

bool FS::mkdir(const std::string& path) const
{
    const auto parts = QV::split(NodeReference(path), "/");
    if (parts.empty())
        return false;
    std::string prefix;
    bool createdLast = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c"; each is checked and created only
        // when absent.
        prefix = i == 0 ? parts[0] : prefix + "/" + parts[i];
        // Reset on each round so the result reflects only the last part: a folder that already
        // exists gives false even after its parents were made.
        createdLast = false;
        if (referenceExists(*mFactory, prefix, nullptr))
            continue;
        if (!mFactory->Repo()->CreateFolder(prefix).ok())
            return false;
        createdLast = true;
    }
    return createdLast;
}

bool FS::rm(const std::string& path) const
{
    return mFactory->Repo()->DeleteNode(NodeReference(path)).ok();
}

std::vector<std::string> FS::lsFiles(const std::string& path) const
{
    const auto info = mFactory->Repo()->GetNodeInfo(NodeReference(path));
    const std::string id = info.ok() && !info.exception ? info.value.id : std::string();
    const auto children = mFactory->Search()->GetChildren(id);
    std::vector<std::string> files;
    if (!children.ok() || children.exception)
        return files;
    for (const auto& child : children.value)
        if (child.nodeType != "Folder" && child.nodeType != "FOLDER")
            files.push_back(child.path);
    return files;
}

} // namespace KivoCloudAPI
