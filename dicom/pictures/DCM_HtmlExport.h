#pragma once
// The HTML export: a picture n.bmp per data set of a list (its list index n), a movie
// n.mpg per multi-frame image, and an "index.htm" page that shows the pictures.
#include <string>

namespace vistrel {

class TDicomDatasets;

// The text with &, <, > and " as entities.
std::string HtmlEscape(const std::string& text);

// Writes the pictures of every visible data set (with selectedOnly those with a
// selected image), last first, and then Folder/index.htm titled title + "-PACS". The
// folder is made when missing. An index past 9999 is refused before anything is
// written; when files of those names exist, Ui() is asked once and No (the answer
// without services) writes nothing and returns false. A data set without an image
// that renders raises.
bool SaveDatasetsAsHtml(const std::string& title, TDicomDatasets& datasets, const std::string& folder,
                        bool selectedOnly);

} // namespace vistrel
