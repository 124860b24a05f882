#pragma once

#include <string>

class CommandContext;

// "Browse Assets..." / "Change Asset...": the job server's asset browser in a web dialog; the one asset picked
// there becomes the selected asset.
namespace AssetBrowser {

void browseAssets(const CommandContext& context);

} // namespace AssetBrowser
