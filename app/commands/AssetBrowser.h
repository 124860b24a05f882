#pragma once

#include <string>

class CommandContext;

// "Browse Assets..." / "Change Asset...": the job server's asset browser in a web dialog; the one asset picked
// there becomes the selected asset.
namespace AssetBrowser {

void browseAssets(const CommandContext& context);

// "/sites/X" of a browser page URL holding "/sites/X/appconnector/"; empty when either marker is missing.
std::string sitePathOf(const std::string& url);

// "https://orra." + domain + sitePath + "/appconnector/save".
std::string browserURL(const std::string& domain, const std::string& sitePath);

} // namespace AssetBrowser
