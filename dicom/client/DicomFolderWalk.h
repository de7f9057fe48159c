#pragma once
// The folder walk of the loader: every file under a folder tree whose extension
// is ".DCM" in any case, depth first, the entries of each folder in name order.
// Symbolic links to folders are not followed (no loops), folders that cannot be
// read are passed over, and only regular files are reported.
#include <functional>
#include <string>
#include <string_view>

namespace vistrel {

// The extension (from the last point of the name on), ASCII upper-cased, is ".DCM".
bool HasDicomExtension(std::string_view fileName);

// Calls onFile with the path of each such file; stops after any entry for
// which stop() holds. A root that is not a readable folder gives nothing.
void WalkDicomFolder(const std::string& root, const std::function<void(const std::string& path)>& onFile,
                     const std::function<bool()>& stop);

} // namespace vistrel
