// UIDs the library makes and checks: GenerateDicomUID and IsValidUI.
#include <gtest/gtest.h>

#include <string>

#include "dicom/dataset/DCM_Dataset.h"

namespace vistrel {
namespace {

// The limit is 64 characters: a run of 64 digits and "1." plus 62 digits both pass, while 65
// digits fail. Strings that hold a NUL are built with an explicit length, because a plain literal
// would end at the NUL. One trailing NUL or space passes as padding, but a NUL alone or in the
// middle does not.
TEST(IsValidUI, DigitRunsSeparatedBySingleDots) {
    const struct {
        std::string uid;
        bool valid;
    } cases[] = {
        {"1.2.840.10008.1.2.5.1", true},
        {"1.2.840.113619.4.2", true},
        {"1.2.3.4.5.6.7.8.9.10.11", true},
        {"1.826.20050307.12345", true},
        {"12345", true},
        {"0", true},
        {std::string("1.2.840.10008.1.2\0", 18), true},  // padding of an odd length
        {"1.2 ", true},
        {std::string(64, '1'), true},
        {"1." + std::string(62, '2'), true},
        {"", false},
        {std::string("\0", 1), false},
        {"1..2", false},
        {".1", false},
        {"1.", false},
        {"1.2/../3", false},
        {"1.2'3", false},
        {"1.2.a", false},
        {" 1.2", false},
        {"1 .2", false},
        {std::string("1\0.2", 4), false},
        {std::string(65, '1'), false},
        {std::string(100000, '1'), false},
    };
    for (const auto& c : cases) {
        // Cuts the 100000-digit case to 80 characters so that a failure message stays readable.
        SCOPED_TRACE(c.uid.substr(0, 80));
        EXPECT_EQ(IsValidUI(c.uid), c.valid);
    }
}

TEST(IsValidUI, GeneratedUidsAreValid) {
    for (int i = 0; i < 100; ++i) {
        const std::string uid = GenerateDicomUID();
        EXPECT_TRUE(IsValidUI(uid)) << uid;
    }
}

} // namespace
} // namespace vistrel
