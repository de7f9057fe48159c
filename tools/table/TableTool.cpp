// vistrel-table: the remote tables' definition language and data files from the command line.
//   parse SCRIPT   the model of a table-definition script, one line each:
//                    table NAME FILENAME      (tables in script order)
//                      field NAME TYPE        (as the definition writes them)
//                      key NAME               (the primary key, in order)
//                  A script with errors prints what was built, then the parser's error
//                  text (message, line, column, the line marked) on stderr, exit 1.
//   ddb FILE.DDB   the rows of a remote table's data file as the table reads them, one a
//                  line, its fields' texts in field order separated by tabs: a null field
//                  empty, a binary one as <N bytes>; tabs and line ends written as
//                  \t, \n and \r (a "\" stays: it may be the second byte of a GBK
//                  character).
//   cache ROOT add FILE...   each file into the local study cache under ROOT (its folders
//                  made, its rows added, both index tables saved); the path of each on
//                  stdout. A file the cache does not take (a presentation state, values
//                  that name no folder) is a refusal: the others are still added.
//   cache ROOT list  the cache's rows: "study" and the study row's fields, then "image",
//                  the image row's fields and the path of its file ("-" when missing),
//                  tab-separated as ddb writes them.
// Names and texts are written as the script's bytes (GBK), never converted.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/PlmSQLParser.h"
#include "dicom/study/StudyCache.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/Streams.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;

namespace {

const char* const UsageText =
    "usage: vistrel-table parse SCRIPT\n"
    "       vistrel-table ddb FILE.DDB\n"
    "       vistrel-table cache ROOT add FILE...\n"
    "       vistrel-table cache ROOT list\n"
    "Exit codes: 0 done, 1 refused, failed or a script with errors (the parser's text on\n"
    "stderr), 2 usage error.\n";

// A field's name and type as its definition writes them ("PRICE MONEY").
std::string FieldLine(TPlmFieldGroup& field) {
    std::string definition;
    field.WriteDefinition("", definition);
    return definition.substr(0, definition.find("\r\n"));
}

// The fields of a group's members; a detail group's fields are its detail table's.
void WriteFields(TPlmCollect& group, std::string& out) {
    for (TPlmCollect* child : group.ChildList()) {
        auto* field = dynamic_cast<TPlmFieldGroup*>(child);
        if (!field) continue;
        if (field->IsField)
            out += "  field " + FieldLine(*field) + "\n";
        else if (!field->IsDetail)
            WriteFields(*field, out);
    }
}

void WriteTable(TPlmTable& table, std::string& out) {
    out += "table " + table.Name + " " + table.FileName + "\n";
    // a detail table's fields are those of the DETAIL group that declares it
    if (auto* owner = dynamic_cast<TPlmFieldGroup*>(table.Owner.get()); owner && owner->IsDetail)
        WriteFields(*owner, out);
    WriteFields(table, out);
    for (const std::string& key : table.PrimaryKey) out += "  key " + key + "\n";
}

int Parse(std::vector<std::string> words) {
    const std::string file = TArguments(std::move(words), {}).Positional(1)[0];
    TMemoryStream source;
    source.LoadFromFile(file);
    TPlmSQLData model;
    TPlmSQLParser parser;
    parser.SetSQLData(&model);
    parser.SetSource(std::string_view(reinterpret_cast<const char*>(source.Memory()),
                                      static_cast<size_t>(source.Size())));
    parser.Parse();
    std::vector<TPlmTable*> tables;
    for (TPlmCollect* child : model.Tables->ChildList())
        if (auto* table = dynamic_cast<TPlmTable*>(child)) tables.push_back(table);
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TPlmTable* a, const TPlmTable* b) { return a->SourceLine < b->SourceLine; });
    std::string out;
    for (TPlmTable* table : tables) WriteTable(*table, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // an empty source is "Empty Source" without an error counted: no model either
    if (parser.ErrorCount() == 0 && !parser.ErrorOutput().empty() && tables.empty())
        throw Exception(parser.ErrorOutput());
    if (parser.ErrorCount() > 0) {
        std::fflush(stdout);
        const std::string& errors = parser.ErrorOutput();
        std::fwrite(errors.data(), 1, errors.size(), stderr);
        if (errors.back() != '\n') std::fputc('\n', stderr);
        return tool::ExitFailed;
    }
    return tool::ExitDone;
}

// A field's text on one line of the row.
std::string FieldText(const TQzmField& field) {
    if (field.IsNull()) return "";
    if (IsBinaryFieldType(field.DataType()))
        return "<" + IntToStr(static_cast<int64_t>(field.AsBytes().size())) + " bytes>";
    std::string text;
    for (char c : field.AsString()) {
        switch (c) {
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default: text += c;
        }
    }
    return text;
}

