/*
 * Checks the GBK byte constants against two outside codecs. The short texts are decoded to UTF-8
 * by iconv and compared with the literals in this source. The two cache scripts are compared byte
 * for byte with lines that a Python script prints in hex: the studies script, a "--" line, then
 * the images script.
 */
#include "dicom/tables/GbkTexts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tables/GbkTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using test::Cp936ToUtf8;

// Without a CP936 decoder each case fails rather than being skipped, since "(no iconv)" equals
// none of the texts.
TEST(GbkTexts, EachTextIsTheGbkOfItsChineseText) {
    const struct {
        const char* gbk;
        const char* utf8;
    } cases[] = {
        {GbkTableGroupName, "数据表"},
        {GbkTaskGroupName, "任务"},
        {GbkDefaultPlugin, "普通"},
        {GbkMasterKeyGroup, "主表主健"},
        {GbkViewGroupClose, "}(*VIEW组："},
        {GbkTaskGroupClose, "}(*任务组："},
        {GbkTaskClose, "}(*任务"},
        {GbkImageIndexTable, "图像索引"},
        {GbkImageGoneText, "调入图像失败,图像已被转换、备份或删除==图像号:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Cp936ToUtf8(c.gbk), c.utf8);
    }
    // the image index's name as its bytes are written out
    EXPECT_EQ(std::string(GbkImageIndexTable), "\xCD\xBC\xCF\xF1\xCB\xF7\xD2\xFD");
}

// Oracle: Python's GBK encoding of the scripts' lines as written.
TEST(GbkTexts, CacheScriptsAreThePythonGbkOfTheirLines) {
    const auto result = test::RunPython(test::SourcePath("tests/tables/gbk_scripts_oracle.py"));
    ASSERT_EQ(result.ExitCode, 0);
    // into points at the list being filled; the "--" line turns it from studies to images.
    std::vector<std::string> studies, images, *into = &studies;
    std::istringstream lines(result.Output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "--")
            into = &images;
        else
            into->push_back(test::FromHex(line));
    }
    // Equal sizes must hold before the loops, which index the constants by the oracle's line
    // count.
    ASSERT_EQ(studies.size(), std::size(GbkStudiesCacheScript));
    ASSERT_EQ(images.size(), std::size(GbkImagesCacheScript));
    for (size_t i = 0; i < studies.size(); ++i) EXPECT_EQ(GbkStudiesCacheScript[i], studies[i]) << "studies line " << i + 1;
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(GbkImagesCacheScript[i], images[i]) << "images line " << i + 1;
}

} // namespace
} // namespace vistrel
