#pragma once

#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/Decoded.h"
#include "cloudapi/SearchRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KivoCloudAPI {

// ["nodeId", "path", "name", "nodeType"]: the default "_source" list.
extern const nlohmann::json kNodeBaseFields;

// The search index over repository nodes (host label "search"). Each call sends one boolean term query to the
// endpoint of all repositories or of one repository and decodes the hits.
class Search {
public:
    static constexpr const char* kSearchAll = "https://search.__DOMAIN__/_kivo/search/nodes/all/_search";
    static constexpr const char* kSearchRepo = "https://search.__DOMAIN__/_kivo/search/nodes/repo/__REPO__/_search";
    static constexpr uint64_t kDefaultPageSize = 512;

    explicit Search(CloudConfigPtr config);

    // An empty repository searches all repositories.
    APIRet<std::vector<NodeBase>> SearchWith(const std::string& repository, const nlohmann::json& must) const;
    APIRet<std::vector<NodeBase>> GetChildren(const std::string& nodeId) const;
    APIRet<std::vector<NodeBase>> GetResources(const std::string& nodeId) const;
    // The single-node lookups: the first hit, or nothing (also when decoding failed; no exception is set).
    APIRet<std::optional<NodeSource>> GetNodeByPath(const std::string& path) const;
    APIRet<std::optional<NodeSource>> GetNodeByID(const std::string& nodeId) const;
    APIRet<std::optional<NodeSource>> GetNodeByOrraJID(const std::string& jobId,
                                                       const std::vector<std::string>& fields) const;
    // Everything below `path`; `total` (may be null) receives the index's total number of matches.
    APIRet<std::vector<NodeBase>> LSRecursive(const std::string& path, const std::vector<std::string>& nodeTypes,
                                              uint64_t from, uint64_t size, const std::vector<KVP>& kvps,
                                              uint64_t* total) const;
    APIRet<std::vector<NodeEx>> LSRecursiveEx(const std::string& path, const std::vector<std::string>& nodeTypes,
                                              const std::vector<std::string>& extraFields, uint64_t from, uint64_t size,
                                              const std::vector<KVP>& kvps) const;
    APIRet<std::vector<NodeBase>> SearchAll(const std::vector<KVP>& kvps, uint64_t from, uint64_t size) const;
    APIRet<std::vector<NodeEx>> SearchAncestors(const std::string& path, const std::vector<std::string>& nodeTypes,
                                                const std::vector<std::string>& extraFields,
                                                const std::vector<KVP>& kvps) const;
    APIRet<std::vector<Site>> GetSites(std::vector<std::string> applicationTypes) const;
    APIRet<std::vector<OrganizationInfo>> GetOrganizationInfo(const std::vector<std::string>& rootPaths) const;
    // Decodes whatever the status.
    APIRet<OktaIDUserInfo> GetUserInfoByOktaID(const std::string& userId) const;

    void SetPageSize(uint64_t pageSize);
    uint64_t PageSize() const { return mPageSize; }

    // Repository of a node ID ("<14 characters>-<suffix>") or the first part of a path.
    static std::string getRoot(const std::string& nodeIdOrPath);
    // The query document, compact with members in key order once dumped.
    static nlohmann::json MakeQuery(const nlohmann::json& must, const nlohmann::json& should, uint64_t from,
                                    uint64_t size, const nlohmann::json& source);
    static nlohmann::json Term(const std::string& field, const std::string& value);
    static nlohmann::json Terms(const std::string& field, const std::vector<std::string>& values);
    static std::vector<std::string> AncestorPaths(const std::string& path);
    static std::string OktaIDQuery(const std::string& userId);

    static Decoded<std::vector<NodeBase>> DecodeNodeBases(const std::string& body, uint64_t* total = nullptr);
    static Decoded<std::vector<NodeSource>> DecodeNodeSources(const std::string& body);
    static Decoded<std::vector<NodeEx>> DecodeNodeExs(const std::string& body,
                                                      const std::vector<std::string>& extraFields);
    static Decoded<std::vector<Site>> DecodeSites(const std::string& body);
    static Decoded<std::vector<OrganizationInfo>> DecodeOrganizationInfos(const std::string& body);
    static Decoded<OktaIDUserInfo> DecodeOktaIDUserInfo(const std::string& body);

private:
    std::shared_ptr<CurlWrapper> post(const std::string& repository, const std::string& body, bool* ok) const;
    APIRet<std::optional<NodeSource>> firstNode(const std::string& repository, const nlohmann::json& query) const;

    CloudConfigPtr mConfig;
    uint64_t mPageSize = kDefaultPageSize;
    std::string mPageSizeText;
};

} // namespace KivoCloudAPI
