/*
 * Table-driven check of parseConsoleMarkup, which splits console text into plain segments and link
 * segments written as [label](target). Each case pairs an input with the exact segment list
 * expected, and a failure is reported under the case's name.
 */
#include "app/ConsoleMarkup.h"

#include <gtest/gtest.h>

// gtest picks up this overload when it prints a mismatched segment, so failures read as
// plain("...") or link("...", "...") instead of raw bytes.
void PrintTo(const ConsoleSegment& s, std::ostream* os)
{
    *os << (s.isLink ? "link(\"" : "plain(\"") << s.text << '"';
    if (s.isLink)
        *os << ", \"" << s.href << '"';
    *os << ')';
}

namespace {

// Fields go in the order text, href, isLink; a plain piece keeps href empty, so equality with
// parsed plain segments holds only if the parser also leaves href empty.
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
    // The cases pin the rules. Only the first ]( from where parsing stands is looked at. Its label
    // starts after the last [ before it, and its target ends at the first ) after it. When the [
    // or the ) is missing, the whole remainder stays plain, so a later well-formed link is not
    // recovered: "a](b) [c](d)" stays one plain piece.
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
        {"link made by consoleLink", "\tnodeId: " + consoleLink("N-1"), {plainPiece("\tnodeId: "), linkPiece("N-1", "N-1")}},
    };
    // All cases share one EXPECT_EQ, so SCOPED_TRACE tags each failure with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseConsoleMarkup(c.text), c.expected);
    }
}
