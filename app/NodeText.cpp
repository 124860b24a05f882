/*
 * Formats repository records as console text. It also strips one pair of quotes from pasted paths.
 */
#include "app/NodeText.h"

#include "app/ConsoleMarkup.h"
#include "helpers/QVStrings.h"

std::string NodeBasesToString(const std::vector<KivoCloudAPI::NodeBase>& nodes)
{
    std::string text = "Children: ";
    for (size_t i = 0; i < nodes.size(); ++i) {
        const KivoCloudAPI::NodeBase& node = nodes[i];
        // Name and type are escaped for the console and padded to 24 and 16 columns so that the
        // rows line up. The ID becomes a clickable console link.
        text += "\n\t#" + std::to_string(i) + " " +
                QV::strprintf("name: %-24s, type: %-16s, id: %s, ", consoleText(node.name).c_str(),
                              consoleText(node.nodeType).c_str(), consoleLink(node.nodeId).c_str());
    }
    text += "\n";
    return text;
}

std::string nodeInfoText(const KivoCloudAPI::NodeInfo& node)
{
    return "Node: \n\tname: " + node.name + "\n\tid: " + node.id + "\n\tparentId: " + node.parentId +
           "\n\tpath: " + node.path + "\n\tnodeType: " + node.nodeType + "\n\townedBy: " + node.ownedBy +
           "\n\tcontentLength: " + std::to_string(node.contentLength) + "\n\tversion: " + std::to_string(node.version);
}

std::string removeQuotes(const std::string& text)
{
    // The size check keeps a lone `"` from counting as both quotes. Input `"a"` gives `a`, while
    // `"` and `"a` come back unchanged.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}
