// The remote table opened from data files, from a skeleton of its own script and from a
// source data set: structure and display set-up from the definition, states, sort order,
// and the failures of opening.
#include <gtest/gtest.h>

#include <cstdio>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

const std::vector<std::string> Script = {
    "TABLEGROUP CLINIC{",
    "  TABLE PAC(PACFILE){",
    "    PLUGIN IS p DATABASE IS PACS",
    "    STATE FIELD STATUS{",
    "      Closed = 2 WRITEONLY ( NAME ) DISABLE ( Print,Mail ) COLOR clRed FOR ALL ORDER BY ID",
    "      Open = 1 READONLY ALL COLOR clGreen FOR ALL",
    "      Draft = 3 READONLY ( NAME ) COLOR clBlue FOR ALL",
    "      Locked = 4 WRITEONLY ALL COLOR clBlue FOR ALL",
    "    }",
    "    PROFILE FIELD ROLE( doctor < VALUE = 1 > , nurse < VALUE = 2 > )",
    "    USERGROUP{} REPORT{}",
    "    GROUP MAIN{",
    "      ID INTEGER NOT NULL PROMPT1 \"Ident\" WIDTHINGRID 10 ,",
    "      NAME CHAR(20) PROMPT \"Paciente\" ON PROFILE doctor PROMPT1 \"Nome\" PICTUREMASK \"!aaa\" WIDTHINGRID 0 ,",
    "      GROUP SUB{ NOTE CHAR(8) DESCENDING }",
    "    }",
    "    PRIMARY KEY(ID)",
    "  }",
    "}",
};

std::string ScriptText() {
    std::string text;
    for (const std::string& l : Script) text += l + "\r\n";
    return text;
}

// An answer with the script and the rows of a table of ID, NAME, NOTE, STATUS, ROLE.
std::unique_ptr<TDicomAttributes> Answer(const std::vector<std::vector<std::string>>& rows) {
    auto table = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 20}, {"NOTE", ftString, 8},
                            {"STATUS", ftInteger}, {"ROLE", ftInteger}},
                           rows);
    auto answer = std::make_unique<TDicomAttributes>();
    SetInteger(*answer, apptag::DBOperationResult, 1);
    SetString(*answer, apptag::TaskDefine, ScriptText());
    AddTable(*answer, *table, 0, nullptr, AddTableAllRows);
    return answer;
}

std::vector<std::string> Column(TPlmDBTable& t, const std::string& name) {
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(name).AsString());
    return values;
}

std::vector<std::string> FieldNames(TPlmDBTable& t) {
    std::vector<std::string> names;
    for (int i = 0; i < t.FieldCount(); ++i) names.push_back(t.Fields(i).FieldName());
    return names;
}

std::string OpenError(TPlmDBTable& t) {
    try {
        t.Open();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(PlmDBTable, DefaultsOfANewTable) {
    TPlmDBTable t;
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.TableLoadMode(), plmLoadFromNetwork);
    EXPECT_EQ(t.FetchCount(), -1);
    EXPECT_EQ(t.FetchStart(), 0);
    EXPECT_TRUE(t.ObjectTaskSQL().empty());
    EXPECT_EQ(t.ObjectName() + t.SQL() + t.WhereSQL() + t.Database() + t.PHPScript() + t.DataFileDirectory(), "");
    EXPECT_FALSE(t.EnableVersioning());
    EXPECT_TRUE(t.AutoReposition());
    EXPECT_EQ(t.SortOptions(), mtcoIgnoreLocale);
    EXPECT_EQ(t.Definition(), nullptr);
    EXPECT_EQ(static_cast<int>(plmLoadFromWadoPost), 4);
}

// No data file yet: an open, empty table with one field per defined field, nested
// groups included, named as the definition names them.
TEST(PlmDBTable, FileModeWithoutFileOpensTheScriptsFields) {
    TempFolder dir;
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromFile);
    t.SetDataFileDirectory(dir.Path());
    t.SetObjectTaskSQL(Script);
    t.Open();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.ObjectName(), "PAC");
    EXPECT_EQ(t.DataFileName(), dir.Path() + "/PACFILE.DDB");
    EXPECT_EQ(t.PhysicalTableName(), "PACFILE");
    EXPECT_EQ(FieldNames(t), (std::vector<std::string>{"ID", "NAME", "NOTE"}));
    EXPECT_EQ(t.FieldByName("ID").DataType(), ftInteger);
    EXPECT_EQ(t.FieldByName("NAME").Size(), 20);
    ASSERT_NE(t.Definition(), nullptr);
    EXPECT_TRUE(t.EnableVersioning());
    EXPECT_TRUE(t.InTransaction());
}

