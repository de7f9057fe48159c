/*
 * Tests a parser that turns table definition scripts into a model of tables, tasks and views. Most
 * cases go through ParseInto, which fills a model owned by the caller and returns the error count
 * and error text. The model is then checked directly, or flattened by TDumper into a map from path
 * to text, so that it can be compared entry by entry with a hand-made list or with another model.
 * Written turns a model back into script for the round trip. In the error tests, Table, Marked and
 * Block derive both the script and the exact report from one marked string.
 */
#include "dicom/tables/PlmSQLParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "dicom/tables/GbkTexts.h"
#include "platform/runtime/Exceptions.h"
#include "tests/tables/GbkTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using TModelDump = std::map<std::string, std::string>;

// Puts CR LF after each line, the last one too, so the joined script ends in a line break. A count
// of 0 gives an empty text.
std::string JoinedLines(const char* const* lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += std::string(lines[i]) + "\r\n";
    return text;
}

// "图像单", the study list's table
constexpr char StudyListTable[] = "\xCD\xBC\xCF\xF1\xB5\xA5";

// std::size takes the count from the array's own type, so lines can be added to a script without
// touching a number here. It would not compile if the script became a plain pointer.
const std::string StudiesScript = JoinedLines(GbkStudiesCacheScript, std::size(GbkStudiesCacheScript));
const std::string ImagesScript = JoinedLines(GbkImagesCacheScript, std::size(GbkImagesCacheScript));

// A function and not a constant like the two scripts above: the file is read when a test asks for
// it, not while the program is still setting up its globals.
std::string EveryRuleScript() { return test::ReadText(test::SourcePath("tests/tables/sql_every_rule.txt")); }

// Joins with "|" and no bar at the ends, so {"a", "b"} gives "a|b". An empty list and a list
// holding one empty string both give "", and the order of the items is part of the result.
std::string List(const TPlmStrings& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "|" : "") + items[i];
    return text;
}

// Lists the children in the order the node holds them at the moment of the call. Two children of
// one name appear twice, which is how a duplicate would show up in a dump.
std::string Names(TPlmCollect& node) {
    TPlmStrings names;
    for (TPlmCollect* child : node.ChildList()) names.push_back(child->Name);
    return List(names);
}

// An owner is reported by name and not by address, so that dumps of two separate models can be
// equal. A node without an owner gives "(none)".
std::string OwnerName(const TPlmCollect& node) { return node.Owner.get() ? node.Owner->Name : "(none)"; }

// Every field of the model under a path: "T:table.Field", "T:table/group/FIELD.Field", ...
// Line numbers are left out (a written definition has its own).
class TDumper {
public:
    // Keyed by path, so a second value put under the same path replaces the first. Siblings of one
    // name would therefore share their entries; the joined names that are put beside them still
    // show both.
    TModelDump Dump;

    void Put(const std::string& path, const std::string& value) { Dump[path] = value; }
    // Takes the flags as well as the numbers: a bool converts to int64_t, so true is stored as "1"
    // and false as "0", the form the expected lists use.
    void Put(const std::string& path, int64_t value) { Dump[path] = std::to_string(value); }

    // The part shared by reports, queries, analyzes, programs and detail relations: the profiles
    // of the entry and the node that owns it.
    void Relate(const std::string& path, TPlmProfileListRelate& relate) {
        Put(path + ".Profiles", List(relate.Profiles));
        Put(path + ".Owner", OwnerName(relate));
    }

    // Handles groups and fields alike, since both are TPlmFieldGroup and IsField tells them apart.
    // It calls itself for each child with "/" and the child's name added, so the field NAME in
    // group Main of Patients ends up under "T:Patients/Main/NAME". A field added to the type needs
    // a line here, or the round trip cannot notice that it was lost.
    void Group(const std::string& path, TPlmFieldGroup& g) {
        Put(path + ".IsField", g.IsField);
        Put(path + ".IsDetail", g.IsDetail);
        Put(path + ".DetailName", g.DetailName);
        Put(path + ".SizeText", g.SizeText);
        // The cast gives the raw number of the enumerator, and the expected lists hold those
        // numbers. Reordering the field types would change them.
        Put(path + ".DataType", static_cast<int>(g.DataType));
        Put(path + ".DefaultText", g.DefaultText);
        Put(path + ".Prompt", g.Prompt);
        // The five prompts share one entry. Empty ones keep their place between the bars, so a
        // value that moved from one prompt to the next would still be seen.
        Put(path + ".Prompts1-5", List({g.Prompt1, g.Prompt2, g.Prompt3, g.Prompt4, g.Prompt5}));
        Put(path + ".Hint", g.Hint);
        Put(path + ".ControlName", g.ControlName);
        Put(path + ".Values", List(g.Values));
        Put(path + ".PictureMask", g.PictureMask);
        Put(path + ".Nullable", g.Nullable);
        Put(path + ".ByName", g.ByName);
        Put(path + ".SortOrder", g.SortOrder);
        Put(path + ".MinText", g.MinText);
        Put(path + ".MaxText", g.MaxText);
        Put(path + ".CanQuery", g.CanQuery);
        Put(path + ".TreeField", g.TreeField);
        Put(path + ".AutoRemember", g.AutoRemember);
        Put(path + ".WidthInGrid", g.WidthInGrid);
        Put(path + ".WidthInDialog", g.WidthInDialog);
        Put(path + ".WidthInMaster", g.WidthInMaster);
        Put(path + ".ReadOnly", g.ReadOnly);
        Put(path + ".LookupTable", g.LookupTable);
        Put(path + ".LookupField", g.LookupField);
        Put(path + ".LookupWhere", g.LookupWhere);
        Put(path + ".LookupDisplay", g.LookupDisplay);
        Put(path + ".LookupKey", g.LookupKey);
        // A linked table is written by name and not followed. Following it could lead back to a
        // table that is already being dumped, and the table has entries of its own under "T:".
        Put(path + ".LinkedTable", g.LinkedTable ? g.LinkedTable->Name : "(none)");
        Put(path + ".DetailRelation", g.DetailRelation ? g.DetailRelation->Name : "(none)");
        Put(path + ".ColorNames", List(g.ColorNames));
        Put(path + ".ColorValues", List(g.ColorValues));
        Put(path + ".Owner", OwnerName(g));
        TPlmStrings texts;
        // One text reads Kind:Profile=Value, for example "HINT:doctor=h-doc". The texts keep the
        // order they have in the list, so a change of order counts as a difference.
        for (const auto& t : g.ProfileTexts) texts.push_back(t.Kind + ":" + t.Profile + "=" + t.Value);
        Put(path + ".ProfileTexts", List(texts));
        Put(path + ".children", Names(g));
        // A cast to a reference throws std::bad_cast when the node is of another type, so a
        // foreign node among the children fails the test instead of being passed over.
        for (TPlmCollect* child : g.ChildList()) Group(path + "/" + child->Name, dynamic_cast<TPlmFieldGroup&>(*child));
    }

