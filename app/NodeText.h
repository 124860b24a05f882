#pragma once

#include "cloudapi/RepoRecords.h"
#include "cloudapi/SearchRecords.h"

#include <string>
#include <vector>

// "Children: " and one numbered line per node with its ID as a console link, then a line end.
std::string NodeBasesToString(const std::vector<KivoCloudAPI::NodeBase>& nodes);

// "Node: \n\tname: ..." and one line per field, as both node information commands print it.
std::string nodeInfoText(const KivoCloudAPI::NodeInfo& node);

// One pair of enclosing double quotes removed, as pasted paths often carry them.
std::string removeQuotes(const std::string& text);