// A data file written by the table writer opens with its rows and the display set-up of
// its definition; the file survives a close and opens again with the same rows.
TEST(PlmDBTable, FileModeReadsTheDataFile) {
    TempFolder dir;
    auto rows = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 20}, {"NOTE", ftString, 8}},
                          {{"2", "Bia", "b"}, {"1", "Ana", "a"}, {"3", "Cid", "c"}});
    WriteDataFile(DataFileName(dir.Path(), "PACFILE"), *rows, ScriptText());
    // dcmdump agrees on what was written
    const std::string dump = DcmDump(DataFileName(dir.Path(), "PACFILE"));
    ASSERT_NE(dump.find("[Cid]"), std::string::npos) << dump;

    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromFile);
    t.SetDataFileDirectory(dir.Path() + "/");
    t.SetObjectTaskSQL(Script);
    t.Open();
    // sorted by the definition's sort field (NOTE); the order is ascending
    EXPECT_EQ(Column(t, "NAME"), (std::vector<std::string>{"Ana", "Bia", "Cid"}));
    const TQzmField& id = t.FieldByName("ID");
    const TQzmField& name = t.FieldByName("NAME");
    EXPECT_TRUE(id.Visible());
    EXPECT_EQ(id.DisplayWidth(), 13);
    EXPECT_TRUE(id.Required());
    EXPECT_EQ(id.DisplayLabel(), "Ident");
    EXPECT_FALSE(name.Visible());
    EXPECT_FALSE(name.Required());
    EXPECT_EQ(name.EditMask(), "!aaa");
    EXPECT_EQ(name.DisplayLabel(), "Nome");
    EXPECT_EQ(t.ChangedRowCount(), 0);
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 3);
}

// A data file made by DCMTK from a dump, as another program would write it.
TEST(PlmDBTable, FileModeReadsAFileMadeByDump2dcm) {
    TempFolder dir;
    WriteText(dir / "t.dump",
              "(2809,0016) UT [TABLEGROUP G{ TABLE T(TF){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ NAME CHAR(8) PROMPT1 \"Nome\" } PRIMARY KEY(NAME)} }]\n"
              "(2809,1004) IS [1]\n"
              "(2813,0100) SQ (Sequence with explicit length #=1)\n"
              "  (fffe,e000) na (Item with explicit length #=3)\n"
              "    (2813,0101) PN [NAME]\n"
              "    (2813,0102) UI [1]\n"
              "    (2813,0103) UI [8]\n"
              "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
              "(2813,0110) SQ (Sequence with explicit length #=1)\n"
              "  (fffe,e000) na (Item with explicit length #=1)\n"
              "    (2813,0111) SQ (Sequence with explicit length #=1)\n"
              "      (fffe,e000) na (Item with explicit length #=2)\n"
              "        (2813,0101) PN [NAME]\n"
              "        (2813,0123) UT [Ana]\n"
              "      (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "    (fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
              "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n");
    ASSERT_NE(Dump2Dcm(dir / "t.dump", dir / "TF.DDB").rfind("dump2dcm failed", 0), 0u);
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromFile);
    t.SetDataFileDirectory(dir.Path());
    t.SetObjectTaskSQL({"TABLEGROUP G{ TABLE T(TF){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ NAME CHAR(8) PROMPT1 \"Nome\" } PRIMARY KEY(NAME)} }"});
    t.Open();
    EXPECT_EQ(Column(t, "NAME"), (std::vector<std::string>{"Ana"}));
    EXPECT_EQ(t.FieldByName("NAME").DisplayLabel(), "Nome");
}

