#pragma once
// "Exportar....": every image of a data-set list rendered for export (24-bit, no
// overlay text) and written as <base>_0000.jpg, <base>_0001.jpg ... or as Windows
// bitmaps, with a busy box naming each file.
#include <string>

namespace vistrel {

class TDicomDatasets;

inline const std::string ExportDialogTitle = "Exportar";
inline const std::string ExportFilter = "JPEG Imagens(*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp";
inline const std::string ExportBusyText = "Aguarde... salvando as imagens...";
inline const std::string ExportFileBusyText = "Aguarde... Estou exportando as imagens ";

// The filter indices of ExportFilter (1-based, as a save dialog reports them).
enum TExportFilter : int { efJpeg = 1, efBitmap = 2 };

// What the export asks of its busy box.
class TExportBusyBox {
public:
    virtual ~TExportBusyBox() = default;
    virtual void Show(const std::string& text) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void Close() = 0;
};

// The chosen name without its extension (the folder part keeps its dots).
std::string ExportBaseName(const std::string& chosenName);
// base + "_" + the index in at least four digits + ".jpg" (filter 1) or ".bmp" (2).
std::string ExportFileName(const std::string& base, int index, int filterIndex);

// The busy box's text while name is written: ExportFileBusyText + name, cut to 255
// characters (never inside a UTF-8 sequence).
std::string ExportBusyLine(const std::string& name);

// Writes the pictures of every data set of the list that has an image; the number
// written. A file that cannot be written raises (EFCreateError or the picture's own
// exception) after the busy box was closed: it is closed on every path.
int ExportImages(TDicomDatasets& list, const std::string& chosenName, int filterIndex, TExportBusyBox& busy);

} // namespace vistrel
