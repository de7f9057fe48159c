/*
 * Turns the project version set at build time into exactly four dotted numbers.
 */
#include "app/core/ProgramVersion.h"

#include <string_view>

#include "platform/runtime/SysUtils.h"

#ifndef VISTREL_PROJECT_VERSION
#define VISTREL_PROJECT_VERSION ""
#endif

namespace vistrel {

std::string ProgramFileVersion() {
    std::string_view version = VISTREL_PROJECT_VERSION;
    std::string parts[4];
    int n = 0;
    for (char c : version) {
        if (c == '.') {
            // A fourth dot ends the scan before parts[4] could be written: 1.2.3.4.5 gives
            // 1.2.3.4.
            if (++n == 4) break;
        } else {
            parts[n] += c;
        }
    }
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        // A part that is no number becomes 0, so 2.5 gives 2.5.0.0.
        text += IntToStr(StrToIntDef(parts[i], 0));
    }
    return text;
}

} // namespace vistrel
