// The DICOM dump's table: its rows against pydicom's reading of the same files, turned
// into the display texts by display_forms_oracle.py; the field sizes; bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/DicomDumpTable.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

class DicomDumpTableTest : public ::testing::Test {
protected:
    TViewerSettings settings;
    test::TempFolder dir;

    // Every row of the table equals the oracle's row of the same file, in order.
    void ExpectRowsMatchOracle(const std::string& file) {
        TDicomDatasets datasets;
        TDicomAttributes& attributes = *datasets.AddFromFile(file)->Attributes;
        TDicomDumpTable table;
        FillDicomDumpTable(table, attributes);
        const std::string map = dir / "vr.map";
        WriteVRMap(map, TagsOf(attributes));
        const auto oracle = RunDisplayOracle(map, file);
        ASSERT_FALSE(oracle.empty()) << "oracle gave nothing for " << file;
        ASSERT_EQ(table.RecordCount(), int(oracle.size()));
        for (int i = 0; i < table.RecordCount(); ++i) {
            const TOracleText& want = oracle[size_t(i)];
            const TDDictEntry& entry = DicomDictionary().FindTag(want.Group, want.Element);
            SCOPED_TRACE("row " + std::to_string(i) + " (" + IntToHex(want.Group, 4) + "," +
                         IntToHex(want.Element, 4) + ")");
            ASSERT_NE(want.VR, "?");
            EXPECT_EQ(table.Field(i, dfGrupo), IntToHex(want.Group, 4));
            EXPECT_EQ(table.Field(i, dfElemento), IntToHex(want.Element, 4));
            EXPECT_EQ(table.Field(i, dfVR), want.VR);
            EXPECT_EQ(table.Field(i, dfVM), entry.VM.substr(0, 10));
            EXPECT_EQ(table.Field(i, dfDescricao), entry.Name.substr(0, 40));
            EXPECT_EQ(table.Field(i, dfValor), want.Text.substr(0, 40));
        }
    }
};

// Oracle: pydicom's top-level elements of CT_small in tag order, their values in the
// display forms (dd/mm/yyyy, hh:nn:ss, DS with 6 decimals, "OB/OW Data <n>Byte").
TEST_F(DicomDumpTableTest, CTSmallRowsArePydicomsElements) {
    ExpectRowsMatchOracle(test::PydicomTestFiles() + "CT_small.dcm");
    TDicomDatasets datasets;
    TDicomDumpTable table;
    FillDicomDumpTable(table, *datasets.AddFromFile(test::PydicomTestFiles() + "CT_small.dcm")->Attributes);
    // Spot checks a reader can follow: hex in upper case, a date, a time and a sequence.
    auto row = [&](const char* group, const char* element) {
        for (const auto& r : table.Rows)
            if (r[dfGrupo] == group && r[dfElemento] == element) return r;
        return TDicomDumpRow{};
    };
    EXPECT_EQ(row("0008", "0020")[dfValor], "19/01/2004");
    EXPECT_EQ(row("0008", "0030")[dfValor], "07:27:30");
    EXPECT_EQ(row("0008", "0020")[dfDescricao], DicomDictionary().FindTag(0x0008, 0x0020).Name);
    EXPECT_EQ(row("0010", "1002")[dfValor], "Sequence Data\\Sequence Data");
    EXPECT_EQ(row("7FE0", "0010")[dfValor], "Pixel Data 32768Byte");
    EXPECT_EQ(row("0043", "102A")[dfValor], "OB/OW Data 40Byte");
}

// Oracle: a pydicom-made data set of 40,000 elements (past a 16-bit row index).
TEST_F(DicomDumpTableTest, FortyThousandElementsAreAllListed) {
    const std::string file = dir / "many.dcm";
    const std::string make =
        test::PythonCommand() + " " + OracleScript() + " --make-many " + test::Quote(file) + " 40000";
    ASSERT_EQ(test::RunCommand(make).ExitCode, 0);
    ExpectRowsMatchOracle(file);
}

// Each field keeps at most its size: Grupo 4, Elemento 4, VR 10, VM 10, Descricao 40, Valor 40.
TEST_F(DicomDumpTableTest, FieldsAreCutToTheirSizes) {
    TDicomDumpTable table;
    const std::string longText(100, 'x');
    table.Append({longText, longText, longText, longText, longText, longText});
    table.Append({"12", "", "UL", "1", "Name", "v"});
    ASSERT_EQ(table.RecordCount(), 2);
    const int sizes[] = {4, 4, 10, 10, 40, 40};
    for (int field = 0; field < DicomDumpFieldCount; ++field)
        EXPECT_EQ(table.Field(0, field), std::string(size_t(sizes[field]), 'x')) << DicomDumpFields[size_t(field)].Name;
    EXPECT_EQ(table.Rows[1], (TDicomDumpRow{"12", "", "UL", "1", "Name", "v"}));
    EXPECT_EQ(table.Field(2, 0), "");
    EXPECT_EQ(table.Field(0, 6), "");
}

// Bad input: 64 KB values, an unknown tag, a group length, and a list without attributes.
TEST_F(DicomDumpTableTest, LargeValuesUnknownTagsAndEmptyLists) {
    TDicomAttributes attributes;
    attributes.SetString(0x0020, 0x4000, std::string(65536, 'L'));  // Image Comments (LT)
    attributes.FindOrAdd(0x4001, 0x1001)->AddValue(std::make_unique<TOBStream>());
    attributes.Find(0x4001, 0x1001)->GetStream(0)->SetSize(65536);
    attributes.SetInteger(0x0011, 0x0000, 12);
    TDicomDumpTable table;
    FillDicomDumpTable(table, attributes);
    ASSERT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.Rows[0],
              (TDicomDumpRow{"0011", "0000", "UL", GroupLengthDictEntry().VM, "Group Length Item", "12"}));
    EXPECT_EQ(table.Rows[1][dfValor], std::string(40, 'L'));
    EXPECT_EQ(table.Rows[1][dfVR], "LT");
    EXPECT_EQ(table.Rows[2],
              (TDicomDumpRow{"4001", "1001", "UNKNOWN", UnknownDictEntry().VM, "Unknow Item", "OB/OW Data 65536Byte"}));

    TDicomAttributes empty;
    FillDicomDumpTable(table, empty);
    EXPECT_EQ(table.RecordCount(), 0);
}

} // namespace
