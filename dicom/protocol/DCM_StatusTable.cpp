/*
 * Maps a DIMSE status code to its category and display text. The rows are copied once, in their
 * order, into the list that TStatus holds; lookups then search that list by halves. GetEntry tries
 * the exact code, then its family code, then the default entry, and the free functions at the end
 * go through it on the shared table. Nothing changes the list after construction, so the
 * references handed out stay good for as long as their table lives.
 */
#include "dicom/protocol/DCM_StatusTable.h"

#include <algorithm>


namespace vistrel {

namespace {

// Holds plain values and a literal pointer only, so that the table can be constexpr; the
// std::string copies are made in the TStatus constructor.
struct TStatusRow {
    std::uint16_t Code;
    int Category;
    const char* Text;
};

constexpr int S = scSuccess, P = scPending, C = scCancel, W = scWarning, F = scFailure;

// Ascending by code: GetEntry searches it by halves.
constexpr TStatusRow StatusRows[] = {
    {0x0000, S, "Success"},
    {0x0001, S, "Success: Partial Study Content exists on system supporting SCP"},
    {0x0002, S, "Success: None of the Study Content exists on system supporting SCP"},
    {0x0003, S, "Success: It is StatusEntry.UNKNOWN whether or not study content exists on system supporting SCP"},
    {0x0105, F, "Failure: No such attribute"},
    {0x0106, F, "Failure: Invalid attribute value"},
    {0x0107, W, "Warning: Attribute list error"},
    {0x0110, F, "Failure: Processing StatusEntry.FAILURE"},
    {0x0111, F, "Failure: Duplicate SOP instance"},
    {0x0112, F, "Failure: No such object instance"},
    {0x0113, F, "Failure: No such event type"},
    {0x0114, F, "Failure: No such argument"},
    {0x0115, F, "Failure: Invalid argument value"},
    {0x0116, W, "Warning: Attribute Value Out of Range"},
    {0x0117, F, "Failure: Invalid object instance"},
    {0x0118, F, "Failure: No such SOP class"},
    {0x0119, F, "Failure: Class-instance conflict"},
    {0x0120, F, "Failure: Missing attribute"},
    {0x0121, F, "Failure: Missing attribute value"},
    {0x0122, F, "Refused: SOP class not supported"},
    {0x0210, F, "Failure: Duplicate invocation"},
    {0x0211, F, "Failure: Unrecognized operation"},
    {0x0212, F, "Failure: Mistyped argument"},
    {0x0213, F, "Failure: Resource limitation"},
    {0xA700, F, "Refused: Out of Resources"},
    {0xA900, F, "Failure: Data Set does not match SOP Class"},
    {0xB000, W, "Warning: Coercion of Data Elements"},
    {0xB006, W, "Warning: Elements Discarded"},
    {0xB007, W, "Warning: Data Set does not match SOP Class"},
    {0xB600, W, "Warning: Memory allocation not supported"},
    {0xB601, W, "Warning: Film session printing (collation) is not supported"},
    {0xB602, W, "Warning: Film Session SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
    {0xB603, W, "Warning: Film Box SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
    {0xB604, W, "Warning: Image size is larger than image box size, the image has been demagnified"},
    {0xB605, W, "Warning: Requested Min Density or Max Density outside of printers operating range"},
    {0xB609, W, "Warning: Image size is larger than the Image Box size. The Image has been cropped to fit"},
    {0xB60A, W, "Warning: Image size is larger than the Image Box size. Image or Combined Print Image has been decimated to fit"},
    {0xC000, F, "Failure: Cannot understand"},
    {0xC600, F, "Failure: Film Session SOP Instance hierarchy does not contain Film Box SOP Instances"},
    {0xC601, F, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
    {0xC602, F, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
    {0xC603, F, "Failure: Image size is larger than image box size"},
    {0xC605, F, "Failure: Insufficient memory in printer to store the image"},
    {0xC613, F, "Failure: Combined Print Image size is larger than the Image Box size"},
    {0xC616, F, "Failure: There is an existing Film Box that has not been printed and N-ACTION at the Film Session level is not supported"},
    {0xFE00, C, "StatusEntry.CANCEL"},
    {0xFF00, P, "StatusEntry.PENDING"},
    {0xFF01, P, "StatusEntry.PENDING - one or more Optional Keys were not supported"},
};

// The family code whose entry stands for a code of no entry of its own; 0 for none.
std::uint16_t StatusFamily(std::uint16_t code) {
    // Reached only after the exact search fails: C601 keeps its own text, while C612, which has no
    // row, is answered by C000.
    if (code >= 0xA900 && code <= 0xA9FF) return 0xA900;
    if (code >= 0xC000 && code <= 0xCFFF) return 0xC000;
    return 0;
}

} // namespace

std::string TStatusEntry::GetText() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    // Fills from the right, the lowest four bits first: for FF01, i = 0 puts '1' at index 3 and i
    // = 3 puts 'F' at index 0. Leading zeros stay, so 0x0105 reads "0105".
    for (int i = 0; i < 4; ++i) text[static_cast<size_t>(3 - i)] = digits[(Code >> (4 * i)) & 0xF];
    return text + " [" + Text + "]";
}

// Row order is kept and not sorted here, so a row added out of place in StatusRows would make
// Search miss codes.
TStatus::TStatus() {
    List.reserve(std::size(StatusRows));
    for (const TStatusRow& row : StatusRows) List.emplace_back(row.Code, row.Text, row.Category);
}

const TStatusEntry* TStatus::Search(std::uint16_t code) const {
    // lower_bound gives the first entry not below the code, which need not be a match: 0x0104
    // lands on 0x0105, so the code is compared again before the entry is returned.
    const auto it = std::lower_bound(List.begin(), List.end(), code,
                                     [](const TStatusEntry& e, std::uint16_t c) { return e.Code < c; });
    return it != List.end() && it->Code == code ? &*it : nullptr;
}

const TStatusEntry& TStatus::GetEntry(std::uint16_t code) const {
    if (const TStatusEntry* entry = Search(code)) return *entry;
    // A family of 0 means none and must not be searched for, since 0x0000 has a row of its own and
    // an unknown code would come back as Success.
    if (const std::uint16_t family = StatusFamily(code)) {
        if (const TStatusEntry* entry = Search(family)) return *entry;
    }
    return DefaultEntry;
}

const TStatus& StatusTable() {
    static const TStatus table;
    return table;
}

std::string StatusText(int status) {
    const auto code = static_cast<std::uint16_t>(status);
    const TStatusEntry& entry = StatusTable().GetEntry(code);
    // The default entry is recognised by its address, not its code, because its code of 0 is also
    // that of Success. A code such as B001, with neither row nor family, gets a temporary entry
    // and reads "B001 [?]".
    if (&entry != &StatusTable().DefaultEntry) return entry.GetText();
    return TStatusEntry(code, entry.Text, entry.Category).GetText();
}

bool IsPendingStatus(int status) {
    // Checked before the cast, which keeps only the low 16 bits: 0x1FF00 and -256 would both turn
    // into FF00 and pass for pending. An unknown code has the default category 0 and is not
    // pending.
    if (status < 0 || status > 0xFFFF) return false;
    return StatusTable().GetEntry(static_cast<std::uint16_t>(status)).Category == scPending;
}

} // namespace vistrel