// The state's field list marks fields read-only (tag 1) for the user interface, its
// function list goes to OnDataStateChange, its order field sorts descending.
TEST(PlmDBTable, StatesShapeTagsFunctionsSortAndModify) {
    struct Case {
        std::string State;
        std::vector<int> Tags;  // ID NAME NOTE STATUS ROLE
        bool CanModify;
        std::string Calls;
        std::vector<std::string> Ids;
    };
    const std::vector<Case> cases = {
        {"Closed", {1, 0, 1, 1, 1}, true, "1:Print\r\nMail", {"3", "2", "1"}},
        {"Open", {1, 1, 1, 1, 1}, false, "", {"1", "2", "3"}},
        {"Draft", {0, 1, 0, 0, 0}, true, "", {"1", "2", "3"}},
        {"Locked", {1, 1, 1, 1, 1}, false, "", {"1", "2", "3"}},
        {"Unknown", {0, 0, 0, 0, 0}, true, "", {"1", "2", "3"}},
    };
    auto answer = Answer({{"2", "Bia", "b", "1", "1"}, {"1", "Ana", "a", "1", "1"}, {"3", "Cid", "c", "1", "1"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.State);
        TPlmDBTable t;
        std::string calls;
        t.OnDataStateChange = [&](TPlmDBTable& table, bool disable, const std::string& functions) {
            EXPECT_EQ(&table, &t);
            calls += (disable ? "1:" : "0:") + functions;
        };
        t.SetTableLoadMode(plmLoadFromSourceData);
        t.SetSourceData(answer.get());
        t.SetObjectName("PAC");
        t.SetStateName(c.State);
        t.Open();
        std::vector<int> tags;
        for (int i = 0; i < t.FieldCount(); ++i) tags.push_back(t.Fields(i).Tag());
        EXPECT_EQ(tags, c.Tags);
        EXPECT_EQ(t.CanModify(), c.CanModify);
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(Column(t, "ID"), c.Ids);
        // fields the definition does not know: the profile and state fields are hidden
        EXPECT_FALSE(t.FieldByName("STATUS").Visible());
        EXPECT_FALSE(t.FieldByName("ROLE").Visible());
    }
}

// Labels come from the PROMPT of the current profile, else Prompt1; the first allowed
// profile and state are taken when none is set.
TEST(PlmDBTable, ProfilePromptAndFirstAllowedNames) {
    auto answer = Answer({{"1", "Ana", "a", "2", "1"}});
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromSourceData);
    t.SetSourceData(answer.get());
    t.SetObjectName("PAC");
    t.SetAllowedProfiles({"doctor", "nurse"});
    t.SetAllowedStates({"Open"});
    t.Open();
    EXPECT_EQ(t.ProfileName(), "doctor");
    EXPECT_EQ(t.StateName(), "Open");
    EXPECT_EQ(t.FieldByName("NAME").DisplayLabel(), "Paciente");
    EXPECT_FALSE(t.CanModify());
    t.SetProfileName("nurse");  // reopens: the allowed state stays
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.FieldByName("NAME").DisplayLabel(), "Nome");
    t.SetStateName("Draft");
    EXPECT_TRUE(t.CanModify());
    EXPECT_EQ(t.FieldByName("NAME").Tag(), 1);
}

// Each failure of opening, its text, and no rows of an earlier answer afterwards.
TEST(PlmDBTable, OpeningFailures) {
    TempFolder dir;
    auto good = Answer({{"1", "Ana", "a", "1", "1"}});
    TDicomAttributes failed;
    SetInteger(failed, apptag::DBOperationResult, 0);
    SetString(failed, apptag::OperationMessage, "table missing");
    auto twice = std::make_unique<TDicomAttributes>();
    SetInteger(*twice, apptag::DBOperationResult, 1);
    AddFieldDescriptor(*twice, {"A", 1, "4", std::nullopt, false});
    AddFieldDescriptor(*twice, {"a", 2, "", std::nullopt, false});
    struct Case {
        std::string Name;
        std::function<void(TPlmDBTable&)> Set;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"source data gone", [](TPlmDBTable& t) { t.SetSourceData(nullptr); }, "Não consegui carregar os dados"},
        {"failed answer", [&](TPlmDBTable& t) { t.SetSourceData(&failed); }, "Fail to open a Query:table missing"},
        {"names twice", [&](TPlmDBTable& t) { t.SetObjectName("X"); t.SetSourceData(twice.get()); },
         "The field \"a\" is defined twice"},
        {"no object name", [](TPlmDBTable& t) { t.SetObjectName(""); }, "ObjectName not assign a value"},
        {"file without file and script",
         [&](TPlmDBTable& t) {
             t.SetObjectName("");
             t.SetTableLoadMode(plmLoadFromFile);
             t.SetObjectTaskSQL({});
         },
         "Empty Source"},  // the parser's text
        {"script with errors",
         [&](TPlmDBTable& t) {
             t.SetTableLoadMode(plmLoadFromFile);
             t.SetObjectTaskSQL({"TABLEGROUP G{ TABLE T(F){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ A CHAR NOT NULL } PRIMARY KEY(A)} }"});
         },
         "\"(\" expected"},
        {"network without connection", [](TPlmDBTable& t) { t.SetTableLoadMode(plmLoadFromNetwork); },
         "PACDatabase not setted (DicomClient)"},
        {"wado without handler", [](TPlmDBTable& t) { t.SetTableLoadMode(plmLoadFromWado); },
         "You must set http get event"},
        {"unknown mode", [](TPlmDBTable& t) { t.SetTableLoadMode(static_cast<TPlmDBTableLoadMode>(9)); },
         "Unknown table load mode 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlmDBTable t;
        t.SetTableLoadMode(plmLoadFromSourceData);
        t.SetDataFileDirectory(dir.Path());
        t.SetSourceData(good.get());
        t.SetObjectName("PAC");
        t.Open();
        ASSERT_EQ(t.RecordCount(), 1);
        t.Close();
        c.Set(t);
        const std::string error = OpenError(t);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(t.RecordCount(), 0);
    }
}