    // Writes the table's own values, then each of its collections: first the joined names, which
    // pin order and number, then one entry per member. The fields come last, through Group.
    void Table(TPlmTable& t) {
        const std::string p = "T:" + t.Name;
        Put(p + ".Kind", t.Kind);
        Put(p + ".MultiDatabase", t.MultiDatabase);
        Put(p + ".ReadOnlyAfter", t.ReadOnlyAfter);
        Put(p + ".UserField", t.UserField);
        Put(p + ".GroupName", t.GroupName);
        Put(p + ".FileName", t.FileName);
        Put(p + ".Plugin", t.Plugin);
        Put(p + ".AutoCreate", t.AutoCreate);
        Put(p + ".NeedLock", t.NeedLock);
        Put(p + ".Database", t.Database);
        Put(p + ".OwnerName", t.OwnerName);
        Put(p + ".PrimaryKey", List(t.PrimaryKey));
        Put(p + ".TriggerText", t.TriggerText);
        Put(p + ".Fetch", t.Fetch);
        Put(p + ".AnalyzeFields", List(t.AnalyzeFields));
        Put(p + ".ProfileField", t.ProfileField);
        Put(p + ".Owner", OwnerName(t));
        Put(p + ".DefaultsText", t.DefaultsText());
        Put(p + ".SortFieldsText", t.SortFieldsText());
        Put(p + ".States", t.States ? t.States->Name : "(none)");
        // States is tested because a table may have none, and the dump then says "(none)". The
        // collections below are used without a test, so each table must have them, even if they
        // are empty.
        if (t.States)
            for (TPlmCollect* node : t.States->ChildList()) {
                auto& s = dynamic_cast<TPlmState&>(*node);
                const std::string q = p + ".State:" + s.Name;
                Put(q + ".Value", s.Value);
                Put(q + ".Color", s.Color);
                Put(q + ".FieldsReadOnly", s.FieldsReadOnly);
                Put(q + ".FunctionsDisabled", s.FunctionsDisabled);
                Put(q + ".Fields", List(s.Fields));
                Put(q + ".Functions", List(s.Functions));
                Put(q + ".ForKind", s.ForKind);
                Put(q + ".ForField", s.ForField);
                Put(q + ".OrderField", s.OrderField);
                Put(q + ".ClassText", s.ClassText);
            }
        Put(p + ".Profiles", Names(*t.Profiles));
        for (TPlmCollect* node : t.Profiles->ChildList())
            Put(p + ".Profile:" + node->Name, dynamic_cast<TPlmProfile&>(*node).Value);
        // Two levels: a user group, and below it the items it may use, each with its list of
        // states. The list stands in brackets, so an item without states reads "()", as for
        // "T:Patients.User:admins:ALL".
        Put(p + ".UserGroups", Names(*t.UserGroups));
        for (TPlmCollect* user : t.UserGroups->ChildList())
            for (TPlmCollect* item : user->ChildList())
                Put(p + ".User:" + user->Name + ":" + item->Name,
                    "(" + List(dynamic_cast<TPlmTableUserProfileState&>(*item).States) + ")");
        Put(p + ".Reports", Names(*t.Reports));
        for (TPlmCollect* node : t.Reports->ChildList())
            Relate(p + ".Report:" + node->Name, dynamic_cast<TPlmProfileListRelate&>(*node));
        Put(p + ".Queries", Names(*t.Queries));
        for (TPlmCollect* node : t.Queries->ChildList()) {
            auto& q = dynamic_cast<TPlmQuery&>(*node);
            Relate(p + ".Query:" + q.Name, q);
            Put(p + ".Query:" + q.Name + ".Fields", List(q.Fields));
        }
        Put(p + ".Analyzes", Names(*t.Analyzes));
        for (TPlmCollect* node : t.Analyzes->ChildList()) {
            auto& a = dynamic_cast<TPlmAnalyze&>(*node);
            const std::string q = p + ".Analyze:" + a.Name;
            Relate(q, a);
            // The kind number and the field name go into one entry: a row of kind 0 over dept
            // reads "0 dept". Row, column and aggregate follow the same form.
            Put(q + ".Row", std::to_string(a.RowKind) + " " + a.RowField);
            Put(q + ".Col", std::to_string(a.ColKind) + " " + a.ColField);
            Put(q + ".Aggregate", std::to_string(a.AggregateKind) + " " + a.AggregateField);
            Put(q + ".RangeFields", List(a.RangeFields));
        }
        Put(p + ".Programs", Names(*t.Programs));
        for (TPlmCollect* node : t.Programs->ChildList()) {
            auto& g = dynamic_cast<TPlmProgram&>(*node);
            const std::string q = p + ".Program:" + g.Name;
            Relate(q, g);
            // Key text, hint and image number in one entry, as in "F5|Open viewer|3". A program
            // without an image number reads 0 at the end, as Printer does in the expected list.
            Put(q + ".Texts", g.KeyText + "|" + g.HintText + "|" + std::to_string(g.ImageIndex));
        }
        Put(p + ".DetailRelations", Names(*t.DetailRelations));
        for (TPlmCollect* node : t.DetailRelations->ChildList()) {
            auto& d = dynamic_cast<TPlmDetailTable&>(*node);
            Relate(p + ".Detail:" + d.Name, d);
            Put(p + ".Detail:" + d.Name + ".KeyPairs", List(d.KeyPairs));
        }
        Put(p + ".children", Names(t));
        for (TPlmCollect* child : t.ChildList()) Group(p + "/" + child->Name, dynamic_cast<TPlmFieldGroup&>(*child));
    }

    // The entry point of the dump. The three sorting calls must come before the names are put, or
    // "Tables", "Tasks" and "Views" would depend on the order of filling. Groups and fields inside
    // a table are not sorted here: their order is the order of the declaration and is meant to be
    // compared.
    void Model(TPlmSQLData& data) {
        // A find sorts each group: the order no longer depends on how the model was filled.
        data.Tables->Find("");
        data.Tasks->Find("");
        data.Views->Find("");
        Put("UserGroups", List(data.UserGroups));
        Put("Tables", Names(*data.Tables));
        for (TPlmCollect* node : data.Tables->ChildList()) Table(dynamic_cast<TPlmTable&>(*node));
        Put("Tasks", Names(*data.Tasks));
        for (TPlmCollect* node : data.Tasks->ChildList()) {
            auto& k = dynamic_cast<TPlmTask&>(*node);
            const std::string p = "K:" + k.Name;
            Put(p + ".GroupName", k.GroupName);
            Put(p + ".Plugin", k.Plugin);
            Put(p + ".Dataset", k.Dataset);
            // The children of a task are its master relations, and each stores its key pairs as
            // one list, for example "id=pid|name=pname" for Visits_d.
            for (TPlmCollect* child : k.ChildList())
                Put(p + ".Master:" + child->Name, List(dynamic_cast<TPlmDetailTable&>(*child).KeyPairs));
        }
        Put("Views", Names(*data.Views));
        for (TPlmCollect* node : data.Views->ChildList()) {
            auto& v = dynamic_cast<TPlmView&>(*node);
            const std::string p = "V:" + v.Name;
            Put(p + ".GroupName", v.GroupName);
            Put(p + ".Plugin", v.Plugin);
            Put(p + ".Database", v.Database);
            Put(p + ".Fetch", v.Fetch);
            // Names and expressions are two parallel lists, joined on the two sides of " / ". The
            // columns total and avg over cnt and mean give "total|avg / cnt|mean", so a name
            // without its expression shows as lists of different length.
            Put(p + ".Columns", List(v.ColumnNames) + " / " + List(v.ColumnExprs));
            Put(p + ".FromText", v.FromText);
            Put(p + ".WhereText", v.WhereText);
        }
    }
};

// Takes the model by plain reference because Model sorts its collections on the way. The map is
// returned by value and does not refer to the model afterwards.
TModelDump DumpOf(TPlmSQLData& data) {
    TDumper dumper;
    dumper.Model(data);
    return dumper.Dump;
}

// The outcome of one parse, copied out of the parser so that it can be used after the parser is
// gone. A count of 0 does not mean an empty output: an empty source gives 0 errors and the text
// "Empty Source".
struct TParsed {
    int Errors = 0;
    std::string Output;
};

// Makes a new parser for each call, so nothing carries over between cases but the model itself,
// which the caller owns and can look into afterwards. The source is a view: its text has to live
// until Parse returns, which also holds for a temporary string built in the call.
TParsed ParseInto(TPlmSQLData& data, std::string_view source) {
    TPlmSQLParser parser;
    // Has to come before Parse, which throws when no model is set (see
    // ModelMissingAndParserState).
    parser.SetSQLData(&data);
    parser.SetSource(source);
    parser.Parse();
    return {parser.ErrorCount(), parser.ErrorOutput()};
}

// The three calls share one text: tables, then tasks, then views. The result is a complete script
// that ParseInto can read, and RoundTrip depends on that.
std::string Written(TPlmSQLData& data) {
    std::string text;
    data.Tables->WriteDefinition("", text);
    data.Tasks->WriteDefinition("", text);
    data.Views->WriteDefinition("", text);
    return text;
}

