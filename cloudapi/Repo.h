#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Decoded.h"
#include "cloudapi/RepoPath.h"
#include "cloudapi/RepoRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KivoCloudAPI {

// The repository service (host label "repo"). A node reference is a node ID or a path already escaped with
// EscapedPath; it is inserted into the URL as given.
class Repo {
public:
    static constexpr const char* kTemplateLock = "https://repo.__DOMAIN__/LOCK/v1/__NODEID__";
    static constexpr const char* kTemplateNode = "https://repo.__DOMAIN__/NODE/v1/__NODEID__";
    static constexpr const char* kTemplateCopy = "https://repo.__DOMAIN__/NODE/COPY/v1/__NODEID__";
    static constexpr const char* kTemplateMove = "https://repo.__DOMAIN__/NODE/MOVE/v0/__NODEID__";
    static constexpr const char* kTemplateRename = "https://repo.__DOMAIN__/NODE/RENAME/v0/__NODEID__";
    static constexpr const char* kTemplateContent = "https://repo.__DOMAIN__/CONTENT/v0/__NODEID__";

    explicit Repo(CloudConfigPtr config) : mConfig(std::move(config)) {}

    APIRet<std::vector<KivoCloudAPI::Lock>> GetLocks(const std::string& node) const;
    // Lock and Unlock decode nothing; the value is always 0.
    APIRet<uint64_t> Lock(const std::string& node) const;
    APIRet<uint64_t> Unlock(const std::string& node) const;
    APIRet<NodeInfo> GetNodeInfo(const std::string& node) const;
    // PUT of the document, never overwriting; the value is the answer body.
    APIRet<std::string> PutNode(const std::string& node, const nlohmann::json& document) const;
    APIRet<NodeCoreInfo> CreateFolder(const std::string& node) const;
    APIRet<NodeCoreInfo> CreateNode(const std::string& node, const std::string& nodeType) const;
    // The value is the deleted node's ID.
    APIRet<std::string> DeleteNode(const std::string& node) const;
    // An empty new name keeps the source's name.
    APIRet<NodeCoreInfo> CopyNode(const std::string& node, const std::string& targetERI,
                                  const std::string& newName) const;
    // The value of both is the answer without one pair of enclosing double quotes.
    APIRet<std::string> MoveNode(const std::string& node, const std::string& targetERI) const;
    APIRet<std::string> RenameNode(const std::string& node, const std::string& newName) const;
    // Start, transfer to the storage address handed out, completion. The value is the content length the service
    // accepted. The file is streamed from disk; an unreadable file uploads empty content.
    APIRet<uint64_t> UploadContent(const std::string& node, const std::string& localFile) const;

    static Decoded<std::vector<KivoCloudAPI::Lock>> DecodeLocks(const std::string& body);
    static Decoded<NodeInfo> DecodeNodeInfo(const std::string& body);
    static Decoded<NodeCoreInfo> DecodeNodeCore(const std::string& body);
    static Decoded<std::string> DecodeDeletedId(const std::string& body);
    static std::string StripQuotes(const std::string& body);

    struct UploadStart {
        std::string contentUri;
        std::string statusUri;
    };
    static Decoded<UploadStart> DecodeUploadStart(const std::string& body);
    static Decoded<uint64_t> DecodeUploadCompletion(const std::string& body);

    // Body of CopyNode, for inspection.
    static std::string CopyBody(const std::string& targetERI, const std::string& newName);

private:
    std::shared_ptr<CurlWrapper> request(const char* urlTemplate, const std::string& node,
                                         const std::string& suffix = std::string()) const;
    APIRet<NodeCoreInfo> putCore(const std::string& node, const nlohmann::json& document) const;

    CloudConfigPtr mConfig;
};

} // namespace KivoCloudAPI
