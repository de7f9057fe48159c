/*
 * Runs TPlmSQLScanner over short snippets, its keyword table, two whole scripts and oversized or
 * random input, and checks the tokens that come out. Most tests go through ScanAll, which resets a
 * new scanner, calls NextToken until tokEOF or a limit, and copies each token's number, place and
 * text into a TScanned. The tests of scanner state call NextToken themselves, because Current and
 * PreviousText change with each call. Expected values come from hand-worked tables, the keyword
 * table or a stored listing.
 */
#include "dicom/tables/PlmSQLScanner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dicom/tables/GbkTexts.h"
#include "tests/tables/GbkTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Holds its own copy of the text, so a token can be compared after its scanner is gone. The
// defaulted equality covers all four fields, so a token with the right number in the wrong place
// still fails.
struct TScanned {
    int Token;
    int64_t Line;
    int64_t Column;
    std::string Text;
    bool operator==(const TScanned&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TScanned; without it a failed comparison would print raw bytes.
void PrintTo(const TScanned& t, std::ostream* os) {
    *os << "{" << t.Token << ", " << t.Line << ", " << t.Column << ", \"" << t.Text << "\"}";
}

// Every token up to and including the end of text (at most limit tokens).
std::vector<TScanned> ScanAll(std::string_view source, size_t limit = 100000) {
    TPlmSQLScanner scanner;
    scanner.Reset(source);
    std::vector<TScanned> tokens;
    for (;;) {
        const int token = scanner.NextToken();
        const auto& place = scanner.Current();
        // The text is cut at 255 bytes by TokenText, so a longer token shows its true length only
        // in the column of the token after it.
        tokens.push_back({token, place.Line, place.Column, scanner.TokenText(place.Start, place.Length)});
        // The token is stored before the test, so the result is never empty. When limit stops the
        // loop, the last token need not be tokEOF.
        if (token == tokEOF || tokens.size() >= limit) break;
    }
    return tokens;
}

std::vector<int> TokensOf(std::string_view source) {
    std::vector<int> numbers;
    for (const auto& t : ScanAll(source)) numbers.push_back(t.Token);
    return numbers;
}

// Oracle: the token rules worked out by hand (the first line starts at column 2, as lines
// after a CR LF do; lines after a lone LF or CR start at column 1).
TEST(PlmSQLScanner, TokensWithTheirPlaces) {
    // With its quotes the string is 302 bytes, so from column 2 the end of the text falls at
    // column 304. The 255 bytes kept are the opening quote and 254 of the x's, without the closing
    // quote.
    const std::string longString = "\"" + std::string(300, 'x') + "\"";
    // Columns count bytes, not characters: this name takes 13 bytes from column 2, and after one
    // blank the next token starts at column 16.
    const std::string gbkName = std::string(GbkTableGroupName) + "." + GbkTaskGroupName + "_1";
    // Token numbers are written as literals, so renumbering a token fails here even if its
    // constant changes with it. 123 marks bytes that form no token, including a string cut short
    // by a tab, a line break or the end of the text; scanning goes on right after it.
    const struct {
        const char* name;
        // A std::string can hold the NUL of one case, which passes its length of 3 because the
        // literal alone would stop at the NUL. "T\xC1" and "BLE" are separate literals because the
        // B would otherwise be read as a further hex digit.
        std::string source;
        std::vector<TScanned> tokens;
    } cases[] = {
        {"keywords in any case", "table Table TABLE TABLES",
         {{25, 1, 2, "table"}, {25, 1, 8, "Table"}, {25, 1, 14, "TABLE"}, {1, 1, 20, "TABLES"}, {0, 1, 26, ""}}},
        {"a dotted name", "a.b_1 1a TABLE.X",
         {{1, 1, 2, "a.b_1"}, {2, 1, 8, "1"}, {1, 1, 9, "a"}, {1, 1, 11, "TABLE.X"}, {0, 1, 18, ""}}},
        {"numbers have no sign and no point", "-007.5",
         {{4, 1, 2, "-"}, {2, 1, 3, "007"}, {4, 1, 6, "."}, {2, 1, 7, "5"}, {0, 1, 8, ""}}},
        {"<= is two tokens", "<=>", {{55, 1, 2, "<"}, {15, 1, 3, "="}, {57, 1, 4, ">"}, {0, 1, 5, ""}}},
        {"( and a blank is a symbol", "( x)", {{16, 1, 2, "("}, {1, 1, 4, "x"}, {17, 1, 5, ")"}, {0, 1, 6, ""}}},
        {"an empty comment", "(**)x", {{1, 1, 6, "x"}, {0, 1, 7, ""}}},
        {"a nested comment is skipped whole", "a (* b (* c *) d *) e",
         {{1, 1, 2, "a"}, {1, 1, 22, "e"}, {0, 1, 23, ""}}},
        {"stars inside a comment", "(* ** ( * (* **) *) ) x", {{17, 1, 22, ")"}, {1, 1, 24, "x"}, {0, 1, 25, ""}}},
        {"a comment over lines", "(* a\r\nb *)\r\nc", {{1, 3, 2, "c"}, {0, 3, 3, ""}}},
        {"an unclosed comment ends the text", "a (* b", {{1, 1, 2, "a"}, {0, 1, 8, ""}}},
        {"(*) opens a comment", "(*) x", {{0, 1, 7, ""}}},
        {"an unclosed nested comment", "(*(**) x", {{0, 1, 10, ""}}},
        {"strings keep their quotes", "\"a b\" 'c\"d' ''",
         {{3, 1, 2, "\"a b\""}, {3, 1, 8, "'c\"d'"}, {3, 1, 14, "''"}, {0, 1, 16, ""}}},
        {"no escape for the quote", "'a''b'", {{3, 1, 2, "'a'"}, {3, 1, 5, "'b'"}, {0, 1, 8, ""}}},
        {"a tab in a string", "\"a\tb\"", {{123, 1, 2, "\"a"}, {1, 1, 5, "b"}, {123, 1, 6, "\""}, {0, 1, 7, ""}}},
        {"a line break in a string", "'a\r\nb'", {{123, 1, 2, "'a"}, {1, 2, 2, "b"}, {123, 2, 3, "'"}, {0, 2, 4, ""}}},
        {"a string open at the end", "x 'abc", {{1, 1, 2, "x"}, {123, 1, 4, "'abc"}, {0, 1, 8, ""}}},
        {"a 300-byte string gives its first 255 bytes", longString,
         {{3, 1, 2, longString.substr(0, 255)}, {0, 1, 304, ""}}},
        {"Ctrl-Z ends the text", "a\x1A b", {{1, 1, 2, "a"}, {0, 1, 3, ""}}},
        {"Ctrl-Z in a string", "'a\x1A'", {{123, 1, 2, "'a"}, {0, 1, 4, ""}}},
        {"a NUL byte ends the text", std::string("a\0b", 3), {{1, 1, 2, "a"}, {0, 1, 3, ""}}},
        {"GBK names", gbkName + " " + GbkImageIndexTable,
         {{1, 1, 2, gbkName}, {1, 1, 16, GbkImageIndexTable}, {0, 1, 24, ""}}},
        {"only a-z are upper-cased", "\xE1nd T\xC1" "BLE",
         {{1, 1, 2, "\xE1nd"}, {1, 1, 6, "T\xC1" "BLE"}, {0, 1, 11, ""}}},
        {"symbols", "%*-./:;@,{}",
         {{4, 1, 2, "%"}, {4, 1, 3, "*"}, {4, 1, 4, "-"}, {4, 1, 5, "."}, {4, 1, 6, "/"}, {4, 1, 7, ":"},
          {54, 1, 8, ";"}, {4, 1, 9, "@"}, {24, 1, 10, ","}, {6, 1, 11, "{"}, {7, 1, 12, "}"}, {0, 1, 13, ""}}},
        {"bytes of no symbol", "!#$&+?[\\]^`|~\x7F\x80",
         {{123, 1, 2, "!"}, {123, 1, 3, "#"}, {123, 1, 4, "$"}, {123, 1, 5, "&"}, {123, 1, 6, "+"},
          {123, 1, 7, "?"}, {123, 1, 8, "["}, {123, 1, 9, "\\"}, {123, 1, 10, "]"}, {123, 1, 11, "^"},
          {123, 1, 12, "`"}, {123, 1, 13, "|"}, {123, 1, 14, "~"}, {123, 1, 15, "\x7F"}, {123, 1, 16, "\x80"},
          {0, 1, 17, ""}}},
        {"control characters are blanks", "a\x01\x7\x1F b", {{1, 1, 2, "a"}, {1, 1, 7, "b"}, {0, 1, 8, ""}}},
        {"CR LF line ends", "a\r\nb\r\n  c\r\n",
         {{1, 1, 2, "a"}, {1, 2, 2, "b"}, {1, 3, 4, "c"}, {0, 4, 2, ""}}},
        {"LF line ends", "a\nb\n  c", {{1, 1, 2, "a"}, {1, 2, 1, "b"}, {1, 3, 3, "c"}, {0, 3, 4, ""}}},
        {"CR line ends", "a\rb\r\r c", {{1, 1, 2, "a"}, {1, 2, 1, "b"}, {1, 4, 2, "c"}, {0, 4, 3, ""}}},
        {"LF CR is two line ends", "a\n\rb", {{1, 1, 2, "a"}, {1, 3, 1, "b"}, {0, 3, 2, ""}}},
        {"( at the end of a CR LF line", "x (\r\ny",
         {{1, 1, 2, "x"}, {16, 1, 4, "("}, {1, 2, 2, "y"}, {0, 2, 3, ""}}},
        {"( at the end of an LF line", "(\n(\ry",
         {{16, 1, 2, "("}, {16, 2, 1, "("}, {1, 3, 1, "y"}, {0, 3, 2, ""}}},
        {"( at the end of the text", "a(", {{1, 1, 2, "a"}, {16, 1, 3, "("}, {0, 1, 4, ""}}},
        {"the empty text", "", {{0, 1, 2, ""}}},
        {"a leading line end", "\r\nx", {{1, 2, 2, "x"}, {0, 2, 3, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAll(c.source), c.tokens);
    }
}

TEST(PlmSQLScanner, PreviousTokenAndTokenText) {
    TPlmSQLScanner scanner;
    scanner.Reset("TABLE Name(\r\n  x)");
    EXPECT_EQ(scanner.NextToken(), tokTABLE);
    EXPECT_EQ(scanner.NextToken(), tokIdent);
    // PreviousText stays one token behind Current, so it gives "TABLE" only after the second
    // NextToken.
    EXPECT_EQ(scanner.PreviousText(), "TABLE");
    EXPECT_EQ(scanner.NextToken(), tokLPAREN);
    EXPECT_EQ(scanner.PreviousText(), "Name");
    // Start is an offset from 0, while columns on the first line begin at 2; offset 6 is therefore
    // column 8.
    EXPECT_EQ(scanner.Previous().Start, 6);
    EXPECT_EQ(scanner.Previous().Length, 4);
    EXPECT_EQ(scanner.Previous().Column, 8);
    EXPECT_EQ(scanner.NextToken(), tokIdent);
    EXPECT_EQ(scanner.Previous().Line, 1);
    EXPECT_EQ(scanner.Current().Line, 2);
    EXPECT_EQ(scanner.Current().Column, 4);

    // Ranges are clipped to the source, which is 17 bytes long. A start outside it or a length of
    // 0 gives an empty text, and CharAt gives 0 outside it, as at 17, the first offset past the
    // end.
    EXPECT_EQ(scanner.TokenText(0, 1000), std::string(scanner.Source()));
    EXPECT_EQ(scanner.TokenText(-1, 3), "");
    EXPECT_EQ(scanner.TokenText(100, 3), "");
    EXPECT_EQ(scanner.TokenText(2, 0), "");
    EXPECT_EQ(scanner.CharAt(-1), 0);
    EXPECT_EQ(scanner.CharAt(1), 'A');
    EXPECT_EQ(scanner.UpperCharAt(7), 'A');
    EXPECT_EQ(scanner.CharAt(7), 'a');
    EXPECT_EQ(scanner.CharAt(17), 0);

    // A second Reset starts over.
    scanner.Reset("x");
    EXPECT_EQ(scanner.NextToken(), tokIdent);
    EXPECT_EQ(scanner.Current().Line, 1);
    EXPECT_EQ(scanner.Current().Column, 2);
    EXPECT_EQ(scanner.ErrorCount(), 0);
}

// Lowers the characters at even offsets, so "TABLE" becomes "tAbLe".
std::string MixedCase(std::string_view text) {
    std::string mixed(text);
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::tolower(mixed[i]));
    return mixed;
}

// Oracle: the keyword table itself, against the token rules.
TEST(PlmSQLScanner, EveryKeywordInAnyCaseAndNothingElse) {
    std::set<std::string> keywords;
    for (size_t i = 0; i < PlmSQLKeywords.size(); ++i) {
        // Entries must stay in token order without gaps, since an entry's index plus
        // FirstKeywordToken has to be its token.
        EXPECT_EQ(PlmSQLKeywords[i].Token, static_cast<int>(i) + FirstKeywordToken);
        EXPECT_EQ(TokenSpelling(PlmSQLKeywords[i].Token), PlmSQLKeywords[i].Text);
        keywords.insert(std::string(PlmSQLKeywords[i].Text));
    }
    // The set drops duplicates, so equal sizes mean that no spelling occurs twice.
    EXPECT_EQ(keywords.size(), PlmSQLKeywords.size());
    // Both spellings are pinned as they stand. The scanner matches the table's text, so altering
    // one there changes which word scripts must use.
    EXPECT_EQ(TokenSpelling(tokSPERATE), "SPERATE");
    EXPECT_EQ(TokenSpelling(tokREMMBER), "REMMBER");
    EXPECT_EQ(TokenSpelling(tokNoSymbol), "");
    EXPECT_EQ(TokenSpelling(tokIdent), "");

    int alphabetic = 0;
    for (const auto& k : PlmSQLKeywords) {
        const std::string text(k.Text);
        // Entries that don't start with a letter are tested only as they are: "(" followed by "X"
        // would be two tokens, not a longer name.
        if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
            EXPECT_EQ(TokensOf(text), (std::vector<int>{k.Token, tokEOF})) << text;
            continue;
        }
        ++alphabetic;
        std::string lower = text;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& spelling : {text, lower, MixedCase(text)})
            EXPECT_EQ(TokensOf(spelling), (std::vector<int>{k.Token, tokEOF})) << spelling;
        // Letters, digits, "_" and "." all continue a name, so a keyword counts only as the whole
        // word: "TABLE.A" is one identifier.
        for (const std::string& longer : {text + "X", text + "_", text + "9", text + ".A"})
            EXPECT_EQ(TokensOf(longer), (std::vector<int>{tokIdent, tokEOF})) << longer;
        for (size_t n = 1; n < text.size(); ++n) {
            const std::string prefix = text.substr(0, n);
            // A prefix may itself be a keyword, and would then rightly give its own token.
            if (keywords.count(prefix)) continue;
            EXPECT_EQ(TokensOf(prefix), (std::vector<int>{tokIdent, tokEOF})) << prefix;
        }
    }
    // 109 entries start with a letter; adding or removing such a keyword means changing this
    // count.
    EXPECT_EQ(alphabetic, 118 - 9);
}

// One line per token: number, line, column and the text (GBK shown as UTF-8).
std::string TokenListing(const char* const* lines, size_t count) {
    std::string source;
    // The last line gets a CR LF too, so the end of the text is listed at column 2 of the line
    // after it.
    for (size_t i = 0; i < count; ++i) source += std::string(lines[i]) + "\r\n";
    std::string listing;
    for (const auto& t : ScanAll(source))
        listing += std::to_string(t.Token) + " " + std::to_string(t.Line) + " " + std::to_string(t.Column) + " " +
                   test::Cp936ToUtf8(t.Text) + "\n";
    return listing;
}

// Oracle: the token listing of the cache's two scripts (lines joined by CR LF), read by hand.
TEST(PlmSQLScanner, CacheScriptsAgainstTheirListing) {
    const std::string listing = "# studies\n" +
                                TokenListing(GbkStudiesCacheScript, std::size(GbkStudiesCacheScript)) +
                                "# images\n" + TokenListing(GbkImagesCacheScript, std::size(GbkImagesCacheScript));
    // The leading line feed ties the match to the token number, as 123 may also be a line or
    // column. The "#" headings ensure that even the first token of each script has a line feed
    // before it.
    EXPECT_EQ(listing.find("\n123 "), std::string::npos);
    EXPECT_EQ(listing.find("(invalid)"), std::string::npos);
    const std::string expected = test::ReadText(test::SourcePath("tests/tables/cache_scripts_tokens.txt"));
    if (listing != expected) test::WriteText("cache_scripts_tokens.actual.txt", listing);
    EXPECT_EQ(listing, expected) << "listing written to cache_scripts_tokens.actual.txt";
}

// Hostile sources: the scan ends, within one token per byte, without a fault.
TEST(PlmSQLScanner, HostileSourcesEnd) {
    // The fixed seed gives the same sources in each run, so a failure can be repeated.
    std::mt19937 random(51);
    std::vector<std::string> sources;
    for (int i = 0; i < 50; ++i) {
        std::string bytes(1 + random() % 4000, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 256);
        sources.push_back(bytes);
        // NUL and Ctrl-Z (26) end the text, and as 2 of 256 values they turn up after about 128
        // random bytes. The second copy has blanks instead, so that the scan gets through the
        // whole source.
        for (char& b : bytes)
            if (b == 0 || b == 26) b = ' ';
        sources.push_back(bytes);
    }
    sources.push_back(std::string(4096, '\0'));
    // The quotes pair up into 2500 empty strings.
    sources.push_back(std::string(5000, '\''));
    sources.push_back("(" + std::string(5000, '*'));
    // Each "(" is a token, so with tokEOF there are 100001, one more than ScanAll's default limit
    // lets through.
    sources.push_back(std::string(100000, '('));
    sources.push_back("x \"" + std::string(100000, 'a'));
    for (const auto& source : sources) {
        // One token per byte and tokEOF make at most size + 1. The limit lies one above that, so a
        // scan that never ends is stopped and then fails the next check instead of hanging.
        const auto tokens = ScanAll(source, source.size() + 2);
        ASSERT_EQ(tokens.back().Token, tokEOF);
        for (const auto& t : tokens) ASSERT_LE(t.Text.size(), 255u);
    }
}

// 16 MB of "(*" is one comment 8 million levels deep, open at the end: no recursion, one token.
TEST(PlmSQLScanner, SixteenMegabytesOfCommentOpenings) {
    std::string source;
    source.reserve(16 << 20);
    while (source.size() < (16u << 20)) source += "(*";
    TPlmSQLScanner scanner;
    scanner.Reset(source);
    // The source is 16,777,216 bytes, one block of 16384 below the limit of 1025 blocks.
    EXPECT_FALSE(scanner.SourceTooLong());
    EXPECT_EQ(scanner.NextToken(), tokEOF);
    // The end token must start at the very end, which shows that the scan read all the openings
    // and didn't give up early. Asking again gives tokEOF again.
    EXPECT_EQ(scanner.Current().Start, static_cast<int64_t>(source.size()));
    EXPECT_EQ(scanner.NextToken(), tokEOF);
}

// A source past 1025 blocks of 16384 bytes is held whole, and said to be too long.
TEST(PlmSQLScanner, ALongerSourceIsNotCut) {
    // Exactly MaxSourceLength bytes still pass; only a longer source is reported.
    std::string source(TPlmSQLScanner::MaxSourceLength, ' ');
    TPlmSQLScanner scanner;
    scanner.Reset(source);
    EXPECT_FALSE(scanner.SourceTooLong());
    // The word lies wholly past the limit, so finding it proves that nothing was cut off. The same
    // scanner is reused, so Reset must also work out the flag anew.
    source += "TABLE";
    scanner.Reset(source);
    EXPECT_TRUE(scanner.SourceTooLong());
    EXPECT_EQ(scanner.NextToken(), tokTABLE);
    // No token comes before the first one after a Reset, so the previous text is empty.
    EXPECT_EQ(scanner.PreviousText(), "");
    EXPECT_EQ(scanner.TokenText(scanner.Current().Start, scanner.Current().Length), "TABLE");
}

} // namespace
} // namespace vistrel