// Oracle: the two cache scripts as the local study cache's index tables define them; the
// Chinese prompts checked through iconv's CP936 decoder.
TEST(PlmSQLParser, CacheScripts) {
    // The listed fields are looked up by name, so neither their order nor a further field in the
    // table is checked. Each expected text has six parts, with "-" for a type without a size:
    // "Date - 1 检查日期 -1 -1" is a nullable Date with no size text and with -1 for both widths.
    const struct {
        std::string script;
        const char* table;
        const char* fileName;
        int fetch;
        const char* sortFields;
        const char* primaryKey;
        std::vector<std::pair<const char*, const char*>> fields;  // name, "type size nullable prompt grid dialog"
    } cases[] = {
        {StudiesScript, StudyListTable, "STUDIES", 3000, "LOADDATE", "STUDYUID",
         {{"STUDYUID", "String 80 0 图像号 0 0"},
          {"P_ENAME", "String 32 1 姓名 10 10"},
          {"P_SEX", "String 4 1 性别 -1 -1"},
          {"P_PID", "String 80 1 检查号 8 8"},
          {"STUDYID", "String 20 1 检查号 4 4"},
          {"STUDIES_IMAGE_TYPE", "String 4 1 图像类型 -1 -1"},
          {"STUDIESDATE", "Date - 1 检查日期 -1 -1"},
          {"LOADDATE", "DateTime - 1 调用日期 -1 -1"}}},
        {ImagesScript, GbkImageIndexTable, "IMAGES", 0, "STUDYUID,SERIESUID,IMGNO", "INSTANCEUID",
         {{"STUDYUID", "String 80 0 STUDYUID -1 -1"},
          {"IMGNO", "Integer - 0 IMGNO -1 -1"},
          {"IMAGETYPE", "String 4 1 modility -1 -1"},
          {"LAST_UPDATE_TIME", "DateTime - 1 最近修改时间 -1 -1"},
          {"TOBESAVE", "Integer - 1 保存 -1 -1"}}},
    };
    for (const auto& c : cases) {
        // A new model for each script, so that the tables and user groups of the first cannot
        // satisfy checks on the second.
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, c.script);
        EXPECT_EQ(parsed.Errors, 0) << parsed.Output;
        EXPECT_EQ(parsed.Output, "");
        TPlmTable* table = data.Tables->FindTable(c.table);
        // An ASSERT leaves the whole test, so the cases after this one are skipped as well. It is
        // needed here because the lines below use the pointer.
        ASSERT_NE(table, nullptr) << c.fileName;
        EXPECT_EQ(table->FileName, c.fileName);
        EXPECT_EQ(table->Fetch, c.fetch);
        EXPECT_TRUE(table->AutoCreate);
        // The kind tells how a table came into the model: 2 for one declared in a table group, 1
        // for the table of a DETAIL, and 0 for one defined inline in a LOOKUP. The expected list
        // of EveryRuleAndItem has one of each: Patients, Visits_d and Wards.
        EXPECT_EQ(table->Kind, 2);
        // The model keeps the bytes of the script, which are CP936. They are decoded to UTF-8
        // before they are compared with the literals of this source file.
        EXPECT_EQ(test::Cp936ToUtf8(table->GroupName), "内部");
        EXPECT_EQ(test::Cp936ToUtf8(table->Plugin), "普通");
        EXPECT_EQ(table->Database, "PACS");
        EXPECT_EQ(List(table->PrimaryKey), c.primaryKey);
        EXPECT_EQ(table->SortFieldsText(), c.sortFields);
        EXPECT_EQ(table->DefaultsText(), "");
        EXPECT_EQ(test::Cp936ToUtf8(List(data.UserGroups)), "开发组");
        for (const auto& [name, expected] : c.fields) {
            TPlmFieldGroup* field = table->FieldByName(name);
            ASSERT_NE(field, nullptr) << name;
            // Builds the six parts in the order of the expected texts. STUDYUID gives "String 80 0
            // 图像号 0 0": type, size, nullable, prompt, then the widths in grid and dialog.
            const std::string got = std::string(FieldTypeName(field->DataType)) + " " +
                                    (field->SizeText.empty() ? "-" : field->SizeText) + " " +
                                    std::to_string(field->Nullable) + " " + test::Cp936ToUtf8(field->Prompt) + " " +
                                    std::to_string(field->WidthInGrid) + " " + std::to_string(field->WidthInDialog);
            EXPECT_EQ(got, expected) << name;
        }
    }
}

