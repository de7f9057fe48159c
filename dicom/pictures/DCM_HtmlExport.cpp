/*
 * Exports the chosen data sets as pictures and movies with one HTML page that shows them. A first
 * pass over the indices resolves the images and collects the target names, so a missing image, an
 * index past the limit or a declined overwrite ends the export before the folder is made. The
 * second pass renders and writes file after file while the page grows in memory; the page goes to
 * disk last. Writing a movie moves the image's current frame, which is put back before the picture
 * is drawn.
 */
#include "dicom/pictures/DCM_HtmlExport.h"

#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dictionary/DCM_UID.h"
#include "dicom/pictures/DCM_ExportFolder.h"
#include "dicom/pictures/DCM_MpegWrite.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Raises for a null data set as well as for one without an image.
TDicomImage& ImageToExport(TDicomDatasets& datasets, int index) {
    TDicomDataset* dataset = datasets.GetItem(index);
    TDicomImage* image = dataset ? ImageOf(dataset->Attributes.get()) : nullptr;
    if (!image) throw Exception(Format("Data set %d has no image to export", {index}));
    return *image;
}

// Why a data set's picture could not be drawn: a compressed frame its decoder refused.
std::string NoPictureText(TDicomDataset& dataset) {
    std::string text = "No Image Data or decompress fail";
    if (!dataset.MetaAttributes) return text;
    const std::string uid = UidText(*dataset.MetaAttributes, 0x0002, 0x0010);
    try {
        const TUIDEntry& syntax = UIDTable().FindTransferSyntaxByUID(uid);
        // A native syntax has no compression to fail, so the text then stays general.
        if (!IsNativeTransferSyntax(syntax.ID)) text += ": its " + uid + " (" + syntax.Name + ") data did not decode";
    } catch (const Exception&) {
        // A UID for which the lookup raises is still reported, without a name; an empty one adds
        // nothing.
        if (!uid.empty()) text += ": its " + uid + " data did not decode";
    }
    return text;
}

// The movie renders every frame; the picture shows the frame that was current.
void WriteMovie(TDicomDatasets& datasets, int index, TDicomImage& image, const std::string& fileName) {
    const int current = GetCurrentFrame(image);
    try {
        SaveImageAsMpeg(*datasets.GetItem(index)->Attributes, fileName);
    } catch (...) {
        SetCurrentFrame(image, current);
        throw;
    }
    SetCurrentFrame(image, current);
}

} // namespace

std::string HtmlEscape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Working on one input character at a time keeps the inserted ampersands from being
        // escaped again.
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool SaveDatasetsAsHtml(const std::string& title, TDicomDatasets& datasets, const std::string& folder,
                        bool selectedOnly) {
    const std::vector<int> indices = ExportIndices(datasets, selectedOnly);
    CheckExportIndices(indices);
    const std::string path = WithTrailingSlash(folder);
    std::vector<std::string> written{path + "index.htm"};
    for (int n : indices) {
        written.push_back(path + IntToStr(n) + ".bmp");
        // An image with several frames gets both files, so index 3 adds 3.bmp and 3.mpg to the
        // names checked.
        if (ImageToExport(datasets, n).GetFrameCount() > 1) written.push_back(path + IntToStr(n) + ".mpg");
    }
    if (!ConfirmOverwrite(written)) return false;
    MakeExportFolder(path);

    std::string page = "<html>\n<head>\n<title>" + HtmlEscape(title) + "-PACS</title>\n</head>\n<body>\n";
    for (int n : indices) {
        TDicomImage& image = ImageToExport(datasets, n);
        TDicomDataset& dataset = *datasets.GetItem(n);
        const std::string name = IntToStr(n);
        // Holds the name of the file in progress for the error text: the movie first, then the
        // picture.
        std::string file = name + ".mpg";
        try {
            if (image.GetFrameCount() > 1) WriteMovie(datasets, n, image, path + file);
            file = name + ".bmp";
            TBitmap bitmap;
            if (!DrawToBitmap(image, bitmap, false)) throw Exception(NoPictureText(dataset));
            bitmap.SaveToFile(path + file);
        } catch (Exception& e) {
            // which data set, and why; the exception keeps its class
            NameDataSetInError(e, file, dataset);
            throw;
        }
        page += "<h1><img src=\"" + IntToStr(n) + ".bmp\" width=\"" + IntToStr(image.Columns) + "\" height=\"" +
                IntToStr(image.Rows) + "\" border=\"0\" alt=\"\"></h1>\n";
    }
    page += "</body>\n</html>\n";
    // Written after the pictures, so when one of them fails no new page refers to it.
    TFileStream file(path + "index.htm", TFileMode::fmCreate);
    file.WriteBuffer(page.data(), static_cast<std::int64_t>(page.size()));
    return true;
}

} // namespace vistrel
