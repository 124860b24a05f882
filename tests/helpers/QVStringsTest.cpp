/*
 * Pins down the QV string helpers: split, replaceAll, prefix and suffix tests, case mapping that
 * only touches ASCII letters, and printf-style formatting.
 */
#include "helpers/QVStrings.h"

#include <gtest/gtest.h>

using Fields = std::vector<std::string>;

TEST(QVStrings, Split)
{
    struct Case {
        std::string text;
        std::string delimiters;
        Fields fields;
    };
    // Each character of the delimiter set splits on its own, giving one more field than delimiters
    // found. Empty text therefore gives one empty field, and an empty set leaves the text whole.
    const std::vector<Case> cases = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {"a;b,c", ",;", {"a", "b", "c"}},
        {",a,", ",", {"", "a", ""}},
        {"abc", ",", {"abc"}},
        {"abc", "", {"abc"}},
        {" a , b ", ",", {" a ", " b "}},
        {"x\ny\r\nz", "\n", {"x", "y\r", "z"}},
        {",", ",", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::split(c.text, c.delimiters), c.fields) << "'" << c.text << "' at '" << c.delimiters << "'";
}

TEST(QVStrings, ReplaceAll)
{
    struct Case {
        std::string text, from, to, result;
    };
    // Matches are replaced left to right without overlap, and inserted text is never searched
    // again. So aaa with aa to b gives ba, and a replacement containing the pattern does not loop.
    // An empty pattern changes nothing.
    const std::vector<Case> cases = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"https://proxy.__DOMAIN__/x/__DOMAIN__", "__DOMAIN__", "d.__DOMAIN__",
         "https://proxy.d.__DOMAIN__/x/d.__DOMAIN__"},
        {"a.b.c", ".", "", "abc"},
        {"no match", "zz", "y", "no match"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::replaceAll(c.text, c.from, c.to), c.result) << c.text << " / " << c.from;
}

TEST(QVStrings, PrefixAndSuffixTests)
{
    EXPECT_TRUE(QV::startsWith("abc", ""));
    EXPECT_TRUE(QV::startsWith("abc", "ab"));
    EXPECT_FALSE(QV::startsWith("ab", "abc"));
    EXPECT_FALSE(QV::startsWith("abc", "AB"));
    EXPECT_TRUE(QV::startsWith("", ""));

    EXPECT_TRUE(QV::iendsWith("File.PDF", ".pdf"));
    EXPECT_TRUE(QV::iendsWith("eu.kivo.com", "KIVO.COM"));
    EXPECT_TRUE(QV::iendsWith("abc", ""));
    EXPECT_FALSE(QV::iendsWith("pdf", ".pdf"));
    EXPECT_FALSE(QV::iendsWith("a.pdfx", ".pdf"));
}

TEST(QVStrings, CaseMappingTouchesAsciiLettersOnly)
{
    EXPECT_EQ(QV::toUpper("aZ09-\xc3\xa4"), "AZ09-\xc3\xa4");
    EXPECT_EQ(QV::toLower("AbC.\xc3\x84"), "abc.\xc3\x84");
    EXPECT_TRUE(QV::iequals("Kivo", "kIVO"));
}

TEST(QVStrings, Strprintf)
{
    EXPECT_EQ(QV::strprintf("[%s](%s)", "name", "https://repo.x/Content/v0/1"), "[name](https://repo.x/Content/v0/1)");
    EXPECT_EQ(QV::strprintf("%d-%05.1f", 42, 3.14159), "42-003.1");
    EXPECT_EQ(QV::strprintf("%s", ""), "");
    // A 10000-character argument shows the result is not cut to a fixed buffer size.
    const std::string longText(10000, 'q');
    EXPECT_EQ(QV::strprintf("<%s>", longText.c_str()).size(), longText.size() + 2);
}