// Oracle: the values worked out by hand from tests/tables/sql_every_rule.txt.
TEST(PlmSQLParser, EveryRuleAndItem) {
    // One script that uses the grammar widely is parsed once, and the model is then compared path
    // by path with values worked out by hand.
    TPlmSQLData data;
    const TParsed parsed = ParseInto(data, EveryRuleScript());
    // Stops here on any parse error: the model would be incomplete, and the long list below would
    // only repeat that in many failures.
    ASSERT_EQ(parsed.Errors, 0) << parsed.Output;
    const TModelDump dump = DumpOf(data);
    // Paths are those built by TDumper; a path that is not listed is not checked. Some values pin
    // how names are stored. Field names are in upper case, but the byte 0xFF in MIXEDCASE_\xff
    // stays as it is. Table names keep their case, as Visits_d does. File names are in upper case
    // for Patients and Wards, while the one given in a DETAIL stays "visits".
    const std::pair<const char*, const char*> expected[] = {
        {"Tables", "Keys|Patients|Visits_d|Wards"},
        {"UserGroups", "admins|staff"},
        {"T:Patients.Kind", "2"},
        {"T:Patients.GroupName", "Clinic"},
        {"T:Patients.FileName", "PATIENTS"},
        {"T:Patients.Plugin", "Plain"},
        {"T:Patients.AutoCreate", "1"},
        {"T:Patients.MultiDatabase", "1"},
        {"T:Patients.NeedLock", "1"},
        {"T:Patients.OwnerName", "dbo"},
        {"T:Patients.Database", "PACS"},
        {"T:Patients.Fetch", "500"},
        {"T:Patients.UserField", "OPERATOR"},
        // states: READONLY/WRITEONLY lists and ALL, DEFAULT dropped, DISABLE/ENABLE, FOR, ORDER BY, CLASS BY
        {"T:Patients.States", "STATUS"},
        {"T:Patients.State:New.Value", "1"},
        {"T:Patients.State:New.FieldsReadOnly", "1"},
        {"T:Patients.State:New.Fields", "NAME|BIRTH"},
        {"T:Patients.State:New.FunctionsDisabled", "1"},
        {"T:Patients.State:New.Functions", "Print|Export"},
        {"T:Patients.State:New.Color", "clRed"},
        {"T:Patients.State:New.ForKind", "0"},
        {"T:Patients.State:New.ForField", "OPERATOR"},
        {"T:Patients.State:New.OrderField", "name"},
        {"T:Patients.State:New.ClassText", "open"},
        {"T:Patients.State:Done.Value", "2"},
        {"T:Patients.State:Done.FieldsReadOnly", "0"},
        {"T:Patients.State:Done.Fields", "ALL"},
        {"T:Patients.State:Done.FunctionsDisabled", "0"},
        {"T:Patients.State:Done.Functions", "ALL"},
        {"T:Patients.State:Done.ForKind", "1"},
        {"T:Patients.State:Gone.Value", "1"},  // 99999999999 does not convert
        {"T:Patients.State:Gone.ForKind", "2"},
        {"T:Patients.State:Gone.Fields", ""},
        // profiles with and without <VALUE=n>
        {"T:Patients.ProfileField", "DEPT"},
        {"T:Patients.Profiles", "clerk|doctor|nurse"},
        {"T:Patients.Profile:doctor", "4"},
        {"T:Patients.Profile:nurse", "1"},
        {"T:Patients.Profile:clerk", "1"},
        // user groups: items with states kept when ALL or a state of the table
        {"T:Patients.UserGroups", "admins|staff"},
        {"T:Patients.User:admins:ALL", "()"},
        {"T:Patients.User:staff:doctor", "(New)"},
        {"T:Patients.User:staff:nurse", "()"},
        {"T:Patients.User:staff:ALL", "(Done)"},
        // entries with TO lists: only declared profiles are kept
        {"T:Patients.Reports", "Daily|Weekly|Plain"},
        {"T:Patients.Report:Daily.Profiles", "doctor"},
        {"T:Patients.Report:Weekly.Profiles", ""},
        {"T:Patients.Queries", "ByWho|Everything"},
        {"T:Patients.Query:ByWho.Profiles", "doctor"},
        {"T:Patients.Query:ByWho.Fields", "name|dept"},
        {"T:Patients.AnalyzeFields", "kind=total|price=NONE"},
        {"T:Patients.Analyze:Cost.Row", "0 dept"},
        {"T:Patients.Analyze:Cost.Col", "1 kind"},
        {"T:Patients.Analyze:Cost.Aggregate", "2 price"},
        {"T:Patients.Analyze:Cost.RangeFields", "born|stamp"},
        {"T:Patients.Analyze:Counts.Row", "1 kind"},
        {"T:Patients.Analyze:Counts.Aggregate", "1 id"},
        {"T:Patients.TriggerText", "a = \"}\" ; "},
        {"T:Patients.Programs", "Viewer|Printer"},
        {"T:Patients.Program:Viewer.Profiles", "nurse"},
        {"T:Patients.Program:Viewer.Texts", "F5|Open viewer|3"},
        {"T:Patients.Program:Printer.Texts", "F6|Print|0"},
        {"T:Patients.PrimaryKey", "ID|NAME"},
        {"T:Patients.children", "Main|Visits|Links|Other"},
        {"T:Patients.SortFieldsText", "ID,NAME,MIXEDCASE_\xff"},
        {"T:Patients.DefaultsText", "NAME=anon \"x\""},
        // fields: every item, ON PROFILE texts
        {"T:Patients/Main.children", "ID|NAME|KIND|DEPT|WARD|Sub"},
        {"T:Patients/Main/ID.Nullable", "0"},
        {"T:Patients/Main/ID.SortOrder", "ASC"},
        {"T:Patients/Main/NAME.SizeText", "40"},
        {"T:Patients/Main/NAME.Hint", "the name"},
        {"T:Patients/Main/NAME.ReadOnly", "1"},
        {"T:Patients/Main/NAME.DefaultText", "anon \"x\""},
        {"T:Patients/Main/NAME.Prompt", "Name"},
        {"T:Patients/Main/NAME.Prompts1-5", "p1|p2|p3|p4|p5"},
        {"T:Patients/Main/NAME.ProfileTexts", "HINT:doctor=h-doc|DEFAULT:doctor=d-doc|PROMPT:nurse=p-nurse"},
        {"T:Patients/Main/NAME.ByName", "PNAME"},
        {"T:Patients/Main/NAME.SortOrder", "DESCENDING"},
        {"T:Patients/Main/NAME.ControlName", "Edit1"},
        {"T:Patients/Main/NAME.PictureMask", "!aaa"},
        {"T:Patients/Main/NAME.CanQuery", "1"},
        {"T:Patients/Main/NAME.AutoRemember", "1"},
        {"T:Patients/Main/NAME.TreeField", "1"},
        {"T:Patients/Main/NAME.WidthInGrid", "12"},
        {"T:Patients/Main/NAME.WidthInDialog", "14"},
        {"T:Patients/Main/NAME.WidthInMaster", "16"},
        {"T:Patients/Main/KIND.ColorValues", "1|2"},
        {"T:Patients/Main/KIND.ColorNames", "clRed|clBlue"},
        {"T:Patients/Main/KIND.Values", "one|two"},
        {"T:Patients/Main/KIND.MinText", "1"},
        {"T:Patients/Main/KIND.MaxText", "9"},
        {"T:Patients/Main/DEPT.LookupField", "CODE"},
        {"T:Patients/Main/DEPT.LookupTable", "Depts"},
        {"T:Patients/Main/DEPT.LookupWhere", "PROFILE"},
        {"T:Patients/Main/DEPT.LookupKey", "CODE"},
        {"T:Patients/Main/DEPT.LookupDisplay", "NAME"},
        {"T:Patients/Main/DEPT.LinkedTable", "(none)"},
        {"T:Patients/Main/WARD.LookupField", "WCODE"},
        {"T:Patients/Main/WARD.LookupTable", "Wards"},
        {"T:Patients/Main/WARD.LinkedTable", "Wards"},
        {"T:Patients/Main/WARD.LookupWhere", "ACTIVE=1"},
        {"T:Patients/Main/WARD.LookupKey", "WCODE"},
        {"T:Wards.Kind", "0"},
        {"T:Wards.Owner", "WARD"},
        {"T:Wards.FileName", "WARDS"},
        {"T:Wards.GroupName", "Clinic"},
        {"T:Wards.PrimaryKey", "WCODE"},
        // the type table
        {"T:Patients/Main/Sub.children", "PRICE|WEIGHT|PHOTO|NOTE|RAW|BORN|AT|STAMP|FLAG|SEQ|BIG|N|F|C|CH|I|MIXEDCASE_\xff"},
        {"T:Patients/Main/KIND.DataType", "2"},
        {"T:Patients/Main/Sub/PRICE.DataType", "7"},
        {"T:Patients/Main/Sub/WEIGHT.DataType", "6"},
        {"T:Patients/Main/Sub/WEIGHT.SizeText", "15,2"},
        {"T:Patients/Main/Sub/PHOTO.DataType", "15"},
        {"T:Patients/Main/Sub/PHOTO.SizeText", "10,2"},
        {"T:Patients/Main/Sub/NOTE.DataType", "16"},
        {"T:Patients/Main/Sub/NOTE.SizeText", ""},
        {"T:Patients/Main/Sub/RAW.DataType", "12"},
        {"T:Patients/Main/Sub/RAW.SizeText", "8"},
        {"T:Patients/Main/Sub/BORN.DataType", "9"},
        {"T:Patients/Main/Sub/AT.DataType", "10"},
        {"T:Patients/Main/Sub/STAMP.DataType", "11"},
        {"T:Patients/Main/Sub/FLAG.DataType", "5"},
        {"T:Patients/Main/Sub/SEQ.DataType", "14"},
        {"T:Patients/Main/Sub/BIG.DataType", "3"},
        {"T:Patients/Main/Sub/N.DataType", "6"},
        {"T:Patients/Main/Sub/F.SizeText", "8"},
        {"T:Patients/Main/Sub/C.DataType", "1"},
        {"T:Patients/Main/Sub/CH.SizeText", "3"},
        {"T:Patients/Main/Sub/I.DataType", "3"},
        {"T:Patients/Main/Sub/MIXEDCASE_\xff.SortOrder", "ASCENDING"},
        {"T:Patients/Main/Sub/MIXEDCASE_\xff.MinText", "0"},
        // DETAIL with KEY IS and READONLY AFTER
        {"T:Patients/Visits.IsDetail", "1"},
        {"T:Patients/Visits.DetailName", "Visits_d"},
        {"T:Patients/Visits.LinkedTable", "Visits_d"},
        {"T:Patients/Visits.DetailRelation", "Visits_d"},
        {"T:Patients.DetailRelations", "Visits_d"},
        {"T:Patients.Detail:Visits_d.Owner", "Visits_d"},
        {"T:Patients.Detail:Visits_d.Profiles", ""},  // its owner's owner is a group, not a table
        {"T:Visits_d.Kind", "1"},
        {"T:Visits_d.Owner", "Visits"},
        {"T:Visits_d.Fetch", "300"},
        {"T:Visits_d.FileName", "visits"},
        {"T:Visits_d.Database", "PACS"},
        {"T:Visits_d.Plugin", "Plain"},
        {"T:Visits_d.AutoCreate", "1"},
        {"T:Visits_d.GroupName", "Clinic"},
        {"T:Visits_d.PrimaryKey", "VISITID|PID"},
        {"T:Visits_d.ReadOnlyAfter", "5"},
        {"T:Visits_d.SortFieldsText", "VDATE"},
        // group LOOKUP, inline and by name
        {"T:Patients/Links.LookupField", "A=KA,B=KB"},
        {"T:Patients/Links.LookupTable", "Keys"},
        {"T:Patients/Links.LinkedTable", "Keys"},
        {"T:Patients/Links.LookupWhere", "KA<>''"},
        {"T:Keys.Kind", "0"},
        {"T:Keys.Owner", "Links"},
        {"T:Keys.PrimaryKey", "KA|KB"},
        {"T:Patients/Other.LookupField", "Z=ZZ"},
        {"T:Patients/Other.LookupTable", "Zeds"},
        {"T:Patients/Other.LookupWhere", "PROFILE"},
        // task and view
        {"Tasks", "Nightly"},
        {"K:Nightly.GroupName", "Jobs"},
        {"K:Nightly.Plugin", "Batch"},
        {"K:Nightly.Dataset", "Patients"},
        {"K:Nightly.Master:Visits_d", "id=pid|name=pname"},
        {"K:Nightly.Master:Wards", "ward=wcode"},
        {"Views", "Summary"},
        {"V:Summary.GroupName", "Sums"},
        {"V:Summary.Plugin", "Plain"},
        {"V:Summary.Database", "PACS"},
        {"V:Summary.Fetch", "50"},
        {"V:Summary.Columns", "total|avg / cnt|mean"},
        {"V:Summary.FromText", "patients p"},
        {"V:Summary.WhereText", "p.id > 0"},
    };
    for (const auto& [path, value] : expected) {
        const auto it = dump.find(path);
        // Tells a missing path from a wrong value. A missing path means that the node was not
        // built, or was built elsewhere, and it ends the test.
        ASSERT_NE(it, dump.end()) << path;
        EXPECT_EQ(it->second, value) << path;
    }
    TPlmTable* master = data.Tables->FindTable("Patients");
    TPlmTable* detail = data.Tables->FindTable("Visits_d");
    ASSERT_TRUE(master && detail);
    // The fields of a DETAIL group belong to the detail table. They are found through Visits_d and
    // not through Patients, although the group Visits is listed among the children of Patients.
    EXPECT_NE(detail->FieldByName("VISITID"), nullptr);
    EXPECT_EQ(master->FieldByName("VISITID"), nullptr);
    EXPECT_NE(detail->FieldByName("VDATE"), nullptr);
    EXPECT_EQ(master->FieldByName("VDATE"), nullptr);
    // A field can be found by its BY name as well as by its own. Both calls must return the same
    // object, not two equal ones, which is why the pointers are compared.
    EXPECT_EQ(master->FieldByName("PNAME"), master->FieldByName("NAME"));
    // The line numbers are those of sql_every_rule.txt, counted from 1. Adding or removing a line
    // in that file above one of these declarations changes them.
    EXPECT_EQ(data.Tables->FindTable("Wards")->SourceLine, 37);
    EXPECT_EQ(master->SourceLine, 3);
    EXPECT_EQ(data.Views->FindView("Summary")->SourceLine, 75);
}

