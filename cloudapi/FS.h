#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KivoCloudAPI {

class Factory;

// A small remote file system over repository paths. Paths may be typed with or without escapes; each operation
// asks the factory for fresh clients and reports only success or failure.
class FS {
public:
    explicit FS(std::shared_ptr<Factory> factory) : mFactory(std::move(factory)) {}

    // True when the node answers 200; then `nodeType` (may be null) receives its type.
    bool pathExists(const std::string& path, std::string* nodeType = nullptr) const;
    // Creates the folder and every missing folder above it; true only when the folder itself was created now.
    bool mkdir(const std::string& path) const;
    bool rm(const std::string& path) const;
    // Paths of the folder's children that are not folders, in hit order (one search of at most 512 hits).
    std::vector<std::string> lsFiles(const std::string& path) const;

    // The node reference used for a path: unescaped, then escaped again per part.
    static std::string NodeReference(const std::string& path);

private:
    std::shared_ptr<Factory> mFactory;
};

} // namespace KivoCloudAPI
