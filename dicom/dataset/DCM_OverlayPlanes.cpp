#include "dicom/dataset/DCM_OverlayPlanes.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/OBStream.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Groups the dictionary does not know (6016 and up) come from implicit VR files as
// bytes: their US and CS values are read from those bytes, little endian.
const TOBStream* Bytes(const TDicomAttribute* a) {
    return a && a->ValueKind == vkBinary ? a->GetStream(0) : nullptr;
}

int64_t OverlayCount(const TDicomAttribute* a) {
    if (!a) return 0;
    if (const TOBStream* s = Bytes(a)) return s->Size() >= 2 ? s->Memory()[0] | s->Memory()[1] << 8 : 0;
    return std::max(0, a->GetAsInteger(0));
}

std::string OverlayType(const TDicomAttribute* a) {
    if (!a) return "";
    if (const TOBStream* s = Bytes(a))
        return Trim(std::string(reinterpret_cast<const char*>(s->Memory()), static_cast<size_t>(s->Size())));
    return Trim(a->GetAsString(0));
}

} // namespace

void LoadOverlayPlanes(TDicomImage& image) {
    if (!image.OverlayMask.empty() || !image.Attributes || !image.Attributes->Find(0x6000, 0x0010)) return;
    // The mask is as large as a frame: it is made only beside a frame that holds
    // Columns x Rows pixels.
    if (!image.FrameUsable(image.GetFrame(image.CurrentFrame), 1, 1)) return;
    TDicomAttributes& a = *image.Attributes;
    const int64_t pixels = int64_t(image.Columns) * image.Rows;
    image.OverlayMask.assign(static_cast<size_t>(pixels), 0);
    image.OverlayPlaneCount = 0;
    uint16_t* mask = image.OverlayMask.data();
    for (int k = 0; k < MaxOverlayPlanes; ++k) {
        const uint16_t group = uint16_t(0x6000 + 2 * k);
        TDicomAttribute* rows = a.Find(group, 0x0010);
        if (!rows) break;
        if (OverlayType(a.Find(group, 0x0040)) != "G") continue;
        const TOBStream* data = Bytes(a.Find(group, 0x3000));
        if (data && data->Size() > 0) {
            const int64_t bits = std::min({OverlayCount(rows) * OverlayCount(a.Find(group, 0x0011)),
                                           data->Size() * 8, pixels});
            const uint8_t* in = data->Memory();
            const uint16_t bit = uint16_t(1u << image.OverlayPlaneCount);
            for (int64_t byte = 0; byte * 8 < bits; ++byte) {
                const uint8_t b = in[byte];
                if (b == 0) continue;
                const int64_t end = std::min<int64_t>(8, bits - byte * 8);
                for (int64_t j = 0; j < end; ++j)
                    if (b >> j & 1) mask[byte * 8 + j] |= bit;
            }
        }
        ++image.OverlayPlaneCount;
    }
}

} // namespace vistrel