// Oracle: the model itself. Writing a parsed model and parsing the text again gives the
// same model (every field but the line numbers), and writing that gives the same bytes.
TEST(PlmSQLParser, RoundTrip) {
    // The two scripts in daily use and the one with every rule. Each goes from script to model to
    // script to model.
    const struct {
        const char* name;
        std::string script;
    } cases[] = {{"studies", StudiesScript}, {"images", ImagesScript}, {"every rule", EveryRuleScript()}};
    for (const auto& c : cases) {
        TPlmSQLData first;
        ASSERT_EQ(ParseInto(first, c.script).Errors, 0) << c.name;
        // Written before DumpOf has sorted the first model, while the second model is written
        // after its dump. The last check of the loop compares the two texts.
        const std::string written = Written(first);
        TPlmSQLData second;
        const TParsed again = ParseInto(second, written);
        ASSERT_EQ(again.Errors, 0) << c.name << again.Output << "\n" << written;
        const TModelDump a = DumpOf(first), b = DumpOf(second);
        // The loop below walks the paths of the first model, so by itself it would miss a path
        // that exists in the second alone. Equal sizes close that gap.
        EXPECT_EQ(a.size(), b.size()) << c.name;
        for (const auto& [path, value] : a) {
            const auto it = b.find(path);
            ASSERT_NE(it, b.end()) << c.name << " " << path;
            EXPECT_EQ(it->second, value) << c.name << " " << path;
        }
        // Equal models do not prove equal text, so the bytes are compared too: the written form
        // has to be stable after one pass.
        EXPECT_EQ(Written(second), written) << c.name;
    }
}

// One error block as the layout gives it: the marker before the byte at column - 2.
std::string Block(const std::string& message, int line, int column, const std::string& marked) {
    // Starts with a line break, so blocks can be put straight after "*** Errors ***" or after each
    // other. The caller gives the marked line in full, with " ERROR->" already in it.
    return "\r\n" + message + "\r\nLine " + std::to_string(line) + "\r\nColumn " + std::to_string(column) +
           "\r\n................................\r\n" + marked + "\r\n";
}

// A script with "^^" where the error stands on its first line, and a comment line after it
// (the last line of a source is never shown): the script without the mark, and the block.
struct TMarked {
    // The text to parse: the marker is taken out and the extra comment line added.
    std::string Script;
    std::string Output;
};

TMarked Marked(const std::string& withMarker, const std::string& message) {
    const size_t at = withMarker.find("^^");
    std::string script = withMarker;
    script.erase(at, 2);
    const std::string marked = script.substr(0, at) + " ERROR->" + script.substr(at);
    script += "\r\n(* end *)";
    // Offset plus 2, because the first byte of a source is reported as column 2. A "}" that is the
    // whole first line is thus an error in column 2.
    return {script, "*** Errors ***" + Block(message, 1, static_cast<int>(at) + 2, marked)};
}

// A table with the parts a case replaces: @S (after DATABASE), @U, @R, @F (the first group's
// members), @G (after the first group), @T (after PRIMARY KEY).
std::string Table(std::initializer_list<std::pair<const char*, std::string>> parts) {
    // The smallest table that parses, with one place for each optional part. It is a single line,
    // as Marked needs.
    std::string script = "TABLEGROUP x{TABLE t(f){PLUGIN IS p DATABASE IS d @S USERGROUP{@U}REPORT{@R}"
                         "GROUP g{@F}@G PRIMARY KEY(a)@T}}";
    // Defaults for the parts a case leaves out. They are empty except for @F, which gives the
    // field a that PRIMARY KEY(a) names. A key that is not in this list would be ignored without
    // notice.
    const std::pair<const char*, std::string> defaults[] = {{"@S", ""}, {"@U", ""}, {"@R", ""},
                                                            {"@F", "a INT"}, {"@G", ""}, {"@T", ""}};
    for (const auto& [key, fallback] : defaults) {
        std::string value = fallback;
        for (const auto& [k, v] : parts)
            if (std::string_view(k) == key) value = v;
        // Both characters of the key are replaced where it first stands. Each key occurs once in
        // the script, so find succeeds as long as the defaults and the script have the same keys.
        script.replace(script.find(key), 2, value);
    }
    return script;
}

// Oracle: the error rules worked out by hand; "^^" marks where each reported error stands.
TEST(PlmSQLParser, ErrorsOneEach) {
    // 300 characters and two quotes. The four cases numbered 146 use it where a condition or a
    // FROM text is expected.
    const std::string longText = "\"" + std::string(300, 'x') + "\"";
    // A case is named after its error number, with a word added where several places report the
    // same number. Many cases put the number 5 where the grammar offers a choice between words or
    // names: it can start none of them, so the error is that of the choice as a whole and stands
    // exactly at the 5.
    const struct {
        const char* name;
        TMarked marked;
    } cases[] = {
        {"0", Marked("TABLEGROUP x{} ^^junk", "EOF expected")},
        {"1", Marked("TABLEGROUP ^^{}", "ident expected")},
        {"2", Marked(Table({{"@S", "FETCH = ^^x"}}), "number expected")},
        {"3", Marked(Table({{"@F", "a INT PROMPT ^^b"}}), "string expected")},
        {"16", Marked(Table({{"@F", "a CHAR ^^NOT NULL"}}), "\"(\" expected")},
        {"124", Marked(Table({{"@F", "a ^^"}}), "invalid FieldType")},
        {"128", Marked(Table({{"@F", "a INT LOOKUP k OF ^^5 BY \"x\""}}), "invalid FieldItem")},
        {"129", Marked(Table({{"@F", "a INT LOOKUP k OF z WHERE ^^5 BY \"x\""}}), "invalid FieldItem")},
        {"130", Marked(Table({{"@U", "u TO ^^5;"}}), "invalid UserItem")},
        {"131", Marked(Table({{"@T", " ANALYZE an ROW ^^5"}}), "invalid ColumnDefine")},
        {"132", Marked(Table({{"@T", " ANALYZE an TO ^^5"}}), "invalid AnalyzeItem")},
        {"133", Marked(Table({{"@T", " QUERY COMBIN q TO ^^5 (a)"}}), "invalid QueryItem")},
        {"134", Marked(Table({{"@F", "^^5"}}), "invalid FieldCollection")},
        {"135", Marked(Table({{"@F", "a INT,^^5"}}), "invalid FieldCollection")},
        {"136", Marked(Table({{"@G", " DETAIL<d(e) TO ^^5 KEY IS(a)>"}}), "invalid FieldCollection")},
        {"137", Marked(Table({{"@G", " LOOKUP a=b OF ^^5"}}), "invalid FieldCollection")},
        {"138", Marked(Table({{"@G", " LOOKUP a=b OF z WHERE ^^5"}}), "invalid FieldCollection")},
        {"139", Marked(Table({{"@R", "r TO ^^5"}}), "invalid ReportItem")},
        {"140", Marked(Table({{"@S", "STATE FIELD s{n=1 READONLY ^^5 COLOR c}"}}), "invalid TableStateItem")},
        {"141", Marked(Table({{"@S", "STATE FIELD s{n=1 DISABLE ^^5 COLOR c}"}}), "invalid TableStateItem")},
        {"142", Marked(Table({{"@S", "STATE FIELD s{n=1 COLOR c FOR ^^5}"}}), "invalid TableStateItem")},
        {"143", Marked(Table({{"@T", " PROGRAM p TO ^^5{KEY IS \"k\" HINT IS \"h\"}"}}), "invalid TableItem")},
        {"144 detail", Marked(Table({{"@G", " DETAIL<^^t(e) KEY IS(a)>"}}), "self-referencing table")},
        {"144 group lookup",
         Marked(Table({{"@G", " LOOKUP a=b OF TABLE ^^t(e){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP h{b INT}"
                               "PRIMARY KEY(b)}"}}),
                "self-referencing table")},
        {"144 field lookup",
         Marked(Table({{"@F", "a INT LOOKUP b OF TABLE ^^t(e){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}"
                               "GROUP h{b INT}PRIMARY KEY(b)} BY \"b\""}}),
                "self-referencing table")},
        {"145", Marked(Table({{"@F", [] {
                                   // The group g of the table is the first level and the 62 groups
                                   // h opened here bring it to 63, all accepted. The marked group
                                   // is the 64th and is refused. It has its own closing brace, so
                                   // the second loop closes only the 62 around it.
                                   std::string groups;
                                   for (int i = 0; i < 62; ++i) groups += "GROUP h{";
                                   groups += "^^GROUP h{a INT}";
                                   for (int i = 0; i < 62; ++i) groups += "}";
                                   return groups;
                               }()}}),
                       "nesting too deep")},
        {"146 group where", Marked(Table({{"@G", " LOOKUP a=b OF z WHERE ^^" + longText}}), "string too long")},
        {"146 field where", Marked(Table({{"@F", "a INT LOOKUP b OF z WHERE ^^" + longText + " BY \"b\""}}),
                                   "string too long")},
        {"146 view from", Marked("VIEWGROUP v{VIEW w{PLUGIN IS p DATABASE IS d FROM ^^" + longText + " WHERE \"1=1\"}}",
                                 "string too long")},
        {"146 view where", Marked("VIEWGROUP v{VIEW w{PLUGIN IS p DATABASE IS d FROM \"t\" WHERE ^^" + longText + "}}",
                                  "string too long")},
    };
    // The count must be exactly 1. An error that set off a second report further on would fail
    // here, even if the first were right.
    for (const auto& c : cases) {
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, c.marked.Script);
        EXPECT_EQ(parsed.Errors, 1) << c.name << parsed.Output;
        EXPECT_EQ(parsed.Output, c.marked.Output) << c.name;
    }
}

