#pragma once

#include "app/Node.h"

#include <memory>
#include <optional>
#include <string>

class CommandContext;
class HomeWindow;

namespace KivoCloudAPI {
class Factory;
}

// Small pieces shared by the asset, node, organization and cloud-app commands.
namespace Commands {

// A toast on the window, then the same text in the console, where it never forms links (it quotes server and user
// text).
void report(HomeWindow& window, const std::string& text);
// As report, for text with console links made by consoleLink and every other piece passed through consoleText.
void reportWithLinks(HomeWindow& window, const std::string& text);

// QInputDialog::getText on the window. No value when cancelled or when the answer is empty.
std::optional<std::string> ask(HomeWindow& window, const std::string& title, const std::string& label,
                               const std::string& defaultText);

// Factory for the domain of the selected asset's URI, with that domain's stored token; null (the user was told)
// when the deployment does not know that domain.
std::shared_ptr<KivoCloudAPI::Factory> nodeFactory(const CommandContext& context);

// ID of the resolved selected node; empty when nothing is resolved.
std::string selectedNodeID(const CommandContext& context);

// The resolved selected node for a command that acts on it. When the selection never resolved (no node ID or
// path), says so for `command` and gives nothing, so that no request goes out with an empty node.
std::optional<Node> requireNode(const CommandContext& context, const std::string& command);

// Opens a web address in the desktop's browser (tolerant URL parsing, as typed addresses need); other schemes are
// refused with a console line.
void openLink(const std::string& url);

} // namespace Commands
