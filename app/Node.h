#pragma once

#include <string>

// The selected asset once the repository service has described it.
struct Node {
    std::string uri;
    std::string name;
    std::string id;
    std::string path;
    std::string nodeType;
    std::string domain;
    std::string parentId;
};
