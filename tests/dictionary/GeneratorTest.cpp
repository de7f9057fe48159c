/*
 * Runs make_dictionary.py as a separate process and judges it by exit code, output and written
 * files. One test compares a fresh run with the checked-in tables, the other takes a line out of
 * the overrides and expects a refusal. Both need the pydicom and DCMTK dictionaries and are
 * skipped without them.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/dictionary/Oracle.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
using test::ReadText;

namespace {

const std::string Tools = test::SourcePath("tools/dictionary");

// extra goes into the command line unquoted so that it can hold several arguments; callers quote
// paths themselves. Joining stderr to stdout brings error messages into Output.
test::CommandResult Generate(const std::string& output, const std::string& extra = "") {
    return test::RunCommand(test::PythonCommand() + " " + Tools + "/make_dictionary.py --output " +
                            test::Quote(output) + " " + extra + " 2>&1");
}

} // namespace

TEST(Generator, RerunReproducesTheCheckedInTable) {
    if (!test::FileExists(test::PydicomDict) || !test::FileExists(test::DcmtkDict))
        GTEST_SKIP() << "pydicom or DCMTK dictionary not available";
    test::TempFolder dir;
    const std::string out = dir / "DictionaryTable.inc";
    const auto result = Generate(out);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both complete tables.
    EXPECT_TRUE(ReadText(out) == ReadText(test::SourcePath("dicom/dictionary/DictionaryTable.inc")))
        << "rerun tools/dictionary/make_dictionary.py and check in the result";
    EXPECT_TRUE(ReadText(dir / "DictionarySupplement.inc") ==
                ReadText(test::SourcePath("dicom/dictionary/DictionarySupplement.inc")))
        << "rerun tools/dictionary/make_dictionary.py and check in the result";
}

TEST(Generator, StopsOnARepresentationDifferenceNotListed) {
    if (!test::FileExists(test::PydicomDict) || !test::FileExists(test::DcmtkDict))
        GTEST_SKIP() << "pydicom or DCMTK dictionary not available";
    test::TempFolder dir;
    std::string overrides = ReadText(Tools + "/overrides.txt");
    const std::string line = "vr 0028,3006 US US_or_OW\n";
    const auto at = overrides.find(line);
    // Must stop here when the line is absent, since erase with npos throws.
    ASSERT_NE(at, std::string::npos);
    overrides.erase(at, line.size());
    test::WriteText(dir / "overrides.txt", overrides);
    const auto result = Generate(dir / "out.inc", "--overrides " + test::Quote(dir / "overrides.txt"));
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Output.find("(0028,3006) LUTData: representation US"), std::string::npos) << result.Output;
    // A refused run must leave no table behind.
    EXPECT_FALSE(test::FileExists(dir / "out.inc"));
}
