#pragma once
// The DICOM text forms of numbers, dates and times (DS, IS, DA, TM, DT) and
// the splitting of a text block into values. "." is the decimal separator
// whatever the user's settings; nothing here reads the C locale.
#include <string>
#include <string_view>
#include <vector>

#include "dicom/dictionary/DCM_Dict.h"
#include "platform/runtime/DateTime.h"

namespace vistrel {

// DS text to double; false (value 0) when the trimmed text is not a finite
// decimal number. A leading "+" is accepted.
bool TryDicomStrToFloat(std::string_view text, double& value);
// The same, 0 for a text that is not a number.
double DicomStrToFloat(std::string_view text);
// Fixed notation, 14 significant digits, 6 decimals: 0.5 -> "0.500000".
std::string DicomFloatToStr(double value);
// The shortest DS text (at most 16 characters, fixed or with an exponent) that reads
// back as the same double; when none does, the closest 16-character one. NaN and
// infinities have no DS form and raise EConvertError.
std::string DicomFloatToDSText(double value);

// IS text to integer: trimmed, the platform's integer conversion; false (0)
// when it is not an integer of 32 bits.
bool TryDicomStrToInt(std::string_view text, int& value);

// "yyyymmdd".
std::string DicomDateToStr(TDateTime value);
// "hhnnss.zzz000".
std::string DicomTimeToStr(TDateTime value);
// "yyyymmddhhnnss.zzz000".
std::string DicomDateTimeToStr(TDateTime value);

// DA text: "yyyymmdd", "yyyy.mm.dd" or "yyyy-mm-dd" (blanks around ignored).
// Raises EConvertError for a text that names no date (a zero or impossible
// year, month or day, or other characters).
TDateTime DicomStrToDate(std::string_view text);
// DT text "yyyy[mm[dd[hh[nn[ss[.f...]]]]]][&zzxx]": missing month and day
// count as 1, missing time parts as 0; the fraction is read to milliseconds
// (".09" is 90 ms) and the offset is not part of the value. Raises
// EConvertError for unreadable text.
TDateTime DicomStrToDateTime(std::string_view text);
// TM text "hh[nn[ss[.f...]]]" or the old "hh:nn[:ss[.f...]]"; missing parts
// count as 0, the fraction is read to milliseconds. Raises EConvertError for
// unreadable text.
TDateTime DicomStrToTime(std::string_view text);

// The separator between the values of a text element: "-" for DA, "\" else.
char DicomValueSeparator(TDicomTypeCode typeCode);

// Cuts a text block at each separator: every piece is a value at its
// position, empty ones included, so joining the values gives the block back;
// a block without separator is one value, padding included.
std::vector<std::string> SplitDicomValues(std::string_view block, char separator);
// The values joined by the separator.
std::string JoinDicomValues(const std::vector<std::string>& values, char separator);

} // namespace vistrel
