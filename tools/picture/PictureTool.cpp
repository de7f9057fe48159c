// vistrel-picture: the picture classes of the format registry, chosen by file extension.
//   info FILE                      format, width, height, pixel format, TIFF private tags
//   convert IN OUT [options]       IN read and written again in OUT's format
//   from-dicom FILE.dcm FRAME OUT [options]
//                                  frame FRAME (from 0) rendered as the image export
//                                  renders it (the image's window, no overlay texts)
// Options where OUT's format has them: --quality N (JPEG; TIFF with JPEG compression)
// and --compression NAME (TIFF: a compression's name, in any case, blanks and commas
// optional; PNG: the zlib level 1, 5 or 9).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/pictures/PictureFormats.h"
#include "dicom/pictures/PlmDcxGr.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "dicom/pictures/PlmPcxGr.h"
#include "dicom/pictures/PlmPngGr.h"
#include "dicom/pictures/PlmPpmGr.h"
#include "dicom/pictures/PlmTgaGr.h"
#include "dicom/pictures/PlmTifGr.h"
#include "platform/graphics/Bitmap24.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;
using vistrel::tool::TUsageError;

namespace {

const char* const UsageText =
    "usage: vistrel-picture info FILE\n"
    "       vistrel-picture convert IN OUT [--quality N] [--compression NAME]\n"
    "       vistrel-picture from-dicom FILE.dcm FRAME OUT [--quality N] [--compression NAME]\n"
    "Formats by extension through the picture registry. --quality: JPEG, and TIFF with\n"
    "JPEG compression. --compression: TIFF (None, Packbits, \"CCITT Group 3, 1D\",\n"
    "\"CCITT Group 3, 2D\", \"CCITT Group 4\", ZLib, JPEG), PNG (zlib level 1, 5 or 9).\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

const std::set<std::string> SaveOptions{"--quality", "--compression"};

// The registered picture format of a file's extension.
const TGraphicFormat& FormatOf(const std::string& fileName) {
    // Only the last suffix counts, and it keeps its dot: "scan.old.png" gives ".png". A name
    // without a suffix gives an empty string, which then appears as "" in the message below.
    const std::string extension = std::filesystem::path(fileName).extension().string();
    const TGraphicFormat* format = FindGraphicFormat(extension);
    if (!format) throw Exception("No picture format for the extension \"" + extension + "\" of " + fileName);
    return *format;
}

// Creates the picture object without opening the file, so a command can settle OUT's class and
// check its options before any image is read.
std::unique_ptr<TDibGraphic> PictureFor(const std::string& fileName) { return FormatOf(fileName).Create(); }

// Letters and digits only, in lower case: "CCITT Group 3, 1D" as "ccittgroup31d".
std::string NameKey(const std::string& name) {
    std::string key;
    for (char c : LowerCase(name))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    return key;
}

// Both sides go through NameKey, so "ccitt group 4" and "CCITTGroup4" meet at "ccittgroup4". The
// loop relies on the enumerators running without gaps from 0 to tcJpeg; one placed after tcJpeg
// would not be found by name.
TTiffCompression TiffCompressionNamed(const std::string& name) {
    for (int i = 0; i <= static_cast<int>(TTiffCompression::tcJpeg); ++i) {
        const auto compression = static_cast<TTiffCompression>(i);
        if (NameKey(TiffCompressionName(compression)) == NameKey(name)) return compression;
    }
    throw TUsageError{"no TIFF compression named " + name};
}

// The save options, checked against OUT's picture class before anything is read.
struct TSaveOptions {
    // -1 stands for an option not given; ApplySaveOptions then leaves the picture's own setting
    // alone.
    int Quality = -1;      // none below 0
    // The number has a meaning only together with OUT's class: 2 is zlib level 9 for PNG but an
    // enumerator for TIFF. Apply the options only to the picture they were made for.
    int Compression = -1;  // a TTiffCompression, or the PNG level index 0..2
};

// The class of the picture object decides which options fit, and one that doesn't fit is refused
// rather than ignored. The result holds plain numbers, because the TIFF compression can be set
// only later, once the picture has its image.
TSaveOptions SaveOptionsFor(const TDibGraphic& picture, const TArguments& args) {
    const bool jpeg = dynamic_cast<const TJpegGraphic*>(&picture) != nullptr;
    const bool tiff = dynamic_cast<const TTiffGraphic*>(&picture) != nullptr;
    const bool png = dynamic_cast<const TPngGraphic*>(&picture) != nullptr;
    TSaveOptions options;
    if (args.Has("--quality")) {
        options.Quality = TArguments::Integer(args.Value("--quality"), "--quality");
        // TIFF passes here whatever its compression, so a quality given along with, say, Packbits
        // is accepted too.
        if (!jpeg && !tiff) throw TUsageError{"--quality is for JPEG and TIFF pictures"};
        if (options.Quality < 0 || options.Quality > 100) throw TUsageError{"--quality must be 0 to 100"};
    }
    if (args.Has("--compression")) {
        const std::string& name = args.Value("--compression");
        if (tiff) {
            options.Compression = static_cast<int>(TiffCompressionNamed(name));
        } else if (png) {
            const int level = TArguments::Integer(name, "--compression");
            if (level != 1 && level != 5 && level != 9) throw TUsageError{"PNG compression is the zlib level 1, 5 or 9"};
            // The picture takes an index, not the zlib level: 1 becomes 0, 5 becomes 1, and 9, the
            // only value the check above leaves, becomes 2.
            options.Compression = level == 1 ? 0 : level == 5 ? 1 : 2;
        } else {
            throw TUsageError{"--compression is for TIFF and PNG pictures"};
        }
    }
    return options;
}

// On a picture that holds its image: the TIFF compression is the library's to refuse
// for the picture's pixel format.
void ApplySaveOptions(TDibGraphic& picture, const TSaveOptions& options) {
    // The narrowing cast loses nothing, since SaveOptionsFor has limited the quality to 0 to 100.
    if (auto* jpeg = dynamic_cast<TJpegGraphic*>(&picture); jpeg && options.Quality >= 0)
        jpeg->Quality = static_cast<uint8_t>(options.Quality);
    if (auto* tiff = dynamic_cast<TTiffGraphic*>(&picture)) {
        if (options.Quality >= 0) tiff->JpegQuality = options.Quality;
        if (options.Compression >= 0) tiff->SetCompression(static_cast<TTiffCompression>(options.Compression));
    }
    if (auto* png = dynamic_cast<TPngGraphic*>(&picture); png && options.Compression >= 0)
        png->CompressionLevel = static_cast<uint8_t>(options.Compression);
}

int Info(std::vector<std::string> words) {
    // The name is copied because the TArguments object is a temporary that is gone at the end of
    // this statement.
    const std::string file = TArguments(std::move(words), {}).Positional(1)[0];
    const TGraphicFormat& format = FormatOf(file);
    std::unique_ptr<TDibGraphic> picture = format.Create();
    auto* tiff = dynamic_cast<TTiffGraphic*>(picture.get());
    // The tags are marked before LoadFromFile, since a mark set afterwards could no longer
    // influence what the load reads.
    if (tiff)
        for (TCustomTiffTag& tag : tiff->UserTags) tag.Read = true;
    picture->LoadFromFile(file);
    // The report is gathered first and written in one go, so a file that fails to load leaves
    // nothing on stdout.
    std::string out = "format " + format.Description + "\n";
    out += "width " + IntToStr(picture->GetWidth()) + "\n";
    out += "height " + IntToStr(picture->GetHeight()) + "\n";
    out += "pixel format " + ImageFormatName(picture->ImageFormat()) + "\n";
    // Numbers count from 1 and follow the tag's position, not the lines printed: with text only in
    // the first and third tags, UserTag1 and UserTag3 appear.
    if (tiff)
        for (size_t i = 0; i < tiff->UserTags.size(); ++i)
            if (!tiff->UserTags[i].Text.empty())
                out += "UserTag" + IntToStr(int64_t(i + 1)) + " " + tiff->UserTags[i].Text + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tool::ExitDone;
}

int Convert(std::vector<std::string> words) {
    const TArguments args(std::move(words), SaveOptions);
    const auto& names = args.Positional(2);
    std::unique_ptr<TDibGraphic> in = PictureFor(names[0]);
    std::unique_ptr<TDibGraphic> out = PictureFor(names[1]);
    // An unknown extension or an unfit option ends the command here at the latest, before IN is
    // read and with OUT untouched.
    const TSaveOptions options = SaveOptionsFor(*out, args);
    in->LoadFromFile(names[0]);
    out->TakeImage(*in);
    // Must stand between TakeImage and SaveToFile: the compression is judged by the pixel format
    // the picture now holds, and the save has to see it.
    ApplySaveOptions(*out, options);
    out->SaveToFile(names[1]);
    return tool::ExitDone;
}

int FromDicom(std::vector<std::string> words) {
    const TArguments args(std::move(words), SaveOptions);
    const auto& names = args.Positional(3);
    // Only the number's form is checked here; its range has to wait until the loaded image tells
    // its frame count.
    const int frame = TArguments::Integer(names[1], "FRAME");
    std::unique_ptr<TDibGraphic> out = PictureFor(names[2]);
    const TSaveOptions options = SaveOptionsFor(*out, args);
    TDicomDataset dataset;
    if (!dataset.LoadFromFile(names[0])) throw Exception("Not a DICOM file: " + names[0]);
    TDicomImage* image = dataset.Attributes->ImageData();
    if (!image) throw Exception("No image in " + names[0]);
    // Frames count from 0, so an image of 10 frames accepts 0 to 9.
    if (frame < 0 || frame >= image->GetFrameCount())
        throw Exception(Format("Frame %d out of range (%d frames)", {frame, image->GetFrameCount()}));
    // DrawToBitmap is given no frame number, so the frame has to be selected on the image first.
    image->CurrentFrame = frame;
    TBitmap bitmap;
    // A refused rendering and an empty bitmap count alike as failure, and either stops the command
    // before OUT is written. The false leaves out the overlay texts.
    if (!DrawToBitmap(*image, bitmap, false) || bitmap.Empty())
        throw Exception(Format("Frame %d does not render", {frame}));
    out->Assign(bitmap);
    ApplySaveOptions(*out, options);
    out->SaveToFile(names[2]);
    return tool::ExitDone;
}

} // namespace

// The registrations come before RunTool because the commands find their picture classes in the
// registry, and from-dicom needs the image maker when it loads its data set.
int main(int argc, char** argv) {
    RegisterPictureFormats();
    RegisterDicomImageMaker();
    RegisterPngGraphic();
    RegisterPpmGraphic();
    RegisterPcxGraphic();
    RegisterDcxGraphic();
    RegisterTgaGraphic();
    // Messages go to stderr, which keeps the stdout of info to its report lines.
    DecodeMessageBox() = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    return tool::RunTool("vistrel-picture", UsageText, argc, argv,
                         {{"info", Info}, {"convert", Convert}, {"from-dicom", FromDicom}});
}
