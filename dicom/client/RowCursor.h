#pragma once
// TRowCursor: rows of a table read one after another, each field by its name
// as text, integer or date. The row-loading jobs of the loader thread read an
// archive index table through it; the memory table implements it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

// A field asked for by a name the table lacks: "Field 'NAME' not found".
VISTREL_EXCEPTION(EDatabaseError, Exception);

class TRowCursor {
public:
    virtual ~TRowCursor() = default;

    // Goes to the first row; Eof holds when there is none.
    virtual void First() = 0;
    // Goes to the next row; past the last one Eof holds.
    virtual void Next() = 0;
    virtual bool Eof() const = 0;

    // Field names compare without regard to ASCII case.
    virtual bool HasField(const std::string& name) const = 0;
    // The current row's field. A name the table lacks raises EDatabaseError; a
    // value that has no such form raises EConvertError; an empty (null) value
    // reads as "", 0 and 0.0.
    virtual std::string AsString(const std::string& name) const = 0;
    virtual int32_t AsInteger(const std::string& name) const = 0;
    virtual TDateTime AsDateTime(const std::string& name) const = 0;
};

// The field's text trimmed of leading and trailing characters below 33.
inline std::string FieldText(const TRowCursor& rows, const std::string& name) { return Trim(rows.AsString(name)); }

} // namespace vistrel
