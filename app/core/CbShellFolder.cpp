/*
 * Lists folders through the POSIX directory calls and builds a tree in which each node owns its
 * children. CreateFromPath and CreateChild check the folder in BindFolder and throw when it is
 * unusable, while Scan notes a folder it cannot open or read in ScanFailed and carries on. For
 * each node Scan runs ScanFolder, which empties the node, reads and sorts the names, sorts out
 * files from folders with KindOf and filters the files with MatchesExtension. A new scan destroys
 * the former children, so pointers from GetChild do not outlive it.
 */
#include "app/core/CbShellFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

enum class TItemKind { Other, Folder, File };

struct TDirItem {
    std::string Name;
    unsigned char Type;
};

// Trusts the type that came with the listing and asks the file system only for DT_UNKNOWN, which
// some file systems report, and for links. The first lookup does not follow links, so a link found
// that way still reaches the DT_LNK case. A broken link, or an item gone since the listing, counts
// as Other.
TItemKind KindOf(int dirFd, const TDirItem& item) {
    struct stat st {};
    unsigned char type = item.Type;
    if (type == DT_UNKNOWN) {
        if (fstatat(dirFd, item.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TItemKind::Other;
        if (S_ISDIR(st.st_mode)) return TItemKind::Folder;
        if (S_ISREG(st.st_mode)) return TItemKind::File;
        if (!S_ISLNK(st.st_mode)) return TItemKind::Other;
        type = DT_LNK;
    }
    switch (type) {
    case DT_DIR: return TItemKind::Folder;
    case DT_REG: return TItemKind::File;
    case DT_LNK:
        // a link is a file item when it leads to a regular file; links to folders are not walked
        return fstatat(dirFd, item.Name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) ? TItemKind::File
                                                                                    : TItemKind::Other;
    default: return TItemKind::Other;
    }
}

// Writes one code point as one to four bytes: U+00E9 gives 0xC3 0xA9. Surrogates must be dealt
// with before the call, as Utf16ToUtf8 does.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The second unit is then skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character stands in for it.
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

void CheckOleResult(const std::error_code& result) {
    if (!result) return;
    std::string text = result.message();
    throw EOleError("OLE call error: " + (text.empty() ? std::string("unknown") : text));
}

std::string StrRetToString(const TStrRet& value, const std::filesystem::path& itemID) {
    switch (value.Kind) {
    case srWideString: return Utf16ToUtf8(value.WideString);
    case srOffset: {
        const std::string& bytes = itemID.native();
        // substr throws for a start past the end, so the offset is tested first.
        if (value.Offset >= bytes.size()) return {};
        std::string text = bytes.substr(value.Offset);
        return text.substr(0, text.find('\0'));
    }
    case srCString: return value.CString;
    }
    return {};
}

bool MatchesExtension(std::string_view name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    // Only the last suffix counts: "a.tar.gz" gives ".gz", so an entry ".tar.gz" can never match.
    const size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& entry) { return SameText(ext, entry); });
}

std::unique_ptr<TcbShellFolder> TcbShellFolder::CreateFromPath(const std::filesystem::path& path) {
    std::unique_ptr<TcbShellFolder> node(new TcbShellFolder);
    if (path.empty()) CheckOleResult(std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    CheckOleResult(error);
    // Normalising works on the text alone and does not look at links: "/a/link/.." becomes "/a/"
    // wherever the link leads.
    node->BindFolder({}, absolute.lexically_normal());
    return node;
}

std::unique_ptr<TcbShellFolder> TcbShellFolder::CreateChild(TcbShellFolder* parent,
                                                            const std::filesystem::path& itemID) {
    std::unique_ptr<TcbShellFolder> node(new TcbShellFolder);
    // Only a back pointer: the node is not added to the parent's Children, and the caller owns it.
    node->Parent = parent;
    node->BindFolder(parent ? parent->ShellFolder : std::filesystem::path("/"), itemID);
    return node;
}

TcbShellFolder::~TcbShellFolder() { Clear(); }

void TcbShellFolder::BindFolder(const std::filesystem::path& folder, const std::filesystem::path& itemID) {
    std::filesystem::path location = itemID.is_absolute() ? itemID : folder / itemID;
    // "/a/b/" names the folder "/a/b"
    if (!location.has_filename() && location.has_relative_path()) location = location.parent_path();
    struct stat st {};
    // stat follows links, so a link to a folder can be bound here although a scan does not walk
    // into one. The fields are set only after both checks, so a failure leaves the node as it was.
    if (stat(location.c_str(), &st) != 0) CheckOleResult(std::error_code(errno, std::system_category()));
    if (!S_ISDIR(st.st_mode)) CheckOleResult(std::make_error_code(std::errc::not_a_directory));
    ItemID = itemID;
    ShellFolder = location;
    Path = location.native();
    // "/" has no last component, so the root's name is "/" itself.
    Name = location.has_filename() ? location.filename().native() : location.native();
}

const std::string& TcbShellFolder::GetFileName(int index) const {
    if (index < 0 || index >= FileCount) throw ERangeError("Index out of bounds");
    return Files[size_t(index)].Name;
}

std::filesystem::path TcbShellFolder::GetFilePath(int index) const {
    // Called only for its range check, which throws before Files is indexed.
    GetFileName(index);
    return ShellFolder / Files[size_t(index)].ItemID;
}

TcbShellFolder* TcbShellFolder::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return Children[size_t(index)].get();
}

