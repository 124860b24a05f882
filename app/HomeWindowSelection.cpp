#include "app/HomeWindow.h"

#include "helpers/NodeURI.h"

// Resolving and reporting the node belongs to the selected-asset feature, which completes this.
void HomeWindow::setSelectedAsset(const std::string& uri)
{
    mSelectedAsset = uri;
}

// A console link names a node by URI or, for the current domain, by bare node ID.
void HomeWindow::onConsoleLinkActivated(const std::string& href)
{
    setSelectedAsset(utils::isURI(href) ? href : utils::makeURI(mDomain, href));
}
