#pragma once

#include "tools/devcloud/PlatformRecords.h"

#include <map>
#include <string>

namespace devcloud {

// Content uploads between their start on the repository host and their completion. Not saved.
class UploadTable {
public:
    void clear() { mUploads.clear(); }
    // Returns the new upload's ID; its bytes go to a new blob file.
    std::string start(const std::string& nodeId, const std::string& userid);
    Upload* find(const std::string& id);
    void finish(const std::string& id) { mUploads.erase(id); }

private:
    std::map<std::string, Upload> mUploads;
};

} // namespace devcloud
