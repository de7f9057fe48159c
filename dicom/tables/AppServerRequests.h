#pragma once
// The requests the library sends to its application server (the verbs OBJECT, PHP, SUMIT,
// EXEC, GENID and GFILE), the answers it reads back, and the two HTTP forms that carry
// them. Serves the remote tables, the study table and the local study cache; the
// transports (the private server command, the user's HTTP handlers) lie elsewhere.
//
// Decisions:
// - GET addresses percent-encode the object name and the filter, so that their bytes can
//   neither add nor replace query parameters.
// - Floating-point parameters are written with the shortest DS text that reads back as
//   the same double.
// - A parameter whose value is null gets its kind and an empty value element.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/QzmFields.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// A named parameter and its value, in the stored form of its type (QzmFields.h).
struct TAppServerParam {
    std::string Name;
    TFieldType DataType = ftUnknown;
    TQzmStored Value;
};

// One SQL statement of an EXEC request, with the parameters its text names.
struct TAppServerStatement {
    std::string SQL;
    std::vector<TAppServerParam> Params;
};

// Requests as plain values. Record items are copied into (2813,0111) as they are.
struct TObjectRequest {
    std::string ObjectName, Profile, State, Filter;
    int FetchCount = -1;
    int FetchStart = 0;
    std::vector<const TDicomAttributes*> Records;
    std::vector<TAppServerParam> Params;
    // The definition script and descriptors are asked for while the table has no
    // definition; Script (when not empty) is the table's own definition.
    bool NeedStructure = false;
    std::string Script;
};

struct TPhpRequest {
    std::string ScriptName, Filter;
    int FetchCount = -1;
    int FetchStart = 0;
    std::vector<const TDicomAttributes*> Records;
    std::vector<TAppServerParam> Params;
};

struct TSumitRequest {
    std::string Database, SQL;
    int FetchCount = -1;
    int FetchStart = 0;
    std::vector<TAppServerParam> Params;
};

struct TGenIdRequest {
    std::string Database, TableName, FieldName;
};

// Parameter kinds of (2809,0029); a request parameter of another type has none.
std::optional<int> RequestParamKind(TFieldType type);
// In statement items every type has a kind: 4 (as text) for those of no other.
int StatementParamKind(TFieldType type);

// A parameter item, or a statement item, for (2809,002B) or (2809,002A).
std::unique_ptr<TDicomAttributes> MakeRequestParamItem(const TAppServerParam& param);
std::unique_ptr<TDicomAttributes> MakeStatementParamItem(const TAppServerParam& param);
std::unique_ptr<TDicomAttributes> MakeStatementItem(const TAppServerStatement& statement);

std::unique_ptr<TDicomAttributes> BuildObjectRequest(const TObjectRequest& request);
std::unique_ptr<TDicomAttributes> BuildPhpRequest(const TPhpRequest& request);
std::unique_ptr<TDicomAttributes> BuildSumitRequest(const TSumitRequest& request);
// The statement items become the request's (2809,002B).
std::unique_ptr<TDicomAttributes> BuildExecRequest(const std::string& database,
                                                   std::vector<std::unique_ptr<TDicomAttributes>> statements);
std::unique_ptr<TDicomAttributes> BuildExecRequest(const std::string& database,
                                                   const std::vector<TAppServerStatement>& statements);
std::unique_ptr<TDicomAttributes> BuildGenIdRequest(const TGenIdRequest& request);
std::unique_ptr<TDicomAttributes> BuildGFileRequest(const std::string& fileName);

// (2809,1004) and (2809,1003) of an answer: a success when the result is 1 or the
// message is empty; absent elements read as 0 and "".
struct TResultAnswer {
    bool Success = true;
    int Result = 0;
    std::string Message;
};
TResultAnswer ReadResultAnswer(TDicomAttributes& answer);

// What a table answer carries beside its rows (read with ReadRows).
struct TTableAnswer {
    TResultAnswer Result;
    std::string Script;    // (2809,0016)
    std::string LinkName;  // (2809,0002)
    int DatabaseType = 0;  // (2809,002C)
    // (2809,0015), (2809,001A), (2809,001C), (2809,2021) to (2809,2024) as lines.
    std::array<std::vector<std::string>, 7> FurtherTexts;
    std::vector<TFieldDescriptor> Descriptors;
};
TTableAnswer ReadTableAnswer(TDicomAttributes& answer);

// A text cut into lines at CR LF, LF or CR; a final line break ends the last line.
std::vector<std::string> TextLines(const std::string& text);

// HTTP forms.
// Database + "/TABLE?requestType=WADO&objectname=...&wheresql=...&from=...&fecthcount=...".
std::string TableGetAddress(const std::string& database, const std::string& objectName,
                            const std::string& filter, int fetchStart, int fetchCount);
// "http://host:port/SQL".
std::string SqlPostAddress(const std::string& host, int port);
// The request as a bare implicit VR little-endian data set.
void WriteRequestBody(TDicomAttributes& request, TStream& body);
// The answer in a response: nullptr for an empty one; a Part 10 file or a bare data set
// otherwise. A response that is neither, or ends early, raises.
std::unique_ptr<TDicomAttributes> ReadResponseBody(TStream& body);

} // namespace vistrel
