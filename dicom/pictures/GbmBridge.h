#pragma once
// The bridge between the picture classes and the PCX/Targa codec: a TDibGraphic read
// from or written to a stream, the codec chosen by a file name that only carries the
// extension.
#include <string_view>

#include "dicom/pictures/PlmDiGrph.h"
#include "platform/pcxtga/Gbm.h"

namespace vistrel {

VISTREL_EXCEPTION(EGbmError, ENorvessaError);

// Reads the picture at the stream's position: 1, 4, 8 and 24 bits as ifBlackWhite,
// ifColor16, ifColor256 and ifTrueColor with the file's palette. EGbmError
// "gbm_guess_filetype failed.", "gbm_read_header failed." or "gbm_read_data failed.";
// sizes above the pictures' limit EOutOfResources.
void ReadGbmImage(TStream& stream, TDibGraphic& graphic, std::string_view fileName, const TGbmProgress& progress);
// Writes the picture: ifBlackWhite as 1 bit, ifGray16 and ifColor16 as 4, ifGray256 and
// ifColor256 as 8, ifTrueColor as 24 ("Internal error: Invalid image format" for
// if16Bit); "gbm_write failed." when the codec refuses.
void WriteGbmImage(TStream& stream, const TDibGraphic& graphic, std::string_view fileName,
                   const TGbmProgress& progress);

} // namespace vistrel
