#pragma once

#include "tools/devcloud/ServiceCall.h"

namespace devcloud {

class DevcloudServer;

// Host "control.localhost:<port>", loopback only: test controls. Routes (JSON in and out):
//   GET    /health                      {"ok": true, "domains": [...]}
//   GET    /log?domain=&label=&since=N  recorded requests; DELETE /log or POST /log/reset clears
//   GET    /overrides                   POST /overrides {...} -> {"id"}; DELETE /overrides[/<id>]
//   GET    /tokens?domain=              POST /tokens {"login", "domain"?, "logTag"?} -> {"token"}
//   POST   /tokens/invalidate {"token"} POST /tokens/validate {"token"}
//   GET    /feed                        PUT /feed/<file> (raw body), DELETE /feed/<file>, POST /feed/reset
//   GET    /state?domain=               the domain's data as JSON
//   POST   /reset                       seed data again everywhere, empty log and overrides, default feed
class ControlService : public Service {
public:
    explicit ControlService(DevcloudServer& server) : mServer(server) {}
    bool handle(ServiceCall& call) override;

private:
    void tokens(ServiceCall& call);
    DevcloudServer& mServer;
};

} // namespace devcloud