// A data file that went, with no script left to stand for it, loads nothing: the rows
// read before do not come back.
TEST(PlmDBTable, FileModeWithNeitherFileNorScriptLoadsNothing) {
    TempFolder dir;
    auto rows = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 20}, {"NOTE", ftString, 8}}, {{"1", "Ana", "a"}});
    WriteDataFile(DataFileName(dir.Path(), "PACFILE"), *rows, ScriptText());
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromFile);
    t.SetDataFileDirectory(dir.Path());
    t.SetObjectTaskSQL(Script);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 1);
    t.Close();
    ASSERT_EQ(std::remove(t.DataFileName().c_str()), 0);
    t.SetObjectTaskSQL({});
    EXPECT_EQ(OpenError(t), "Não consegui carregar os dados");
    EXPECT_EQ(t.RecordCount(), 0);
    // with the script back, the skeleton opens empty
    t.SetObjectTaskSQL(Script);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.FieldCount(), 3);
}

// A result of 0 with no message loads like a success.
TEST(PlmDBTable, ResultZeroWithoutMessageLoads) {
    auto answer = Answer({{"1", "Ana", "a", "1", "1"}});
    SetInteger(*answer, apptag::DBOperationResult, 0);
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromSourceData);
    t.SetSourceData(answer.get());
    t.SetObjectName("PAC");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
}

// A new object name forgets definition and fields; SQL clears the fields.
TEST(PlmDBTable, SettersForgetTheStructure) {
    auto answer = Answer({{"1", "Ana", "a", "1", "1"}});
    TPlmDBTable t;
    t.SetTableLoadMode(plmLoadFromSourceData);
    t.SetSourceData(answer.get());
    t.SetObjectName("PAC");
    t.Open();
    ASSERT_NE(t.Definition(), nullptr);
    t.SetObjectName("PAC");
    EXPECT_TRUE(t.Active());
    t.SetObjectName("OTHER");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Definition(), nullptr);
    EXPECT_EQ(t.FieldDefs().Count(), 0);
    t.Open();
    EXPECT_EQ(t.Definition(), nullptr);  // the script names no OTHER
    EXPECT_EQ(t.FieldCount(), 5);
    t.SetSQL("select 1");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.FieldDefs().Count(), 0);
    t.SetWhereSQL("A=1");
    t.SetPHPScript("x.php");
    EXPECT_EQ(t.WhereSQL() + t.PHPScript(), "A=1x.php");
}

TEST(PlmDBTable, ParseDefinitionRaisesTheParsersOutput) {
    TPlmDBTable t;
    t.SetObjectName("T");
    EXPECT_THROW(t.ParseDefinition("TABLEGROUP G{ TABLE T(F){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ A CHAR NOT NULL } PRIMARY KEY(A)} }"), Exception);
    EXPECT_EQ(t.Definition(), nullptr);
    t.ParseDefinition("TABLEGROUP G{ TABLE T(F){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ A CHAR(2) } PRIMARY KEY(A)} }");
    ASSERT_NE(t.Definition(), nullptr);
    EXPECT_EQ(t.Definition()->FileName, "F");
}

} // namespace
} // namespace vistrel
