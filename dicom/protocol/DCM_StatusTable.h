#pragma once
// The DIMSE status codes with their texts and categories: the one read-only table through
// which a status value reaches a user as four hexadecimal digits and its text in brackets.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/Events.h"

namespace vistrel {

// TStatusEntry::Category values.
inline constexpr int scSuccess = 1;
inline constexpr int scPending = 2;
inline constexpr int scCancel = 3;
inline constexpr int scWarning = 4;
inline constexpr int scFailure = 5;

class TStatusEntry : public TObject {
public:
    TStatusEntry(std::uint16_t code, std::string text, int category)
        : Code(code), Text(std::move(text)), Category(category) {}
    std::uint16_t Code;
    std::string Text;
    int Category;
    // "FF00 [StatusEntry.PENDING]": the code as four upper-case hexadecimal digits.
    std::string GetText() const;
};

class TStatus : public TObject {
public:
    // The general list, ascending by code.
    TStatus();
    // The entry of the code, else of its family (A900 for A9xx, C000 for Cxxx), else
    // DefaultEntry.
    const TStatusEntry& GetEntry(std::uint16_t code) const;
    const TStatusEntry DefaultEntry{0, "?", 0};
    const std::vector<TStatusEntry>& Entries() const { return List; }

private:
    const TStatusEntry* Search(std::uint16_t code) const;
    std::vector<TStatusEntry> List;
};

// The one table, made on first use (thread-safe) and only read afterwards.
const TStatus& StatusTable();

// The entry's text for a status; for a code the table has no entry for, the code
// received followed by " [?]" (the default entry's own text reads as success).
std::string StatusText(int status);

// A pending status (FF00, FF01): more responses of the same request follow.
bool IsPendingStatus(int status);

} // namespace vistrel
