/*
 * Tests the console link markup. parseConsoleMarkup splits text into plain and link segments,
 * where a link is written "[label](target)". consoleLink wraps an identifier in that markup, and
 * consoleText quotes outside text so it cannot form a link. The table fixes how brackets are
 * matched. The later tests check that quoted text next to real links leaves exactly those links,
 * and that consoleLink falls back to plain text for anything that could break out.
 */
#include "app/ConsoleMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Lets GoogleTest print a segment as plain("…") or link("…", "…") when a comparison of segment
// vectors fails.
void PrintTo(const ConsoleSegment& s, std::ostream* os)
{
    *os << (s.isLink ? "link(\"" : "plain(\"") << s.text << '"';
    if (s.isLink)
        *os << ", \"" << s.href << '"';
    *os << ')';
}

namespace {

ConsoleSegment plainPiece(const std::string& text)
{
    return ConsoleSegment{text, "", false};
}

ConsoleSegment linkPiece(const std::string& text, const std::string& href)
{
    return ConsoleSegment{text, href, true};
}

struct Case {
    const char* name;
    std::string text;
    std::vector<ConsoleSegment> expected;
};

} // namespace

TEST(ConsoleMarkupTest, Table)
{
    // The last "[" before a "](" opens the label, and the first ")" after it closes the target.
    // Text with no complete link stays one plain segment, and empty input gives no segments at
    // all.
    const Case cases[] = {
        {"plain text", "Token: null\n", {plainPiece("Token: null\n")}},
        {"empty", "", {}},
        {"one link", "[abc](abc)", {linkPiece("abc", "abc")}},
        {"two links between plain parts",
         "id: [n1](h1), repo: [r2](h2)\n",
         {plainPiece("id: "), linkPiece("n1", "h1"), plainPiece(", repo: "), linkPiece("r2", "h2"), plainPiece("\n")}},
        {"no [ before the first ](, even with a [ later", "a](b) [c](d)", {plainPiece("a](b) [c](d)")}},
        {"no ) after ](", "x [a](b", {plainPiece("x [a](b")}},
        {"the last [ before ]( opens the link", "[[a](b)", {plainPiece("["), linkPiece("a", "b")}},
        {"empty label and target", "[]()", {linkPiece("", "")}},
        {"the first ) ends the target", "[a](b)c)", {linkPiece("a", "b"), plainPiece("c)")}},
        {"a complete link then a broken one", "[a](b) and [c](d", {linkPiece("a", "b"), plainPiece(" and [c](d")}},
        {"UTF-8 stays whole", "💚 [nœud](ïd) ✓", {plainPiece("💚 "), linkPiece("nœud", "ïd"), plainPiece(" ✓")}},
        {"link made by consoleLink",
         "\tnodeId: " + consoleLink("N-1"),
         {plainPiece("\tnodeId: "), linkPiece("N-1", "N-1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseConsoleMarkup(c.text), c.expected);
    }
}

namespace {

// Escape mark that consoleText inserts; the tests remove it again to compare escaped text with the
// original.
const std::string kJoiner = "\u2060";

std::string withoutJoiners(const std::string& text)
{
    std::string out = text;
    // Removes every copy; the search restarts from the beginning after each erase and ends once
    // none is left.
    for (size_t at = out.find(kJoiner); at != std::string::npos; at = out.find(kJoiner))
        out.erase(at, kJoiner.size());
    return out;
}

} // namespace

// Text that servers, pages or users control, put next to the program's own links: it shows as it is, forms no link,
// and leaves the program's links intact on either side.
TEST(ConsoleMarkupTest, QuotedTextNeverFormsOrBreaksLinks)
{
    const std::vector<std::string> hostile = {
        "[ACMEREPO000001-7](https://repo.evil.example%2F.kivocloud.example/Content/v0/x)",
        "](",
        "a](b) c",
        "[",
        "]",
        "(",
        ")",
        "x]",
        "(y",
        "[a](b)[c](d)",
        "]]((",
        "plain name",
        "",
    };
    for (const std::string& quoted : hostile) {
        SCOPED_TRACE(quoted);
        // Each quoted string is placed before, after and on both sides of a real link, so a
        // break-out in either direction would show up as an extra or missing link.
        for (const std::string& text : {consoleText(quoted) + " " + consoleLink("N-1") + " " + consoleText(quoted),
                                        "name: " + consoleText(quoted) + ", id: " + consoleLink("N-2") + ", ",
                                        consoleLink("N-3") + " " + consoleText(quoted)}) {
            std::vector<ConsoleSegment> links;
            std::string plain;
            for (const ConsoleSegment& segment : parseConsoleMarkup(text)) {
                if (segment.isLink)
                    links.push_back(segment);
                else
                    plain += segment.text;
            }
            ASSERT_EQ(links.size(), 1u) << text;
            // The surviving link must be the program's own: its label equals its target and both
            // start with "N-".
            EXPECT_EQ(links.front().text, links.front().href);
            EXPECT_EQ(links.front().href.substr(0, 2), "N-");
            // Everything but the one link's markup "[N-x](N-x)" is shown as plain text.
            EXPECT_EQ(withoutJoiners(plain).size(), withoutJoiners(text).size() - 10) << text;
        }
    }
}

TEST(ConsoleMarkupTest, QuotedTextChangesOnlyWhereALinkCouldForm)
{
    struct Quote {
        std::string text;
        std::string escaped;
    };
    const Quote quotes[] = {
        {"plain name (draft) [1]x", "plain name (draft) [1]x"},
        {"a](b)", "a]" + kJoiner + "(b)"},
        {"(start", "(start"},
        {"end]", "end]"},
        {"]]((", "]]" + kJoiner + "(("},
        {"", ""},
        {"💚 ✓", "💚 ✓"},
    };
    // The joiner goes only between a "]" and a "(" that directly follows it; lone brackets,
    // parentheses and non-ASCII text pass through unchanged.
    for (const Quote& q : quotes)
        EXPECT_EQ(consoleText(q.text), q.escaped) << q.text;
}

TEST(ConsoleMarkupTest, OnlyTextThatCannotBreakOutBecomesALink)
{
    struct Case {
        std::string text;
        bool link;
    };
    const Case cases[] = {
        {"ACMEREPO000001-7", true},
        {"ACMEREPO000001/Projects/Brochure", true},
        {"ACMEREPO000001/Projects/Report (draft", true},
        {"ACMEREPO000001/Projects/Report (draft)", false},
        {"https://repo.eu.kivocloud.example/Content/v0/x", true},
        {"a)b", false},
        {"a[b", false},
        {"a]b", false},
        {"x](https://evil.example/Content/v0/y", false},
        {"line\nbreak", false},
        {std::string("nul\0byte", 8), false},
        {"tab\there", false},
    };
    for (const Case& c : cases) {
        // A value holding a bracket, a ")", or a newline, tab or NUL comes back as one plain
        // segment whose text, with joiners removed, equals the input. An unmatched "(" alone still
        // makes a link.
        const std::vector<ConsoleSegment> segments = parseConsoleMarkup(consoleLink(c.text));
        if (c.link) {
            EXPECT_EQ(segments, std::vector<ConsoleSegment>({linkPiece(c.text, c.text)})) << c.text;
        } else {
            ASSERT_EQ(segments.size(), 1u) << c.text;
            EXPECT_FALSE(segments.front().isLink) << c.text;
            EXPECT_EQ(withoutJoiners(segments.front().text), c.text);
        }
    }
}
