#include "app/NodeText.h"

#include "app/ConsoleMarkup.h"
#include "helpers/QVStrings.h"

std::string NodeBasesToString(const std::vector<KivoCloudAPI::NodeBase>& nodes)
{
    std::string text = "Children: ";
    for (size_t i = 0; i < nodes.size(); ++i) {
        const KivoCloudAPI::NodeBase& node = nodes[i];
        text += "\n\t#" + std::to_string(i) + " " +
                QV::strprintf("name: %-24s, type: %-16s, id: %s, ", consoleText(node.name).c_str(),
                              consoleText(node.nodeType).c_str(), consoleLink(node.nodeId).c_str());
    }
    text += "\n";
    return text;
}

std::string removeQuotes(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}
