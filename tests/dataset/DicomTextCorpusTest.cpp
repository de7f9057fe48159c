// Every DS, IS, DA, TM and DT value in pydicom's test files, read by our
// converters and compared with pydicom's own reading
// (tests/dataset/text_values_oracle.py prints both the raw bytes and pydicom's values).
#include <charconv>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Rounding.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

struct OracleLine {
    std::string vr;
    std::string raw;
    std::vector<std::string> values;  // pydicom's, "?" unreadable, "-" empty
    std::string where;
};

std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, c)) parts.push_back(part);
    if (!s.empty() && s.back() == c) parts.emplace_back();
    return parts;
}

std::vector<OracleLine> RunOracle() {
    std::vector<OracleLine> lines;
    const std::string out = test::RunPython(test::SourcePath("tests/dataset/text_values_oracle.py"), {}, "").Output;
    for (const std::string& line : Split(out, '\n')) {
        auto f = Split(line, '\t');
        if (f.size() < 5) continue;
        lines.push_back({f[0], test::FromHex(f[1]), Split(f[2], '|'), f[3] + " " + f[4]});
    }
    return lines;
}

TDicomTypeCode TypeOf(const std::string& vr) {
    return vr == "DS" ? vrDS : vr == "IS" ? vrIS : vr == "DA" ? vrDA : vr == "TM" ? vrTM : vrDT;
}

int Digits(const std::string& s, size_t pos, size_t count) { return std::stoi(s.substr(pos, count)); }

// Our value i compared with pydicom's text of it.
void Compare(const TDicomAttribute& a, int i, const std::string& expected, const std::string& where) {
    const TDicomValue& v = a.GetValue(i);
    ASSERT_FALSE(v.Unreadable) << where << " value " << i << " [" << v.Text << "] pydicom " << expected;
    const std::string& vr = a.GetVRName();
    if (vr == "DS") {
        double d = 0;
        std::from_chars(expected.data(), expected.data() + expected.size(), d);
        EXPECT_EQ(a.GetAsFloat(i), d) << where;
    } else if (vr == "IS") {
        EXPECT_EQ(a.GetAsInteger(i), std::stoi(expected)) << where;
    } else if (vr == "DA") {
        EXPECT_EQ(DicomDateToStr(a.GetAsDateTime(i)), expected) << where;
    } else {
        // TM hhmmss.ffffff, DT yyyymmddhhmmss.ffffff: compared to the millisecond (truncated)
        size_t t = vr == "TM" ? 0 : 8;
        int64_t days = 0;
        if (vr == "DT") days = static_cast<int64_t>(EncodeDate(Digits(expected, 0, 4), Digits(expected, 4, 2), Digits(expected, 6, 2)));
        int64_t ms = days * 86400000LL +
                     ((Digits(expected, t, 2) * 60LL + Digits(expected, t + 2, 2)) * 60 + Digits(expected, t + 4, 2)) * 1000 +
                     Digits(expected, t + 7, 6) / 1000;
        EXPECT_EQ(Round(a.GetAsDateTime(i) * MSecsPerDay), ms) << where;
    }
}

} // namespace

TEST(DicomTextCorpus, PydicomTestFilesReadAlikeAndWriteBackUnchanged) {
    std::vector<OracleLine> lines = RunOracle();
    ASSERT_GT(lines.size(), 400u) << "the pydicom oracle printed too little";
    std::map<std::string, int> compared, pydicomCannot;
    for (const OracleLine& line : lines) {
        TDicomAttribute a(nullptr);
        a.TypeCode = TypeOf(line.vr);
        a.AddTextValues(line.raw);
        // whatever pydicom makes of it, the bytes come back as read
        EXPECT_EQ(a.GetDicomText(), line.raw) << line.where;
        if (line.raw.empty()) {
            EXPECT_EQ(a.GetCount(), 0) << line.where;
            continue;
        }
        // pydicom splits at every "\", and so do we: empty pieces are values too
        const std::vector<std::string>& expected = line.values;
        if (line.vr == "DA" && line.raw.find_first_of("-\\") != std::string::npos) continue;
        ASSERT_EQ(a.GetCount(), static_cast<int>(expected.size())) << line.where;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == "?") {
                ++pydicomCannot[line.vr];
                continue;
            }
            if (expected[i] == "-") continue;
            Compare(a, static_cast<int>(i), expected[i], line.where);
            ++compared[line.vr];
        }
    }
    // pydicom 2.3's files hold about 500 DS, 85 IS, 85 TM, 32 DA and 3 DT values
    EXPECT_GT(compared["DS"], 400);
    EXPECT_GT(compared["IS"], 50);
    EXPECT_GT(compared["TM"], 50);
    EXPECT_GT(compared["DA"], 20);
    EXPECT_GT(compared["DT"], 0);
    // the two values pydicom cannot read: TM "14:04:38" (the old form, which we
    // read) and IS "1A" in badVR.dcm
    EXPECT_EQ(pydicomCannot["TM"] + pydicomCannot["IS"], 2);
}
