#pragma once

#include <cstdint>
#include <string>

namespace KivoCloudAPI {

// A node's metadata.
struct NodeInfo {
    std::string id;
    std::string name;
    std::string path;
    std::string nodeType;
    std::string parentId;
    std::string ownedBy;
    int32_t state = 0;
    uint64_t contentLength = 0;
    int32_t version = 0; // "version" in "content"."content"
};

// What creating or copying a node returns.
struct NodeCoreInfo {
    std::string id;
    std::string path;
    std::string name;
};

// One lock on a node: the member name in "locks" and the holder's user ID.
struct Lock {
    std::string key;
    std::string owner;
};

} // namespace KivoCloudAPI
