#pragma once
// One picture format's fuzz body: any bytes must end in a picture or in the library's
// exception, never in a crash, a hang or a leak. A picture read is written back and
// read again; multi-page formats read each of their first pages.
#include <cstddef>
#include <cstdint>

#include "dicom/pictures/PlmDiGrph.h"

namespace vistrel {

template <typename Picture>
int FuzzPicture(const uint8_t* bytes, size_t size) {
    TMemoryStream input;
    if (size > 0) input.WriteBuffer(bytes, static_cast<int64_t>(size));
    input.SetPosition(0);
    int pages = 1;
    try {
        pages = Picture().GetImageCount(input);
    } catch (const Exception&) {
    }
    for (int n = 1; n <= pages && n <= 4; ++n) {
        try {
            Picture picture;
            picture.PageIndex = n;
            input.SetPosition(0);
            picture.LoadFromStream(input);
            TMemoryStream output;
            picture.SaveToStream(output);
            output.SetPosition(0);
            Picture back;
            back.LoadFromStream(output);
        } catch (const Exception&) {
        }
    }
    return 0;
}

} // namespace vistrel
