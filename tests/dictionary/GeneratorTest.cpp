#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/dictionary/Oracle.h"

using namespace vistrel;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct TempDir {
    TempDir() {
        std::string pattern = "/tmp/vistrel-dictionary-gen-" + std::to_string(getpid()) + "-XXXXXX";
        Path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        if (!Path.empty()) test::RunCommand("rm -rf '" + Path + "'");
    }
    std::string Path;
};

const std::string Tools = std::string(VISTREL_SOURCE_DIR) + "/tools/dictionary";

test::CommandResult Generate(const std::string& output, const std::string& extra = "") {
    return test::RunCommand(std::string(VISTREL_PYTHON) + " " + Tools + "/make_dictionary.py --output '" +
                            output + "' " + extra + " 2>&1");
}

} // namespace

TEST(Generator, RerunReproducesTheCheckedInTable) {
    if (!test::FileExists(test::PydicomDict) || !test::FileExists(test::DcmtkDict))
        GTEST_SKIP() << "pydicom or DCMTK dictionary not available";
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string out = dir.Path + "/DictionaryTable.inc";
    const auto result = Generate(out);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(ReadFile(out) == ReadFile(std::string(VISTREL_SOURCE_DIR) + "/dicom/dictionary/DictionaryTable.inc"))
        << "rerun tools/dictionary/make_dictionary.py and check in the result";
}

TEST(Generator, StopsOnARepresentationDifferenceNotListed) {
    if (!test::FileExists(test::PydicomDict) || !test::FileExists(test::DcmtkDict))
        GTEST_SKIP() << "pydicom or DCMTK dictionary not available";
    TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    std::string overrides = ReadFile(Tools + "/overrides.txt");
    const std::string line = "vr 0028,3006 US US_or_OW\n";
    const auto at = overrides.find(line);
    ASSERT_NE(at, std::string::npos);
    overrides.erase(at, line.size());
    std::ofstream(dir.Path + "/overrides.txt", std::ios::binary) << overrides;
    const auto result = Generate(dir.Path + "/out.inc", "--overrides '" + dir.Path + "/overrides.txt'");
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Output.find("(0028,3006) LUTData: representation US"), std::string::npos) << result.Output;
    EXPECT_FALSE(test::FileExists(dir.Path + "/out.inc"));
}
