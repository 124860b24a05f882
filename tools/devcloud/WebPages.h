#pragma once

#include "tools/devcloud/ServiceCall.h"

#include <string>
#include <vector>

namespace devcloud {

// HTML pages the app's embedded browser and the user's browser open: the platform's web apps (one simple page
// per app host), "/swagger/" on every host, the bridge sample page, the asset browser, the start, web-font,
// cookie and delay pages, and the landing page of the bare domain.
class WebPages : public Service {
public:
    // Host labels that only serve web pages.
    static const std::vector<std::string>& appLabels();

    bool handle(ServiceCall& call) override;

    static bool swagger(ServiceCall& call);
    static void assetBrowser(ServiceCall& call);
    static void bridgeSample(ServiceCall& call);
    static void appPage(ServiceCall& call, const std::string& title, const std::string& extraHtml);

private:
    bool wwwPages(ServiceCall& call);
    void landing(ServiceCall& call);
};

} // namespace devcloud
