/*
 * Turns plain request structures into DICOM attribute sets and answers back into plain values.
 * Each builder starts from NewRequest, which sets the verb, then adds its own elements; OBJECT and
 * PHP share AddQuery, while EXEC nests statement items that carry their own parameters. A finished
 * request goes through WriteRequestBody, and a response comes back through ReadResponseBody, whose
 * attributes ReadTableAnswer or ReadResultAnswer then take apart. No state is kept between calls.
 */
#include "dicom/tables/AppServerRequests.h"

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomText.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/PercentEncode.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// The kind indexes ValueTags directly, so it must lie between 0 and 5. Kinds 0 and 4 share the
// ParamMemo element; the kind number written beside it tells them apart.
void AddParamValue(TDicomAttributes& item, int kind, const TAppServerParam& param) {
    static constexpr TAppTag ValueTags[] = {apptag::ParamMemo,     apptag::ParamInteger, apptag::ParamDecimal,
                                            apptag::ParamDatetime, apptag::ParamMemo,    apptag::ParamBlob};
    // The element is created before the null test, so that a null still leaves an empty element.
    // An empty text ends the same way, so the receiver cannot tell it from a null.
    TDicomAttribute& a = *FindOrAdd(item, ValueTags[kind]);
    const TQzmFieldValue value(param.DataType, param.Name, param.Value);
    if (value.IsNull()) return;
    switch (kind) {
    case 1: a.AddTextValues(IntToStr(value.AsLargeInt())); break;
    case 2: a.AddTextValues(DicomFloatToDSText(value.AsFloat())); break;
    case 3: a.AddDateTime(value.AsDateTime()); break;
    case 5: AddBytes(a, value.AsBytes()); break;
    default: {
        std::string text = value.AsString();
        if (!text.empty()) a.AddString(std::move(text));
    }
    }
}

// Without a kind only the name is written and the value is dropped. A blob passed to
// MakeRequestParamItem takes this path, while MakeStatementParamItem gives it kind 5 and its
// bytes.
std::unique_ptr<TDicomAttributes> MakeParamItem(const TAppServerParam& param, std::optional<int> kind) {
    auto item = std::make_unique<TDicomAttributes>();
    SetString(*item, apptag::ParamName, param.Name);
    if (kind) {
        SetInteger(*item, apptag::ParamKind, *kind);
        AddParamValue(*item, *kind, param);
    }
    return item;
}

void AddRecords(TDicomAttributes& request, const std::vector<const TDicomAttributes*>& records) {
    if (records.empty()) return;
    TDicomAttribute* sequence = FindOrAdd(request, apptag::ARecord);
    for (const TDicomAttributes* record : records) {
        auto copy = request.NewInstance();
        // A null record still adds an empty item, so the items keep the count and positions of the
        // caller's list.
        if (record) copy->Assign(*record);
        sequence->AddValue(std::move(copy));
    }
}

void AddParams(TDicomAttributes& request, const std::vector<TAppServerParam>& params) {
    if (params.empty()) return;
    TDicomAttribute* sequence = FindOrAdd(request, apptag::CommitSequence);
    for (const TAppServerParam& p : params) sequence->AddValue(MakeRequestParamItem(p));
}

std::unique_ptr<TDicomAttributes> NewRequest(const char* verb) {
    auto request = std::make_unique<TDicomAttributes>();
    SetString(*request, apptag::FunctionCode, verb);
    return request;
}

// The count travels in FieldCount and the start in RecordCount, whatever those names suggest;
// swapping them would change the request's meaning.
void SetFetch(TDicomAttributes& request, int fetchCount, int fetchStart) {
    SetInteger(request, apptag::FieldCount, fetchCount);
    SetInteger(request, apptag::RecordCount, fetchStart);
}

// The elements OBJECT and PHP share: filter, fetch count and start, records, parameters.
void AddQuery(TDicomAttributes& request, const std::string& filter, int fetchCount, int fetchStart,
              const std::vector<const TDicomAttributes*>& records, const std::vector<TAppServerParam>& params) {
    SetString(request, apptag::WhereSQL, filter);
    SetFetch(request, fetchCount, fetchStart);
    AddRecords(request, records);
    AddParams(request, params);
}

} // namespace

