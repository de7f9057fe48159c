#include "dicom/pictures/Graphic.h"

#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TGraphic::Assign(const TGraphic* source) {
    if (source) {
        source->AssignTo(*this);
        return;
    }
    throw EConvertError(Format("Cannot assign a %s to a %s", {"nil", ClassName()}));
}

void TGraphic::AssignTo(TGraphic& dest) const {
    throw EConvertError(Format("Cannot assign a %s to a %s", {ClassName(), dest.ClassName()}));
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    // encoded whole before the file is opened: a format that refuses leaves it as it was
    TMemoryStream encoded;
    SaveToStream(encoded);
    encoded.SaveToFile(fileName);
}

} // namespace vistrel
