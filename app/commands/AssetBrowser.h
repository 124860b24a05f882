#pragma once

#include <string>

class CommandContext;
class QWidget;

// "Browse Assets..." / "Change Asset...": the job server's asset browser in a web dialog; the one asset picked
// there becomes the selected asset. The dialog goes over `parent`.
namespace AssetBrowser {

void browseAssets(const CommandContext& context, QWidget* parent);

} // namespace AssetBrowser
