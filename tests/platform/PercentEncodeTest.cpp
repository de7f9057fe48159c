#include "platform/runtime/PercentEncode.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Oracle: Python's quote(raw, safe='') (RFC 3986 unreserved bytes kept, upper-case hex)
// and unquote_to_bytes, which must give every text back.
TEST(PercentEncode, MatchesPythonsQuoteAndComesBack) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += char(b);
    std::string big;  // 1 MB of every byte in turn
    while (big.size() < (1u << 20)) big += everyByte;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"bytes 0-255", everyByte},
        {"study UID", "1.2.840.113619.2.55.3.604688119.971.1245254390.543"},
        {"content type", "application/dicom"},
        {"transfer syntax", "1.2.840.10008.1.2.4.50"},
        {"reserved", "&#%+ =?/:@!$'()*,;[]"},
        {"GBK", "\xCA\xFD\xBE\xDD\xB1\xED"},  // 数据表
        {"unreserved", "AZaz09-._~"},
        {"empty", ""},
        {"1 MB", big},
    };
    test::TempFolder dir;
    std::vector<std::string> args;
    for (size_t i = 0; i < std::size(cases); ++i) {
        args.push_back(dir / ("raw" + std::to_string(i)));
        args.push_back(dir / ("enc" + std::to_string(i)));
        test::WriteText(args[args.size() - 2], cases[i].text);
        test::WriteText(args.back(), PercentEncode(cases[i].text));
    }
    const auto result = test::RunPython(test::SourcePath("tests/platform/percent_oracle.py"), args);
    ASSERT_EQ(result.ExitCode, 0);
    std::istringstream lines(result.Output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "1 1");
    }
}

// Written out: the values of a WADO address stay as they are, the rest is encoded.
TEST(PercentEncode, WadoValuesStayOtherBytesAreEncoded) {
    EXPECT_EQ(PercentEncode("1.2.826.0.1.3680043.8.1055.1"), "1.2.826.0.1.3680043.8.1055.1");
    EXPECT_EQ(PercentEncode("application/dicom"), "application%2Fdicom");
    EXPECT_EQ(PercentEncode("a&b#c%d+e"), "a%26b%23c%25d%2Be");
    EXPECT_EQ(PercentEncode("\xCA\xFD"), "%CA%FD");
    EXPECT_EQ(PercentEncode(std::string("\0\x7F\xFF", 3)), "%00%7F%FF");
}

} // namespace
} // namespace vistrel
