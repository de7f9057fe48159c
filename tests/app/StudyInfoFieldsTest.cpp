// The study-information texts: the thirteen attributes of the first data set against
// pydicom's values of the same attributes in their display forms
// (display_forms_oracle.py), and the edge cases of the list.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/core/StudyInfoFields.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// Checks the texts built for the study-information fields, from sample files and from a data set
// made in memory, and then the table that describes those fields. The tests fill a TDicomDatasets,
// hand it to StudyInfoTexts and compare the result by position. That position is the shared key:
// text i belongs to entry i of StudyInfoFields, so moving an entry in the table moves the expected
// texts as well. Tags are handled as one 32-bit number, with the group in the high half and the
// element in the low half.
class StudyInfoFieldsTest : public ::testing::Test {
protected:
    TViewerSettings settings;
    test::TempFolder dir;

    // Splits each packed tag into its two halves: 0x00081070 becomes group 0x0008 and element
    // 0x1070. The data set takes over the attributes through the move.
    static std::unique_ptr<TDicomDataset> DatasetWith(std::initializer_list<std::pair<uint32_t, std::string>> values) {
        auto attributes = std::make_unique<TDicomAttributes>();
        for (const auto& [tag, text] : values) attributes->SetString(uint16_t(tag >> 16), uint16_t(tag), text);
        return TDicomDataset::CreateWithAttributes(std::move(attributes));
    }
};

// Oracle: pydicom's values of the thirteen attributes, dates dd/mm/yyyy and times hh:nn:ss.
TEST_F(StudyInfoFieldsTest, TextsArePydicomsValues) {
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"}) {
        SCOPED_TRACE(name);
        const std::string file = test::PydicomTestFiles() + name;
        TDicomDatasets datasets;
        datasets.AddFromFile(file);
        datasets.AddFromFile(test::PydicomTestFiles() + "rtplan.dcm");  // only the first data set counts
        const auto texts = StudyInfoTexts(datasets);
        ASSERT_TRUE(texts.has_value());
        std::set<uint32_t> tags;
        // The set feeds the tag map, while this vector keeps the table's order, so that oracle[i]
        // lines up with texts[i].
        std::vector<uint32_t> order;
        for (const TStudyInfoField& f : StudyInfoFields) {
            tags.insert(uint32_t(f.Group) << 16 | f.Element);
            order.push_back(uint32_t(f.Group) << 16 | f.Element);
        }
        const std::string map = dir / "vr.map";
        WriteVRMap(map, tags);
        const auto oracle = RunDisplayOracle(map, file, order);
        // Has to stop the test on a mismatch, because the loop below uses the oracle's size to
        // index both the texts and the field table.
        ASSERT_EQ(oracle.size(), size_t(StudyInfoFieldCount));
        for (size_t i = 0; i < oracle.size(); ++i)
            EXPECT_EQ((*texts)[i], oracle[i].Text) << StudyInfoFields[i].EditName;
    }
}

// The same files, read by a person: the display forms and the missing Patient's Age.
TEST_F(StudyInfoFieldsTest, DisplayFormsAndAbsentAttributes) {
    TDicomDatasets ct, mr;
    ct.AddFromFile(test::PydicomTestFiles() + "CT_small.dcm");
    mr.AddFromFile(test::PydicomTestFiles() + "MR_small.dcm");
    const auto c = StudyInfoTexts(ct).value();
    const auto m = StudyInfoTexts(mr).value();
    EXPECT_EQ(c[0], "CompressedSamples^CT1");
    EXPECT_EQ(c[2], "000Y");
    EXPECT_EQ(c[4], "19/01/2004");
    EXPECT_EQ(c[5], "07:27:30");
    EXPECT_EQ(c[6], "e+1");  // Study Description stays a text
    EXPECT_EQ(m[2], "");     // MR_small has no Patient's Age
    EXPECT_EQ(m[4], "26/08/2004");
    EXPECT_EQ(m[5], "18:50:59");
    EXPECT_EQ(m[12], "----");
}

// An empty list gives no value at all, which differs from a data set lacking an attribute: there
// the texts exist and the missing one is "".
TEST_F(StudyInfoFieldsTest, EmptyListFillsNothingAndFileTextsStayAsWritten) {
    TDicomDatasets empty;
    EXPECT_FALSE(StudyInfoTexts(empty).has_value());

    TDicomDatasets datasets;
    // The lone byte E3 and the backslash, which separates values in DICOM, must come back
    // unchanged: no conversion, no splitting, no escaping of the markup characters. The hex escape
    // ends by itself before "o", which is not a hex digit.
    datasets.Add(DatasetWith({{0x00100010, "<b>&Silva^Jo\xE3o"}, {0x00081070, "A\\B"}}));
    const auto texts = StudyInfoTexts(datasets).value();
    EXPECT_EQ(texts[0], "<b>&Silva^Jo\xE3o");
    EXPECT_EQ(texts[12], "A\\B");
    EXPECT_EQ(texts[2], "");
}

// The field table: group, label and edit of each attribute.
TEST_F(StudyInfoFieldsTest, FieldTable) {
    struct Row {
        const char* group;
        const char* label;
        const char* edit;
        uint32_t tag;
    };
    // Row order is part of the check. Some literals are split in two because a hex escape swallows
    // every hex digit that follows: without the split, the "e" of "es" and the "d" of "dico" would
    // be read as part of the escape.
    const Row expected[] = {
        {" Paciente ", "Nome:", "Edit1", 0x00100010},
        {" Paciente ", "Data de nascimento:", "Edit2", 0x00100030},
        {" Paciente ", "Idade:", "Edit3", 0x00101010},
        {" Paciente ", "Sexo:", "Edit4", 0x00100040},
        {" Estudo ", "Data:", "Edit5", 0x00080020},
        {" Estudo ", "Hora:", "Edit6", 0x00080030},
        {" Estudo ", "Descri\xC3\xA7\xC3\xA3o:", "Edit7", 0x00081030},
        {" Estudo ", "Contraste:", "Edit8", 0x00180010},
        {" Estudo ", "Equipamento:", "Edit9", 0x00081090},
        {" Estudo ", "Descri\xC3\xA7\xC3\xA3o do diagn\xC3\xB3stico:", "Edit10", 0x00081080},
        {" Informa\xC3\xA7\xC3\xB5" "es ", "M\xC3\xA9" "dico Solicitante:", "Edit13", 0x00080090},
        {" Informa\xC3\xA7\xC3\xB5" "es ", "M\xC3\xA9" "dico Executante:", "Edit15", 0x00081050},
        {" Informa\xC3\xA7\xC3\xB5" "es ", "Operador:", "Edit16", 0x00081070},
    };
    // The loop runs to the size of the field table, so a field added there needs its row in
    // expected at the same position.
    for (size_t i = 0; i < StudyInfoFields.size(); ++i) {
        const TStudyInfoField& f = StudyInfoFields[i];
        EXPECT_STREQ(f.GroupCaption, expected[i].group) << i;
        EXPECT_STREQ(f.Label, expected[i].label) << i;
        EXPECT_STREQ(f.EditName, expected[i].edit) << i;
        EXPECT_EQ(uint32_t(f.Group) << 16 | f.Element, expected[i].tag) << i;
    }
}

} // namespace
