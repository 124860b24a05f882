#pragma once

#include "app/Node.h"

#include <memory>
#include <optional>
#include <string>

class CommandContext;
class Repository;

namespace KivoCloudAPI {
class Factory;
}

// Small pieces shared by the asset, node, organization and cloud-app commands, and by the window.
namespace Commands {

// Factory for the domain of the selected asset's URI, with that domain's stored token; null (the user was told)
// when the deployment does not know that domain.
std::shared_ptr<KivoCloudAPI::Factory> nodeFactory(const CommandContext& context);

// ID of the resolved selected node; empty when nothing is resolved.
std::string selectedNodeID(const CommandContext& context);

// The resolved selected node for a command that acts on it. When the selection never resolved (no node ID or
// path), says so for `command` and gives nothing, so that no request goes out with an empty node.
std::optional<Node> requireNode(const CommandContext& context, const std::string& command);

// Selects an asset by node URI: stays selected even when the repository service cannot describe it. A URI on a
// domain the deployment does not know is refused and selects nothing. Once described, the node, its parent and its
// children go to the console.
void selectAsset(const CommandContext& context, const std::string& uri);

// The job-server repository of the current domain: restored from the preferences or chosen by the user once; may
// stay null.
std::shared_ptr<Repository> workingRepository(const CommandContext& context);

// A signed-in hop link for `url` once a production token exists, else `url` itself (also when the service answers
// with anything but a web address).
std::string hopTo(const CommandContext& context, const std::string& url);

} // namespace Commands
