#pragma once
// The dump format of the tools that print data sets (vistrel-dump, vistrel-net):
//   (gggg,eeee) VR value[\value...]
// text values as read without trailing blanks, numbers, dates and times in their DICOM
// text form, binary values as <N bytes>, pixel data as <pixel data: N frames>, and
// sequence items as "(fffe,e000) item" lines with their elements two spaces deeper.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomText.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel::tool {

// Only blanks go: other control characters are part of the text.
inline std::string WithoutTrailingBlanks(const std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

inline std::string VRText(const TDicomAttribute& a) {
    if (a.TypeCode < 0 || a.TypeCode >= DicomTypeCount || a.TypeCode == vrUNKNOWN || a.TypeCode == vrNONE)
        return "UN";
    return std::string(DicomTypeNames[static_cast<std::size_t>(a.TypeCode)].substr(0, 2));
}

inline std::string ValueText(const TDicomAttribute& a, int i) {
    const TDicomValue& v = a.GetValue(i);
    if (v.Unreadable) return WithoutTrailingBlanks(v.Text);
    switch (a.ValueKind) {
    case vkString: return WithoutTrailingBlanks(v.Text);
    case vkInteger:
        if (a.TypeCode == vrAT) return LowerCase(IntToHex(static_cast<std::uint32_t>(v.Integer), 8));
        // "US or SS" values hold their sign once read: signed pixels give negative ones
        if (a.TypeCode == vrUL || a.TypeCode == vrUS) return IntToStr(static_cast<std::uint32_t>(v.Integer));
        return IntToStr(v.Integer);
    case vkSmallInt: return IntToStr(v.SmallInt);
    case vkSingle: return DicomFloatToStr(v.Single);
    case vkDouble: return DicomFloatToStr(v.Double);
    case vkDateTime: return a.TypeCode == vrDT ? DicomDateTimeToStr(v.Double) : DicomDateToStr(v.Double);
    case vkTime: return DicomTimeToStr(v.Double);
    case vkBinary: return "<" + IntToStr(v.Stream() ? v.Stream()->Size() : 0) + " bytes>";
    default: return "";
    }
}

// With a file, out is written to it and emptied whenever it holds 64 KB, so that
// a long data set never lies in memory twice.
inline void DumpAttributes(TDicomAttributes& list, int level, std::string& out, std::FILE* file) {
    const std::string pad(static_cast<std::size_t>(2 * level), ' ');
    for (int e = 0; e < list.GetCount(); ++e) {
        if (file && out.size() >= (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), file);
            out.clear();
        }
        TDicomAttribute& a = *list.GetItem(e);
        out += pad + "(" + LowerCase(IntToHex(a.Group, 4)) + "," + LowerCase(IntToHex(a.Element, 4)) + ") " + VRText(a);
        if (a.ValueKind == vkSequence) {
            out += "\n";
            for (int i = 0; i < a.GetCount(); ++i) {
                out += pad + "  (fffe,e000) item\n";
                DumpAttributes(*a.GetItem(i), level + 2, out, file);
            }
            continue;
        }
        if (a.ValueKind == vkPixelData) {
            if (a.GetCount() > 0) out += " <pixel data: " + IntToStr(a.GetCount()) + " frames>";
            out += "\n";
            continue;
        }
        if (a.GetCount() > 0) {
            out += " ";
            for (int i = 0; i < a.GetCount(); ++i) out += (i ? "\\" : "") + ValueText(a, i);
        }
        out += "\n";
    }
}

inline void DumpAttributes(TDicomAttributes& list, int level, std::string& out) {
    DumpAttributes(list, level, out, nullptr);
}

} // namespace vistrel::tool
