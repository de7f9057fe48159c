#pragma once
// Texts on their way into Qt widgets. File texts (8-bit) go through the Windows-1252
// table; the UI's own texts are UTF-8. Labels and edits that show file texts are plain
// text; menu and tab captions made from file texts have their '&' doubled.
#include <string>
#include <string_view>

#include <QString>

class QLabel;

namespace vistrel {

QString FileTextToQString(std::string_view fileText);
QString UiTextToQString(std::string_view utf8);
// Characters without a Windows-1252 byte become '?'.
std::string QStringToFileText(const QString& text);
std::string QStringToUtf8(const QString& text);
// For QMenu, QTabBar and QAction captions: no file character becomes a mnemonic.
QString FileTextToQCaption(std::string_view fileText);
// The label shows the file text literally (Qt::PlainText).
void SetFileTextLabel(QLabel& label, std::string_view fileText);

// Registers the Liberation Sans faces that travel beside the program (or the system's)
// and makes Liberation Sans the application font; false when no face could be added.
bool InstallApplicationFont();

} // namespace vistrel
