/*
 * Checks the text helpers that show cloud nodes: removing one pair of enclosing quotes, the
 * numbered child listing with padded columns and linked ids, and the node description with one
 * field per line.
 */
#include "app/NodeText.h"

#include <gtest/gtest.h>

TEST(RemoveQuotes, OnePairOfEnclosingQuotesOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\"a/b c\"", "a/b c"}, {"\"\"", ""},           {"\"", "\""},       {"\"abc", "\"abc"},
        {"abc\"", "abc\""},     {"\"\"x\"\"", "\"x\""}, {"plain", "plain"}, {"", ""},
    };
    // Quotes are stripped only when the text has at least two characters and both ends are quotes.
    // A lone "\"" or a quote on one side stays, and only the outer pair of "\"\"x\"\"" goes.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(removeQuotes(text), expected) << text;
}

TEST(NodeBasesToString, NumberedLinesWithPaddedColumnsAndIdLinks)
{
    const std::vector<KivoCloudAPI::NodeBase> nodes = {
        {"REPO000000001-a", "brochure.pdf", "REPO000000001/x/brochure.pdf", "Document"},
        {"REPO000000001-b", "a name longer than twenty-four", "REPO000000001/x/long", "Folder"},
    };
    // Names are padded to 24 characters and types to 16, but longer values print whole and shift
    // the later columns; each id is wrapped as console link markup.
    EXPECT_EQ(NodeBasesToString(nodes),
              "Children: "
              "\n\t#0 name: brochure.pdf            , type: Document        , id: [REPO000000001-a](REPO000000001-a), "
              "\n\t#1 name: a name longer than twenty-four, type: Folder          , id: "
              "[REPO000000001-b](REPO000000001-b), "
              "\n");
    EXPECT_EQ(NodeBasesToString({}), "Children: \n");
}

TEST(NodeInfo, EveryFieldOnItsOwnIndentedLine)
{
    KivoCloudAPI::NodeInfo node;
    node.name = "notes.txt";
    node.id = "R-notes";
    node.parentId = "R-top";
    node.path = "R/top/notes.txt";
    node.nodeType = "file";
    node.ownedBy = "alice";
    node.contentLength = 17;
    node.version = 2;
    EXPECT_EQ(nodeInfoText(node), "Node: \n\tname: notes.txt\n\tid: R-notes\n\tparentId: R-top\n\tpath: "
                                  "R/top/notes.txt\n\tnodeType: file\n\townedBy: alice\n\tcontentLength: "
                                  "17\n\tversion: 2");
}
