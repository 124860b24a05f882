/*
 * Keeps uploads in progress in a map under random "u" IDs. start stores the node, the user and a
 * fresh blob name, and find returns an editable pointer.
 */
#include "tools/devcloud/UploadTable.h"

#include "tools/devcloud/PlatformText.h"

namespace devcloud {

std::string UploadTable::start(const std::string& nodeId, const std::string& userid)
{
    std::string id = "u" + randomHex(16);
    mUploads[id] = Upload{nodeId, userid, newBlobName(), 0, false};
    return id;
}

Upload* UploadTable::find(const std::string& id)
{
    auto it = mUploads.find(id);
    return it == mUploads.end() ? nullptr : &it->second;
}

} // namespace devcloud
