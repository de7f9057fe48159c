#pragma once
// The private elements of groups 2809 and 2813 through which the library and its
// application server talk: requests, answers, field descriptors, rows and data files.
// The dictionary gives each its value representation.
#include <cstdint>
#include <memory>
#include <vector>

#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

struct TAppTag {
    uint16_t Group;
    uint16_t Element;
};

namespace apptag {
// Requests and answers.
inline constexpr TAppTag FunctionCode{0x2809, 0x0001};
inline constexpr TAppTag DBLinkName{0x2809, 0x0002};
inline constexpr TAppTag SQLString{0x2809, 0x0003};
inline constexpr TAppTag SelectedProfileName{0x2809, 0x000A};
inline constexpr TAppTag SelectedStateName{0x2809, 0x000B};
inline constexpr TAppTag WhereSQL{0x2809, 0x000C};
inline constexpr TAppTag CommonParameter{0x2809, 0x0010};
inline constexpr TAppTag FieldCount{0x2809, 0x0011};
inline constexpr TAppTag RecordCount{0x2809, 0x0012};
inline constexpr TAppTag Scripter{0x2809, 0x0015};
inline constexpr TAppTag TaskDefine{0x2809, 0x0016};
inline constexpr TAppTag FileName{0x2809, 0x0017};
inline constexpr TAppTag AnalyzeScripter{0x2809, 0x001A};
inline constexpr TAppTag ImageSelectedFlag{0x2809, 0x001C};
inline constexpr TAppTag ServerDatabaseType{0x2809, 0x002C};
inline constexpr TAppTag OperationMessage{0x2809, 0x1003};
inline constexpr TAppTag DBOperationResult{0x2809, 0x1004};
inline constexpr TAppTag NeedSendStructure{0x2809, 0x1005};
// Parameter and statement items.
inline constexpr TAppTag ParamInteger{0x2809, 0x0020};
inline constexpr TAppTag ParamDecimal{0x2809, 0x0021};
inline constexpr TAppTag ParamMemo{0x2809, 0x0023};
inline constexpr TAppTag ParamBlob{0x2809, 0x0024};
inline constexpr TAppTag ParamDatetime{0x2809, 0x0025};
inline constexpr TAppTag ParamName{0x2809, 0x0028};
inline constexpr TAppTag ParamKind{0x2809, 0x0029};  // also the new key of a GENID answer
inline constexpr TAppTag ParamSequence{0x2809, 0x002A};
inline constexpr TAppTag CommitSequence{0x2809, 0x002B};
// Field descriptors and rows.
inline constexpr TAppTag FieldDefines{0x2813, 0x0100};
inline constexpr TAppTag FieldName{0x2813, 0x0101};
inline constexpr TAppTag FieldDataType{0x2813, 0x0102};
inline constexpr TAppTag FieldDataSize{0x2813, 0x0103};
inline constexpr TAppTag FieldIndex{0x2813, 0x0104};
inline constexpr TAppTag FieldRequired{0x2813, 0x0105};
inline constexpr TAppTag AllData{0x2813, 0x0110};
inline constexpr TAppTag ARecord{0x2813, 0x0111};
inline constexpr TAppTag IntegerValue{0x2813, 0x0120};
inline constexpr TAppTag DecimalValue{0x2813, 0x0121};
inline constexpr TAppTag MemoValue{0x2813, 0x0123};
inline constexpr TAppTag BlobValue{0x2813, 0x0124};
inline constexpr TAppTag DatetimeValue{0x2813, 0x0125};
inline constexpr TAppTag DateValue{0x2813, 0x0126};
inline constexpr TAppTag TimeValue{0x2813, 0x0127};
} // namespace apptag

inline TDicomAttribute* Find(TDicomAttributes& list, TAppTag tag) { return list.Find(tag.Group, tag.Element); }
inline TDicomAttribute* FindOrAdd(TDicomAttributes& list, TAppTag tag) {
    return list.FindOrAdd(tag.Group, tag.Element);
}
inline std::string GetString(TDicomAttributes& list, TAppTag tag) { return list.GetString(tag.Group, tag.Element); }
inline int GetInteger(TDicomAttributes& list, TAppTag tag) { return list.GetInteger(tag.Group, tag.Element); }
inline void SetString(TDicomAttributes& list, TAppTag tag, const std::string& text) {
    list.SetString(tag.Group, tag.Element, text);
}
inline void SetInteger(TDicomAttributes& list, TAppTag tag, int value) {
    list.SetInteger(tag.Group, tag.Element, value);
}

// The bytes as the binary value of a; none when they are empty.
inline void AddBytes(TDicomAttribute& a, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    auto stream = std::make_unique<TOBStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    a.AddValue(std::move(stream));
}

// The sequence element with the tag, or nullptr when absent or not a sequence.
inline TDicomAttribute* FindSequence(TDicomAttributes& list, TAppTag tag) {
    TDicomAttribute* a = Find(list, tag);
    return a && a->ValueKind == vkSequence ? a : nullptr;
}

} // namespace vistrel
