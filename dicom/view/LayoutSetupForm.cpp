/*
 * Writes a number into the spin edit as text, whatever MinValue says.
 */
#include "dicom/view/LayoutSetupForm.h"

#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TLayoutSpinEdit::SetValue(int value) { Text = IntToStr(value); }

} // namespace vistrel