// The fields of the current row, tab-separated.
std::string RowText(TQzmCustomMemTable& table) {
    std::string out;
    for (int i = 0; i < table.FieldCount(); ++i) out += (i ? "\t" : "") + FieldText(table.Fields(i));
    return out;
}

int Ddb(std::vector<std::string> words) {
    const std::string file = TArguments(std::move(words), {}).Positional(1)[0];
    std::unique_ptr<TDicomAttributes> data = ReadDataFile(file);
    const std::vector<TFieldDescriptor> descriptors = ReadFieldDescriptors(*data);
    if (descriptors.empty()) throw Exception("No field descriptors (2813,0100) in " + file);
    TQzmCustomMemTable table;
    DefineFields(descriptors, table.FieldDefs());
    table.Open();
    ReadRows(*data, table);
    std::string out;
    for (table.First(); !table.Eof(); table.Next()) out += RowText(table) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::ExitDone;
}

void OpenCache(const std::string& root) {
    if (!OpenCacheTables(root)) throw Exception("Not a study cache folder: " + root);
}

// Both index tables written where they changed (a failure raises).
void SaveCacheTables() {
    StudiesTable()->ApplyUpdates();
    ImagesTable()->ApplyUpdates();
}

int CacheAdd(const std::string& root, const std::vector<std::string>& files) {
    // every file read before the cache is touched
    std::vector<std::unique_ptr<TDicomDataset>> datasets;
    for (const std::string& name : files) {
        auto dataset = std::make_unique<TDicomDataset>();
        if (!dataset->LoadFromFile(name)) throw Exception("Not a DICOM file: " + name);
        datasets.push_back(std::move(dataset));
    }
    OpenCache(root);
    bool done = true;
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            std::unique_ptr<TCacheImageFile> file = CacheCreateImageFile(root, *datasets[i]->Attributes, true);
            if (!file) {
                std::fprintf(stderr, "Not taken by the cache: %s\n", files[i].c_str());
                done = false;
                continue;
            }
            // the file's own bytes, as a receive would write them
            TFileStream source(files[i], TFileMode::fmOpenRead);
            file->CopyFrom(source, 0);
            file->Commit();
            std::fputs((file->FileName() + "\n").c_str(), stdout);
        }
    } catch (...) {
        // the images cached before the failure keep their rows
        SaveCacheTables();
        throw;
    }
    SaveCacheTables();
    return done ? tool::ExitDone : tool::ExitFailed;
}

int CacheList(const std::string& root) {
    OpenCache(root);
    std::string out;
    TPlmDBTable& studies = *StudiesTable();
    for (studies.First(); !studies.Eof(); studies.Next()) out += "study\t" + RowText(studies) + "\n";
    TPlmDBTable& images = *ImagesTable();
    for (images.First(); !images.Eof(); images.Next()) {
        std::string path = "-";
        if (CacheImageFileExists(root)) {
            TCacheImage image;
            image.StudyUID = images.FieldByName("STUDYUID").AsString();
            image.StudyDate = images.FieldByName("IMAGEDATE").AsDateTime();
            image.Modality = images.FieldByName("IMAGETYPE").AsString();
            image.SeriesUID = images.FieldByName("SERIESUID").AsString();
            image.InstanceUID = images.FieldByName("INSTANCEUID").AsString();
            path = CacheImagePath(root, image);
        }
        out += "image\t" + RowText(images) + "\t" + path + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::ExitDone;
}

int Cache(std::vector<std::string> words) {
    const TArguments args(std::move(words), {});
    const std::vector<std::string>& names = args.PositionalAtLeast(2);
    struct TFreeTables {
        ~TFreeTables() { FreeCacheTables(); }
    } freeTables;
    if (names[1] == "add") {
        if (names.size() < 3) throw tool::TUsageError{"cache ROOT add needs at least one FILE"};
        return CacheAdd(names[0], std::vector<std::string>(names.begin() + 2, names.end()));
    }
    if (names[1] == "list") {
        if (names.size() != 2) throw tool::TUsageError{"cache ROOT list takes nothing more"};
        return CacheList(names[0]);
    }
    throw tool::TUsageError{"cache ROOT add|list"};
}

} // namespace

int main(int argc, char** argv) {
    return tool::RunTool("vistrel-table", UsageText, argc, argv, {{"parse", Parse}, {"ddb", Ddb}, {"cache", Cache}});
}
