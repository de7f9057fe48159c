#pragma once
// The folder scanner of the open-folder command: a tree of folder nodes over the file
// system that keeps, per folder, the files whose extension is in a list. Non-folder
// items are regular files (links to regular files included), folder items are
// directories (links to them are not followed, so no walk loops), names beginning
// with "." are hidden. Entries come in byte order of their names. Names are the
// file system's own bytes, whatever their encoding.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Events.h"

namespace vistrel {

VISTREL_EXCEPTION(EOleError, Exception);

// Raises EOleError "OLE call error: " and the system's text for a failed result,
// "OLE call error: unknown" when the failure has no text.
void CheckOleResult(const std::error_code& result);

// A shell name result: a wide string, an offset into the item's own bytes, or an 8-bit string.
enum TStrRetKind : uint8_t { srWideString, srOffset, srCString };
struct TStrRet {
    TStrRetKind Kind = srCString;
    std::u16string WideString;  // srWideString
    uint32_t Offset = 0;        // srOffset: into the item ID, up to its end or a zero byte
    std::string CString;        // srCString
};
// The text of a name result (wide strings as UTF-8); an offset past the item gives "".
std::string StrRetToString(const TStrRet& value, const std::filesystem::path& itemID);

// True for an empty list, or when the extension of name (from its last ".", the dot
// included; "" without one) equals an entry, ASCII case ignored.
bool MatchesExtension(std::string_view name, const std::vector<std::string>& extensions);

// A file entry: the file's name within its folder and its item ID (the same name as a path).
struct TShellFileEntry {
    std::string Name;
    std::filesystem::path ItemID;
};

class TcbShellFolder : public TObject {
public:
    // A root node: path (made absolute) must name an existing folder, else EOleError.
    static std::unique_ptr<TcbShellFolder> CreateFromPath(const std::filesystem::path& path);
    // A node for the child item itemID of parent (an absolute item when parent is nullptr);
    // EOleError when it is not a folder.
    static std::unique_ptr<TcbShellFolder> CreateChild(TcbShellFolder* parent, const std::filesystem::path& itemID);

    ~TcbShellFolder() override;
    TcbShellFolder(const TcbShellFolder&) = delete;
    TcbShellFolder& operator=(const TcbShellFolder&) = delete;

    // Lists this folder's files that match extensions and its sub-folders as child nodes,
    // then, when depth > 0, scans each child with depth - 1 (last child first). A folder
    // that cannot be read sets its ScanFailed and is left empty; the walk goes on. The
    // walk keeps its own stack, so deep trees cost no call depth.
    void Scan(int depth, const std::vector<std::string>& extensions);

    // The name of file entry index; ERangeError "Index out of bounds" outside 0 .. FileCount - 1.
    const std::string& GetFileName(int index) const;
    // The full path of file entry index, for opening it (same range rule).
    std::filesystem::path GetFilePath(int index) const;
    int GetChildCount() const { return int(Children.size()); }
    // EListError outside 0 .. GetChildCount() - 1.
    TcbShellFolder* GetChild(int index) const;

    // Frees the child nodes and the file entries.
    void Clear();

    TcbShellFolder* Parent = nullptr;
    // The bound folder: its absolute location.
    std::filesystem::path ShellFolder;
    // Relative to the parent, absolute for a node made from a path.
    std::filesystem::path ItemID;
    // The folder's full name, and its name within its parent (native bytes).
    std::string Path;
    std::string Name;
    std::vector<TShellFileEntry> Files;
    int FileCount = 0;
    std::vector<std::unique_ptr<TcbShellFolder>> Children;
    bool ScanFailed = false;

private:
    TcbShellFolder() = default;
    // Binds the node to itemID through folder; EOleError when it is not a folder.
    void BindFolder(const std::filesystem::path& folder, const std::filesystem::path& itemID);
    // Steps 1 to 5 of a scan: this folder only.
    void ScanFolder(const std::vector<std::string>& extensions);
};

} // namespace vistrel
