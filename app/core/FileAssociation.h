#pragma once
// The ".dcm" association of the program at the user's level: a desktop entry in
// $XDG_DATA_HOME/applications that opens a file with the program, and that entry as the
// default application of application/dicom in $XDG_CONFIG_HOME/mimeapps.list (every
// other line and group of that file kept). Written at every start.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

VISTREL_EXCEPTION(EFileAssociationError, Exception);

inline constexpr std::string_view DicomMimeType = "application/dicom";

// The desktop-entry id of an extension: "vistrel-" + extension + "file.desktop".
std::string AssociationDesktopId(std::string_view extension);

// One argument of an Exec key (Desktop Entry rules): quoted when it holds a reserved
// character, with '"', '`', '$' and '\' escaped inside the quotes; '%' doubled; then the
// string escape of the key's value ('\' written "\\").
std::string DesktopExecArgument(std::string_view argument);
// The text of a desktop entry's value escaped (\s for a leading blank, \n, \t, \r, \\).
std::string DesktopValueEscape(std::string_view value);

// The desktop entry for programPath: Type, Name, Exec "<program>" %f, Icon when iconPath
// is not empty, MimeType, NoDisplay.
std::string AssociationDesktopEntry(const std::string& programPath, const std::string& iconPath);

// mimeapps.list text with "mime=desktopId;" under [Default Applications]: an existing key
// of that type is replaced in place, else the key is added after the group's last line,
// and the group is appended when there is none. Other lines stay as they are.
std::string SetDefaultApplication(std::string_view mimeapps, std::string_view mime, std::string_view desktopId);

// $XDG_DATA_HOME (else $HOME/.local/share) and $XDG_CONFIG_HOME (else $HOME/.config);
// EFileAssociationError when neither the variable nor HOME is set.
std::filesystem::path UserDataHome();
std::filesystem::path UserConfigHome();

// Writes the desktop entry of extension for programPath (with the icon file beside the
// program when there is one) and makes it the default of application/dicom. Raises
// EFileAssociationError (or a file-system error) on failure; files are replaced whole
// (a mimeapps.list that is a link: the file it leads to).
void RegisterFileAssociation(std::string_view extension, const std::string& programPath);

// The program's icon file beside it: "vistrel.png" in its folder; "" when absent.
std::string ProgramIconFile(const std::string& programPath);

} // namespace vistrel