std::optional<int> RequestParamKind(TFieldType type) {
    switch (type) {
    case ftString: return 0;
    case ftSmallint:
    case ftInteger:
    case ftWord: return 1;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return 2;
    case ftDate:
    case ftTime:
    case ftDateTime: return 3;
    case ftMemo:
    case ftFmtMemo: return 4;
    default: return std::nullopt;
    }
}

int StatementParamKind(TFieldType type) {
    // Blob is tested first because RequestParamKind has no kind for it; the fallback would
    // otherwise turn it into 4 and send its bytes as text.
    if (type == ftBlob) return 5;
    return RequestParamKind(type).value_or(4);
}

std::unique_ptr<TDicomAttributes> MakeRequestParamItem(const TAppServerParam& param) {
    return MakeParamItem(param, RequestParamKind(param.DataType));
}

std::unique_ptr<TDicomAttributes> MakeStatementParamItem(const TAppServerParam& param) {
    return MakeParamItem(param, StatementParamKind(param.DataType));
}

std::unique_ptr<TDicomAttributes> MakeStatementItem(const TAppServerStatement& statement) {
    auto item = std::make_unique<TDicomAttributes>();
    SetString(*item, apptag::SQLString, statement.SQL);
    if (!statement.Params.empty()) {
        TDicomAttribute* sequence = FindOrAdd(*item, apptag::ParamSequence);
        for (const TAppServerParam& p : statement.Params) sequence->AddValue(MakeStatementParamItem(p));
    }
    return item;
}

std::unique_ptr<TDicomAttributes> BuildObjectRequest(const TObjectRequest& request) {
    auto r = NewRequest("OBJECT");
    SetString(*r, apptag::DBLinkName, request.ObjectName);
    SetString(*r, apptag::SelectedProfileName, request.Profile);
    SetString(*r, apptag::SelectedStateName, request.State);
    AddQuery(*r, request.Filter, request.FetchCount, request.FetchStart, request.Records, request.Params);
    // The script goes out only together with the structure flag; a Script set while NeedStructure
    // is false is ignored.
    if (request.NeedStructure) {
        SetInteger(*r, apptag::NeedSendStructure, 1);
        if (!request.Script.empty()) SetString(*r, apptag::TaskDefine, request.Script);
    }
    return r;
}

std::unique_ptr<TDicomAttributes> BuildPhpRequest(const TPhpRequest& request) {
    auto r = NewRequest("PHP");
    SetString(*r, apptag::DBLinkName, request.ScriptName);
    AddQuery(*r, request.Filter, request.FetchCount, request.FetchStart, request.Records, request.Params);
    return r;
}

std::unique_ptr<TDicomAttributes> BuildSumitRequest(const TSumitRequest& request) {
    auto r = NewRequest("SUMIT");
    SetString(*r, apptag::DBLinkName, request.Database);
    SetString(*r, apptag::SQLString, request.SQL);
    SetFetch(*r, request.FetchCount, request.FetchStart);
    // Unlike OBJECT, this verb asks for the structure every time, as TSumitRequest has no flag for
    // it.
    SetInteger(*r, apptag::NeedSendStructure, 1);
    AddParams(*r, request.Params);
    return r;
}

std::unique_ptr<TDicomAttributes> BuildExecRequest(const std::string& database,
                                                   std::vector<std::unique_ptr<TDicomAttributes>> statements) {
    auto r = NewRequest("EXEC");
    SetString(*r, apptag::DBLinkName, database);
    TDicomAttribute* sequence = FindOrAdd(*r, apptag::CommitSequence);
    // Null entries are skipped, and the others change owner: the request holds the items from here
    // on.
    for (auto& s : statements)
        if (s) sequence->AddValue(std::move(s));
    return r;
}