void TcbShellFolder::Clear() {
    // Frees the subtree leaf side first, without a call per level.
    std::vector<std::unique_ptr<TcbShellFolder>> pending = std::move(Children);
    Children.clear();
    while (!pending.empty()) {
        std::unique_ptr<TcbShellFolder> node = std::move(pending.back());
        pending.pop_back();
        // Each node hands its children to the list before it is destroyed, so the Clear in its
        // destructor finds nothing to free and the depth of the tree costs no stack.
        for (auto& child : node->Children) pending.push_back(std::move(child));
        node->Children.clear();
    }
    Files.clear();
    FileCount = 0;
}

void TcbShellFolder::Scan(int depth, const std::vector<std::string>& extensions) {
    struct TPending {
        TcbShellFolder* Node;
        int Depth;
    };
    // Depth 1 scans this folder and its direct children; the grandchildren exist as nodes but are
    // not scanned. The raw pointers stay valid because a node's Children change only in its own
    // ScanFolder, which runs before they are pushed.
    std::vector<TPending> stack{{this, depth}};
    while (!stack.empty()) {
        const TPending next = stack.back();
        stack.pop_back();
        next.Node->ScanFolder(extensions);
        // pushed first to last, so the last child is scanned first, each subtree whole
        if (next.Depth > 0)
            for (auto& child : next.Node->Children) stack.push_back({child.get(), next.Depth - 1});
    }
}

void TcbShellFolder::ScanFolder(const std::vector<std::string>& extensions) {
    Clear();
    ScanFailed = false;
    DIR* dir = opendir(ShellFolder.c_str());
    if (!dir) {
        ScanFailed = true;
        return;
    }
    std::vector<TDirItem> items;
    bool readFailed = false;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            readFailed = errno != 0;
            break;
        }
        if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
        items.push_back({entry->d_name, entry->d_type});
    }
    // A listing that broke off is dropped whole, before any entry reaches Files or Children.
    if (readFailed) {
        closedir(dir);
        ScanFailed = true;
        return;
    }
    std::sort(items.begin(), items.end(), [](const TDirItem& a, const TDirItem& b) { return a.Name < b.Name; });
    // The descriptor belongs to dir and is closed with it, so closedir has to wait until KindOf
    // has seen each item.
    const int fd = dirfd(dir);
    for (TDirItem& item : items) {
        switch (KindOf(fd, item)) {
        case TItemKind::File:
            if (MatchesExtension(item.Name, extensions)) {
                std::filesystem::path itemID(item.Name);
                Files.push_back({std::move(item.Name), std::move(itemID)});
            }
            break;
        case TItemKind::Folder: {
            // bound from what the listing told, so a folder gone since then fails its own scan
            std::unique_ptr<TcbShellFolder> child(new TcbShellFolder);
            child->Parent = this;
            child->ItemID = item.Name;
            child->ShellFolder = ShellFolder / item.Name;
            child->Path = child->ShellFolder.native();
            // Moved last, because the lines above still read the name.
            child->Name = std::move(item.Name);
            Children.push_back(std::move(child));
            break;
        }
        case TItemKind::Other: break;
        }
    }
    closedir(dir);
    FileCount = int(Files.size());
}

} // namespace vistrel
