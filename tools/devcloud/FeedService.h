#pragma once

#include "tools/devcloud/ServiceCall.h"

#include <map>
#include <mutex>

namespace devcloud {

// Host "updates": the update feed folder ("P4_CHANGELIST.txt", "BUILD_INFO_Mac.txt", "kivoSSO_Mac.zip").
// Files are looked up by their last path part, so any folder path on this host works as the feed folder.
// One feed for the whole server; the control host changes it.
class FeedService : public Service {
public:
    FeedService();
    bool handle(ServiceCall& call) override;

    void set(const std::string& name, const std::string& content);
    void remove(const std::string& name);
    void reset();
    std::map<std::string, std::string> files() const;

private:
    mutable std::mutex mMutex;
    std::map<std::string, std::string> mFiles;
};

} // namespace devcloud