// Oracle: the reporting rule (an error is written when two tokens were taken since the
// last one) and the layout, worked out by hand.
TEST(PlmSQLParser, ErrorDistanceAndLayout) {
    // The distance cases, traced: after the missing IS in "PLUGIN p d", p alone is taken before d
    // is wrong, so the second error is dropped. In "PLUGIN p DATASET d", p and DATASET are taken,
    // so the missing IS before d is reported too, in column 38. The line break cases pin the
    // columns: after CR LF the first byte of a line is column 2, after a lone LF or CR it is
    // column 1. The same "  PLUGIN p" thus gives 11 or 10, and the marker moves with it.
    const struct {
        const char* name;
        std::string script;
        int errors;
        std::string output;
    } cases[] = {
        {"empty", "", 0, "Empty Source"},
        {"clean", "TABLEGROUP x{}", 0, ""},
        {"layout byte for byte", "TABLEGROUP {}\r\n(* more *)", 1,
         "*** Errors ***\r\nident expected\r\nLine 1\r\nColumn 13\r\n................................\r\n"
         "TABLEGROUP  ERROR->{}\r\n"},
        {"the last line of the source reads as its end", "TABLEGROUP", 1,
         "*** Errors ***\r\nident expected\r\nLine 1\r\nColumn 12\r\n................................\r\n"
         "[End Of Source File]\r\n"},
        {"two wrong tokens in a row: one error", "TABLEGROUP 5 6 {}\r\n(**)", 1,
         "*** Errors ***" + Block("ident expected", 1, 13, "TABLEGROUP  ERROR->5 6 {}")},
        {"one accepted token between: one error", "VIEWGROUP v{VIEW w{PLUGIN p d}}\r\n(**)", 1,
         "*** Errors ***" + Block("\"IS\" expected", 1, 28, "VIEWGROUP v{VIEW w{PLUGIN  ERROR->p d}}")},
        {"two accepted tokens between: two errors", "TASKGROUP g{TASK k{PLUGIN p DATASET d}}\n ", 2,
         "*** Errors ***" + Block("\"IS\" expected", 1, 28, "TASKGROUP g{TASK k{PLUGIN  ERROR->p DATASET d}}") +
             Block("\"IS\" expected", 1, 38, "TASKGROUP g{TASK k{PLUGIN p DATASET  ERROR->d}}")},
        {"last line: end of source", "TABLEGROUP g{\r\n", 1,
         "*** Errors ***" + Block("\"}\" expected", 2, 2, "[End Of Source File]")},
        {"last line without a break: end of source too", "TABLEGROUP g{\r\n  ", 1,
         "*** Errors ***" + Block("\"}\" expected", 2, 4, "[End Of Source File]")},
        {"a line another follows: its text", "TABLEGROUP g{\r\n  5\r\n(**)", 1,
         "*** Errors ***" + Block("\"}\" expected", 2, 4, "   ERROR->5")},
        {"a CR LF line: the marker right before the token", "TABLEGROUP x{\r\nTABLE t(f){\r\n  PLUGIN p\r\n(**)", 1,
         "*** Errors ***" + Block("\"IS\" expected", 3, 11, "  PLUGIN  ERROR->p")},
        {"an LF line starts at column 1", "TABLEGROUP x{\nTABLE t(f){\n  PLUGIN p\n(**)", 1,
         "*** Errors ***" + Block("\"IS\" expected", 3, 10, "  PLUGIN ERROR-> p")},
        {"a lone CR ends a line too", "TABLEGROUP x{\rTABLE t(f){\r\r  PLUGIN p\r ", 1,
         "*** Errors ***" + Block("\"IS\" expected", 4, 10, "  PLUGIN ERROR-> p")},
        {"only a brace", "}\r\n(**)", 1, "*** Errors ***" + Block("EOF expected", 1, 2, " ERROR->}")},
    };
    // Count and text are checked separately because they can differ: "Empty Source" goes with a
    // count of 0, and a script without errors gives no text at all.
    for (const auto& c : cases) {
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, c.script);
        EXPECT_EQ(parsed.Errors, c.errors) << c.name << parsed.Output;
        EXPECT_EQ(parsed.Output, c.output) << c.name;
    }
}

TEST(PlmSQLParser, MessagesFromTheKeywordTable) {
    // From 5 up to 122 the numbers checked here give the keyword or sign in quotes, followed by
    // "expected". The numbers must stay in step with the keyword table: a keyword inserted in the
    // middle would shift the messages after it.
    EXPECT_EQ(PlmSQLErrorMessage(5), "\"TABLEGROUP\" expected");
    EXPECT_EQ(PlmSQLErrorMessage(6), "\"{\" expected");
    EXPECT_EQ(PlmSQLErrorMessage(15), "\"=\" expected");
    // The message quotes the keyword in the spelling the language uses, so this line also pins
    // which word a script has to contain.
    EXPECT_EQ(PlmSQLErrorMessage(98), "\"REMMBER\" expected");
    EXPECT_EQ(PlmSQLErrorMessage(122), "\"BYTES\" expected");
    EXPECT_EQ(PlmSQLErrorMessage(123), "not expected");
    // Several numbers share one text, so the text alone does not say which rule failed. The
    // numbers keep the places apart.
    for (int n = 125; n <= 129; ++n) EXPECT_EQ(PlmSQLErrorMessage(n), "invalid FieldItem");
    for (int n = 134; n <= 138; ++n) EXPECT_EQ(PlmSQLErrorMessage(n), "invalid FieldCollection");
    for (int n = 140; n <= 142; ++n) EXPECT_EQ(PlmSQLErrorMessage(n), "invalid TableStateItem");
}

TEST(PlmSQLParser, MisspeltKeywordKeepsTheFieldsAndTablesAround) {
    // The misspelt word stands where a field may begin, so it is read as the name of a new field.
    // The error comes one token later, at the comma, where a type is expected: offset 92 in its
    // line, which is column 94. The tables before and after show how far the damage may reach.
    const std::string script =
        "TABLEGROUP x{\r\n"
        "TABLE t1(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP g{a INT PROMPT \"A\"}PRIMARY KEY(a)}\r\n"
        "TABLE t2(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP g{a INT PROMPT \"A\", TREEFEILD,\r\n"
        "  b INT PROMPT \"B\"}PRIMARY KEY(a)}\r\n"
        "TABLE t3(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP g{c INT PROMPT \"C\"}PRIMARY KEY(c)}\r\n"
        "}\r\n";
    TPlmSQLData data;
    const TParsed parsed = ParseInto(data, script);
    EXPECT_EQ(parsed.Errors, 1);
    // One block for the whole script: the parser picks up again at the next field and reports
    // nothing for b, nor for table t3.
    EXPECT_EQ(parsed.Output, "*** Errors ***" + Block("invalid FieldType", 3, 94,
                                                      "TABLE t2(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP "
                                                      "g{a INT PROMPT \"A\", TREEFEILD ERROR->,"));
    for (const char* name : {"t1", "t2", "t3"}) EXPECT_NE(data.Tables->FindTable(name), nullptr) << name;
    TPlmTable* t2 = data.Tables->FindTable("t2");
    ASSERT_NE(t2, nullptr);
    // The field before the error and the one after it in the same group both keep their prompts.
    // The names are asked for in upper case because that is how fields are stored.
    EXPECT_EQ(t2->FieldByName("A")->Prompt, "A");
    EXPECT_EQ(t2->FieldByName("B")->Prompt, "B");
    EXPECT_EQ(List(t2->PrimaryKey), "A");
    EXPECT_EQ(data.Tables->FindTable("t3")->FieldByName("C")->Prompt, "C");
}