std::unique_ptr<TDicomAttributes> BuildExecRequest(const std::string& database,
                                                   const std::vector<TAppServerStatement>& statements) {
    std::vector<std::unique_ptr<TDicomAttributes>> items;
    for (const TAppServerStatement& s : statements) items.push_back(MakeStatementItem(s));
    // The move selects the overload that takes finished items; both forms therefore build the same
    // request.
    return BuildExecRequest(database, std::move(items));
}

std::unique_ptr<TDicomAttributes> BuildGenIdRequest(const TGenIdRequest& request) {
    auto r = NewRequest("GENID");
    SetString(*r, apptag::DBLinkName, request.Database);
    SetString(*r, apptag::SQLString, request.TableName);
    SetString(*r, apptag::CommonParameter, request.FieldName);
    return r;
}

std::unique_ptr<TDicomAttributes> BuildGFileRequest(const std::string& fileName) {
    auto r = NewRequest("GFILE");
    SetString(*r, apptag::FileName, fileName);
    return r;
}

TResultAnswer ReadResultAnswer(TDicomAttributes& answer) {
    TResultAnswer result;
    result.Result = GetInteger(answer, apptag::DBOperationResult);
    result.Message = GetString(answer, apptag::OperationMessage);
    // Either condition is enough: result 0 without a message succeeds, as does result 1 with one,
    // and result 0 with a message fails. An answer that holds neither element therefore counts as
    // a success.
    result.Success = result.Result == 1 || result.Message.empty();
    return result;
}

TTableAnswer ReadTableAnswer(TDicomAttributes& answer) {
    // The order fixes which text lands at which index of FurtherTexts. The loop below runs to that
    // array's size, 7, so both must grow together or it reads past the tags.
    static constexpr TAppTag FurtherTags[] = {apptag::Scripter,     apptag::AnalyzeScripter, apptag::ImageSelectedFlag,
                                              {0x2809, 0x2021},     {0x2809, 0x2022},        {0x2809, 0x2023},
                                              {0x2809, 0x2024}};
    TTableAnswer table;
    table.Result = ReadResultAnswer(answer);
    table.Script = GetString(answer, apptag::TaskDefine);
    table.LinkName = GetString(answer, apptag::DBLinkName);
    table.DatabaseType = GetInteger(answer, apptag::ServerDatabaseType);
    for (size_t i = 0; i < table.FurtherTexts.size(); ++i)
        table.FurtherTexts[i] = TextLines(GetString(answer, FurtherTags[i]));
    table.Descriptors = ReadFieldDescriptors(answer);
    return table;
}

// Blank lines inside the text are kept, but no empty line follows a final break: "a\r\n\r\nb"
// gives "a", "" and "b", while "a\n" gives only "a". An empty text gives no lines.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is stepped over as one break; moving by 1 would add an empty line after every such
        // pair.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string TableGetAddress(const std::string& database, const std::string& objectName,
                            const std::string& filter, int fetchStart, int fetchCount) {
    // The database text goes in unencoded because it forms the start of the address. The spelling
    // "fecthcount" is part of the request as sent.
    return database + "/TABLE?requestType=WADO" + "&objectname=" + PercentEncode(objectName) +
           "&wheresql=" + PercentEncode(filter) + "&from=" + IntToStr(fetchStart) +
           "&fecthcount=" + IntToStr(fetchCount);
}

std::string SqlPostAddress(const std::string& host, int port) {
    return "http://" + host + ":" + IntToStr(port) + "/SQL";
}

void WriteRequestBody(TDicomAttributes& request, TStream& body) {
    WriteToStream(request, body, tsIL, 100, false, -1);
}

std::unique_ptr<TDicomAttributes> ReadResponseBody(TStream& body) {
    if (body.GetSize() == 0) return nullptr;
    // Reading starts from the beginning wherever the stream's position was left, for instance at
    // its end after being filled.
    body.Seek(0, TSeekOrigin::soBeginning);
    TDicomDataset dataset;
    dataset.LoadFromStream(body, false, false);
    // Detaching hands the attributes to the caller, so they outlive the local data set.
    return dataset.DetachAttributes();
}

} // namespace vistrel
