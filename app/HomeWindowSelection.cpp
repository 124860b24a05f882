#include "app/HomeWindow.h"

#include "helpers/NodeURI.h"

// setSelectedAsset and the working repository live in HomeWindowAsset.cpp.

// A console link names a node by URI or, for the current domain, by bare node ID.
void HomeWindow::onConsoleLinkActivated(const std::string& href)
{
    setSelectedAsset(utils::isURI(href) ? href : utils::makeURI(mSession->domain(), href));
}