TEST(PlmSQLParser, ModelMissingAndParserState) {
    // This parser is used for several parses in a row, unlike the one in ParseInto, because the
    // state left between parses is what is being tested.
    TPlmSQLParser parser;
    parser.SetSource("TABLEGROUP x{}");
    // Without a model Parse throws instead of counting an error. The source is set first, so the
    // missing model is the sole cause.
    EXPECT_EQ(test::ErrorOf([&] { parser.Parse(); }), "SQLDData is Not assigned!");

    // An error at the end of one parse does not hide the first error of the next.
    TPlmSQLData data;
    // The same parser goes on after the exception: setting the model is enough to make it usable.
    parser.SetSQLData(&data);
    parser.SetSource("TABLEGROUP");
    parser.Parse();
    EXPECT_EQ(parser.ErrorCount(), 1);
    // The wrong token is the very first one, so no two tokens have been taken since the error that
    // ended the parse before. It is reported only if Parse resets that distance at its start. The
    // count of 1, not 2, shows that the old error is cleared as well.
    parser.SetSource("}\n ");
    parser.Parse();
    EXPECT_EQ(parser.ErrorCount(), 1);
    EXPECT_EQ(parser.ErrorOutput(), "*** Errors ***" + Block("EOF expected", 1, 2, " ERROR->}"));
    // An empty source must also clear the count and the text of the parse before it, although
    // there is nothing to parse.
    parser.SetSource("");
    parser.Parse();
    EXPECT_EQ(parser.ErrorCount(), 0);
    EXPECT_EQ(parser.ErrorOutput(), "Empty Source");

    // Two parsers side by side keep their own state.
    TPlmSQLData other;
    TPlmSQLParser first, second;
    first.SetSQLData(&data);
    second.SetSQLData(&other);
    // Both sources are set before either parser runs. If the parsers shared their source or their
    // count, the second call would replace the first one's, and the different counts below could
    // not come out.
    first.SetSource("TABLEGROUP 5\r\n(* one more line *)");
    second.SetSource("TABLEGROUP y{}");
    first.Parse();
    second.Parse();
    EXPECT_EQ(first.ErrorCount(), 1);
    EXPECT_EQ(second.ErrorCount(), 0);
    // ErrorText formats a block for any message number, line and column over the current source.
    // Number 2 gives "number expected", although the parse itself failed for another reason.
    // Column 1 would put the marker before the start of the line, so it is held at the first byte.
    EXPECT_EQ(first.ErrorText(2, 1, 1), "\r\nnumber expected\r\nLine 1\r\nColumn 1\r\n................................\r\n"
                                        " ERROR->TABLEGROUP 5\r\n");
    // Column 99 is past the end of the line, and the marker is held at its end. The 22 bytes
    // compared are the 12 of the line, the 8 of " ERROR->" and the CR LF.
    EXPECT_EQ(first.ErrorText(2, 1, 99).substr(first.ErrorText(2, 1, 99).size() - 22), "TABLEGROUP 5 ERROR->\r\n");
    EXPECT_NE(first.ErrorText(2, 2, 1).find("[End Of Source File]"), std::string::npos);
}

std::string TableText(const std::string& name, const std::string& file, const std::string& groups,
                      const std::string& key = "a") {
    // The key has to name a field of the given groups. The default "a" fits the groups that
    // declare a; the others pass their own. The groups go in as they are, so they can carry a
    // DETAIL or a nested LOOKUP.
    return "TABLE " + name + "(" + file + "){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}" + groups +
           "PRIMARY KEY(" + key + ")}\r\n";
}

// Run under AddressSanitizer in the sanitized tree: a node freed while something still
// refers to it shows there.
TEST(PlmSQLParser, RedeclaredTablesAndGroups) {
    {
        SCOPED_TRACE("a table declared twice keeps the second content");
        TPlmSQLData data;
        const TParsed parsed = ParseInto(
            data, "TABLEGROUP x{" + TableText("t", "f", "GROUP g{a INT}") + TableText("t", "h", "GROUP k{b INT}", "b") + "}");
        EXPECT_EQ(parsed.Errors, 0) << parsed.Output;
        // One name, not two: the second declaration does not add a table beside the first. The
        // checks below show that it does not merge with the first either, since field A and group
        // g are gone.
        EXPECT_EQ(Names(*data.Tables), "t");
        TPlmTable* t = data.Tables->FindTable("t");
        EXPECT_EQ(t->FileName, "H");
        EXPECT_EQ(Names(*t), "k");
        EXPECT_EQ(t->FieldByName("A"), nullptr);
        EXPECT_NE(t->FieldByName("B"), nullptr);
        EXPECT_EQ(List(t->PrimaryKey), "B");
    }
    {
        SCOPED_TRACE("of two groups of one name the first is kept");
        TPlmSQLData data;
        ParseInto(data, "TABLEGROUP x{" + TableText("t", "f", "GROUP g{a INT}GROUP g{b INT}") + "}");
        TPlmTable* t = data.Tables->FindTable("t");
        EXPECT_EQ(Names(*t), "g");
        // The contents of the second group g are dropped, not added to the first, so b is not
        // found under any name of the table.
        EXPECT_NE(t->FieldByName("A"), nullptr);
        EXPECT_EQ(t->FieldByName("B"), nullptr);
    }
    {
        SCOPED_TRACE("a DETAIL naming a declared table clears it and owns it");
        TPlmSQLData data;
        const TParsed parsed =
            ParseInto(data, "TABLEGROUP x{" + TableText("d", "dd", "GROUP q{z INT}", "z") +
                                TableText("m", "mm", "GROUP g{a INT}DETAIL<d(dfile) KEY IS(a)>") + "}");
        EXPECT_EQ(parsed.Errors, 0) << parsed.Output;
        TPlmTable* d = data.Tables->FindTable("d");
        TPlmTable* m = data.Tables->FindTable("m");
        ASSERT_TRUE(d && m);
        // Table d was declared on its own first, which would make it kind 2. The DETAIL turns it
        // into kind 1 and discards its group q and its key.
        EXPECT_EQ(d->Kind, 1);
        // The owner of a detail table is the group the DETAIL follows, here g, the first group of
        // m. The group points back through LinkedTable, and both directions are checked by
        // address.
        EXPECT_EQ(d->Owner.get(), m->Fields(0));
        EXPECT_EQ(Names(*d), "");
        EXPECT_EQ(d->FileName, "dfile");
        EXPECT_EQ(List(d->PrimaryKey), "A");
        // d has no children of its own, yet A is found through it: the fields of a detail table
        // are those of the group that owns it.
        EXPECT_NE(d->FieldByName("A"), nullptr);
        EXPECT_EQ(d->FieldByName("Z"), nullptr);
        EXPECT_EQ(m->Fields(0)->LinkedTable.get(), d);
    }
    {
        SCOPED_TRACE("a master declared again without its DETAIL");
        TPlmSQLData data;
        // Declared with the DETAIL, without it, with it and without it again. The second round
        // links d anew after it has already lost its group once, so both the unlinking and the
        // linking of a leftover table are run.
        const std::string master = TableText("m", "mm", "GROUP g{a INT}DETAIL<d(dfile) KEY IS(a)>");
        const TParsed parsed = ParseInto(
            data, "TABLEGROUP x{" + master + TableText("m", "mm", "GROUP g{b INT}") + master + TableText("m", "mm", "GROUP g{b INT}") + "}");
        EXPECT_EQ(parsed.Errors, 0) << parsed.Output;
        TPlmTable* d = data.Tables->FindTable("d");
        ASSERT_NE(d, nullptr);
        // The detail table outlives the group. Its owner falls back to the collection of tables,
        // so no reference to the freed group is left, and with the group its fields are gone too.
        EXPECT_EQ(d->Owner.get(), data.Tables.get());  // its group is gone
        EXPECT_EQ(d->FieldByName("A"), nullptr);
        EXPECT_EQ(Names(*data.Tables->FindTable("m")->DetailRelations), "");
        const std::string written = Written(data);
        // A DETAIL in the text would mean that the writer still reached the old relation. The
        // parse below checks that the leftover table is also written in a form that can be read.
        EXPECT_EQ(written.find("DETAIL"), std::string::npos);
        TPlmSQLData again;
        EXPECT_EQ(ParseInto(again, written).Errors, 0);
    }
    {
        SCOPED_TRACE("a self-reference builds nothing and keeps the table");
        TPlmSQLData data;
        // Field a of t defines table u inline, and a group of u names t as its detail while t is
        // still being read. Accepting that would clear t in the middle of its own declaration.
        const TParsed parsed = ParseInto(
            data, "TABLEGROUP x{" +
                      TableText("t", "f",
                                "GROUP g{a INT LOOKUP b OF TABLE u(uu){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}"
                                "GROUP h{b INT}DETAIL<t(e) KEY IS(b)>PRIMARY KEY(b)} BY \"b\"}") +
                      "}");
        EXPECT_EQ(parsed.Errors, 1) << parsed.Output;
        EXPECT_NE(parsed.Output.find("self-referencing table"), std::string::npos);
        TPlmTable* t = data.Tables->FindTable("t");
        TPlmTable* u = data.Tables->FindTable("u");
        ASSERT_TRUE(t && u);
        // Table t keeps its kind and its group, and the lookup to u stands. The DETAIL alone is
        // dropped: group h of u stays an ordinary group without a linked table.
        EXPECT_EQ(t->Kind, 2);
        EXPECT_EQ(Names(*t), "g");
        EXPECT_EQ(t->FieldByName("A")->LinkedTable.get(), u);
        EXPECT_FALSE(u->Fields(0)->IsDetail);
        EXPECT_EQ(u->Fields(0)->LinkedTable.get(), nullptr);
    }
}

