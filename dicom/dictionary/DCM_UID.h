#pragma once
// The UID table: SOP classes, well-known SOP instances, meta SOP classes and
// transfer syntaxes by small integer identifier. Built once on first use and
// read-only afterwards; any thread may look rows up without a lock.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dicom/dictionary/DCM_Hash.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

using TUIDKind = std::int32_t;
inline constexpr TUIDKind ukSOPClass = 1;
inline constexpr TUIDKind ukSOPInstance = 2;
inline constexpr TUIDKind ukTransferSyntax = 3;
inline constexpr TUIDKind ukMetaSOPClass = 4;

// Transfer-syntax codes.
inline constexpr std::int32_t tsPR = 8192;
inline constexpr std::int32_t tsIL = 8193;
inline constexpr std::int32_t tsEL = 8194;
inline constexpr std::int32_t tsEB = 8195;
inline constexpr std::int32_t tsJB = 8196;
inline constexpr std::int32_t tsJL = 8197;
inline constexpr std::int32_t tsRL = 8198;
inline constexpr std::int32_t tsJP_2_4 = 8199;
inline constexpr std::int32_t tsJP_3_5 = 8200;
inline constexpr std::int32_t tsJP_6_8 = 8201;
inline constexpr std::int32_t tsJP_7_9 = 8202;
inline constexpr std::int32_t tsJP_10_12 = 8203;
inline constexpr std::int32_t tsJP_11_13 = 8204;
inline constexpr std::int32_t tsJP_14 = 8205;
inline constexpr std::int32_t tsJP_15 = 8206;
inline constexpr std::int32_t tsJP_16_18 = 8207;
inline constexpr std::int32_t tsJP_17_19 = 8208;
inline constexpr std::int32_t tsJP_20_22 = 8209;
inline constexpr std::int32_t tsJP_21_23 = 8210;
inline constexpr std::int32_t tsJP_24_26 = 8211;
inline constexpr std::int32_t tsJP_25_27 = 8212;
inline constexpr std::int32_t tsJP_28 = 8213;
inline constexpr std::int32_t tsJP_29 = 8214;
inline constexpr std::int32_t tsZLIB = 8215;
inline constexpr std::int32_t tsPPM = 8216;
inline constexpr std::int32_t tsBZIP = 8217;
inline constexpr std::int32_t tsJP_SL = 8218;
inline constexpr std::int32_t tsJP_SN = 8219;
inline constexpr std::int32_t tsJP_KI = 8220;
inline constexpr std::int32_t tsJP_KR = 8221;
inline constexpr std::int32_t tsZLIB1 = 8222;
inline constexpr std::int32_t tsPPM1 = 8223;
inline constexpr std::int32_t tsBZIP1 = 8224;
inline constexpr std::int32_t tsZLIB2 = 8225;
inline constexpr std::int32_t tsPPM2 = 8226;
inline constexpr std::int32_t tsBZIP2 = 8227;

class TUIDEntry : public TObject {
public:
    TUIDEntry(std::int32_t id, std::string uid, std::string name, std::string abbreviation,
              TUIDKind kind)
        : ID(id), UID(std::move(uid)), Name(std::move(name)),
          Abbreviation(std::move(abbreviation)), Kind(kind) {}
    std::int32_t ID;
    std::string UID;
    std::string Name;
    std::string Abbreviation;
    TUIDKind Kind;
};

class TUID : public TObject {
public:
    // Adds the built-in rows (SOP instances, SOP classes, meta SOP classes,
    // transfer syntaxes); the caller adds more rows and calls BuildIndex.
    TUID();
    ~TUID() override;
    TUID(const TUID&) = delete;
    TUID& operator=(const TUID&) = delete;

    // Appends a row; the list is sorted only by BuildIndex.
    void Add(std::unique_ptr<TUIDEntry> entry);
    // Stable sort by ID (rows sharing an ID keep their listed order) and a
    // new hash index over the UID texts.
    void BuildIndex();

    // First-listed row of the ID; raises Exception "UID not found".
    const TUIDEntry& FindByID(std::int32_t id) const;
    // Row of the exact UID text, any kind; raises Exception
    // "Unknown UID: '<uid>'" (the text as EchoedValue shows it).
    const TUIDEntry& FindByUID(std::string_view uid) const;
    // As FindByUID, but only transfer-syntax rows count: any other row
    // raises the same "Unknown UID: '<uid>'".
    const TUIDEntry& FindTransferSyntaxByUID(std::string_view uid) const;
    // UID text of FindByID(id).
    const std::string& GetUIDText(std::int32_t id) const;

    int Count() const { return static_cast<int>(Entries.size()); }
    // Rows in ID order (after BuildIndex).
    const TUIDEntry& EntryAt(int index) const { return *Entries.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::unique_ptr<TUIDEntry>> Entries;
    std::unique_ptr<THashList> UIDIndex;
};

// The one table (its built-in rows, the extra SOP classes, sorted and
// indexed), built on first use.
const TUID& UIDTable();

} // namespace vistrel
