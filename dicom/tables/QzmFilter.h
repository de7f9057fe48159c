#pragma once
// The filter expressions of the in-memory table: comparisons of a field with a literal,
// joined by "and" and "or", with parentheses:
//     STUDYUID='1.2.3' and (IMGNO>=2 or LOADDATE<'25/12/2024')
// Operators = <> < <= > >=; keywords in any case; a quoted literal doubles its quotes.
// A literal is converted to its field's type when the filter is compiled (a date through
// the short date format, unquoted numbers with "."), and rows compare by value, never as
// text. A null field matches no comparison. Malformed text raises EDatabaseError naming
// the place.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/tables/QzmFields.h"

namespace vistrel {

class TQzmFilter {
public:
    // Compiles `text` against the table's fields; empty text (blanks only) passes every row.
    TQzmFilter(std::string_view text, const std::vector<std::unique_ptr<TQzmField>>& fields);
    ~TQzmFilter();
    TQzmFilter(TQzmFilter&&) noexcept;
    TQzmFilter& operator=(TQzmFilter&&) noexcept;

    // Whether a row with these values passes.
    bool Matches(const std::vector<TQzmStored>& row) const;

    struct TNode;

private:
    std::unique_ptr<TNode> root_;
};

} // namespace vistrel