// Oracle: the limits themselves; each case must end quickly without a crash.
TEST(PlmSQLParser, BadInput) {
    // The start of a table up to its first group, left open on purpose. Two of the nested scripts
    // and the script with many errors continue from here.
    const std::string head = "TABLEGROUP x{TABLE t(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}";
    std::string nested = head;
    // No group is ever closed. A parser that calls itself for each level would use up the stack on
    // this, unless it stops at a fixed depth.
    for (int i = 0; i < 100000; ++i) nested += "GROUP g{";
    // None of the openings is closed. A scanner that went through the rest of the text again for
    // each of them would take time in the square of the length. The one error expected is the
    // missing name after TABLEGROUP.
    std::string comments = "TABLEGROUP";
    for (int i = 0; i < 100000; ++i) comments += "(*";
    std::string inlineTables = head + "GROUP g{";
    // Each inline table opens a group whose field defines the next inline table. The number in the
    // name makes each table different, so the error is the depth and not a table that refers to
    // itself.
    for (int i = 0; i < 100000; ++i) inlineTables += "a INT LOOKUP b OF TABLE u" + std::to_string(i) + "(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP g{";
    // The scripts are held by reference to the strings above, which spares copies of several
    // megabytes. Those strings must therefore be complete before this array is used and live as
    // long as it does.
    const struct {
        const char* name;
        const std::string& script;
        int errors;
        const char* message;
    } cases[] = {
        {"100,000 nested groups", nested, 1, "nesting too deep"},
        {"100,000 nested inline tables", inlineTables, 1, "nesting too deep"},
        {"100,000 comment openings", comments, 1, "ident expected"},
    };
    for (const auto& c : cases) {
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, c.script);
        // A single error each: after the depth limit the parser must not go on to report the
        // levels that were left open.
        EXPECT_EQ(parsed.Errors, c.errors) << c.name;
        EXPECT_NE(parsed.Output.find(c.message), std::string::npos) << c.name;
    }

    // A source past the scanner's limit: error 147 on line 1, nothing built.
    {
        std::string big = TableText("t", "f", "GROUP g{a INT}");
        big = "TABLEGROUP x{" + big + "}\r\n";
        // The script is short and correct and is filled up with spaces to one byte over the limit,
        // so its length is the one thing that can be wrong with it.
        big.resize(static_cast<size_t>(TPlmSQLScanner::MaxSourceLength) + 1, ' ');
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, big);
        EXPECT_EQ(parsed.Errors, 1);
        // Compares the first 67 bytes, which end 16 dots into the dotted line, so the source line
        // shown below it is left open.
        EXPECT_EQ(parsed.Output.substr(0, 67), "*** Errors ***\r\nsource too long\r\nLine 1\r\nColumn 1\r\n................");
        // The length is checked before anything is built: the table at the start of the text must
        // not be in the model.
        EXPECT_EQ(data.Tables->Count(), 0);
        // At the limit it is parsed.
        big.resize(static_cast<size_t>(TPlmSQLScanner::MaxSourceLength));
        // One space less brings the text to exactly the limit, and the same script now gives its
        // table. The two halves together pin the limit to the byte.
        TPlmSQLData kept;
        EXPECT_EQ(ParseInto(kept, big).Errors, 0);
        EXPECT_EQ(kept.Tables->Count(), 1);
    }

    // A 16 MB script of tokens: a TRIGGER body as written, whole.
    {
        // Each piece is 22 bytes and has a comment and a "}" inside quotes. The end of the body
        // must be found token by token, since the first brace in the text is not the end. The text
        // must be taken from the source as it stands, or the comments and spaces would be missing.
        std::string body;
        while (body.size() < 16u * 1000 * 1000) body += "a = b ; (* c *) \"}\" \r\n";
        const std::string source = "TABLEGROUP x{TABLE t(f){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP g{a INT}"
                             "PRIMARY KEY(a) TRIGGER{" + body + "}}}";
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, source);
        // Only the first 300 bytes of the output are printed on failure, since a report could
        // quote much of the script.
        EXPECT_EQ(parsed.Errors, 0) << parsed.Output.substr(0, 300);
        ASSERT_NE(data.Tables->FindTable("t"), nullptr);
        EXPECT_EQ(data.Tables->FindTable("t")->TriggerText, body);
    }

    // Many errors on one long line: every one counted, the text stays bounded.
    {
        std::string source = head + "GROUP g{";
        // CHAR without a size is an error at NOT. More than two tokens are taken before the next
        // CHAR fails, so each of the 20,000 fields is reported. All of them stand on one line,
        // about 409,000 bytes long.
        for (int i = 0; i < 20000; ++i) source += "a" + std::to_string(i) + " CHAR NOT NULL,";
        source += "z INT}PRIMARY KEY(a)}}";
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, source);
        EXPECT_EQ(parsed.Errors, 20000);
        size_t blocks = 0;
        // Counts the written blocks by their "Line" row, one per block. Stepping one byte past
        // each find keeps the search from returning the same place for ever.
        for (size_t at = 0; (at = parsed.Output.find("\r\nLine ", at)) != std::string::npos; ++at) ++blocks;
        EXPECT_EQ(blocks, static_cast<size_t>(TPlmSQLParser::MaxWrittenErrors));
        // Five blocks that quoted the whole line would already go over this bound, so the quoted
        // text has to be shortened as well as the number of blocks.
        EXPECT_LT(parsed.Output.size(), 2u * 1000 * 1000);
        // The last field is still built after 20,000 errors before it: the parser does not give up
        // when it stops writing blocks.
        EXPECT_NE(data.Tables->FindTable("t")->FieldByName("Z"), nullptr);
    }

    // Binary garbage.
    uint32_t seed = 52;
    // The seed is fixed before the loop and runs on from round to round, so each round has other
    // bytes, yet every run of the test has the same ones and a failure can be repeated.
    for (int round = 0; round < 20; ++round) {
        // The garbage may contain zero bytes. The string keeps its length when it is passed on as
        // a view, so the text does not end at the first zero.
        std::string garbage(100000, '\0');
        for (char& c : garbage) {
            // A linear congruential generator; unsigned arithmetic wraps at 32 bits, as it needs.
            // The top byte is used because the low bits of such a generator repeat after a short
            // cycle.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        // Odd rounds put the start of a table in front and leave braces open, so the garbage is
        // met in the middle of a declaration. In even rounds it starts at the first token.
        if (round % 2) garbage = "TABLEGROUP x{" + TableText("t", "f", "GROUP g{a INT") + garbage;
        TPlmSQLData data;
        const TParsed parsed = ParseInto(data, garbage);
        // The exact number depends on the bytes and is not pinned. What counts is that the parse
        // returns and reports at least one error.
        EXPECT_GE(parsed.Errors, 1) << round;
    }
}

}  // namespace
}  // namespace vistrel
