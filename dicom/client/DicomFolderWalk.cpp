/*
 * Walks a folder tree and hands the matching files to a callback. WalkDicomFolder keeps a stack of
 * open folders; ListFolder fills each level with sorted entries, KindOf sorts out folders from
 * files, and HasDicomExtension picks the files to report. The whole listing of a folder is read
 * before its first entry is handled, so no directory handle stays open while callbacks run.
 */
#include "dicom/client/DicomFolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace vistrel {

namespace {

enum class TEntryKind { Other, Folder, File };

struct TEntry {
    std::string Name;
    unsigned char Type;
};

// One folder on the way down. Next is the entry to handle when the walk comes back to this level.
struct TLevel {
    std::string Path;
    std::vector<TEntry> Entries;
    size_t Next = 0;
};

bool ListFolder(const std::string& path, std::vector<TEntry>& entries) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // The name is copied because d_name may be overwritten by the next readdir.
        entries.push_back({std::string(name), e->d_type});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return true;
}

// Uses the type readdir gave and asks the file system only for links and for file systems that
// report DT_UNKNOWN.
TEntryKind KindOf(const std::string& path, unsigned char type) {
    struct stat st {};
    switch (type) {
    case DT_DIR:
        return TEntryKind::Folder;
    case DT_REG:
        return TEntryKind::File;
    case DT_LNK:
        // a link counts only when it leads to a regular file
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
    case DT_UNKNOWN:
        // lstat looks at the link itself; stat would show a link to a folder as a folder, and the
        // walk could then loop.
        if (lstat(path.c_str(), &st) != 0) return TEntryKind::Other;
        if (S_ISDIR(st.st_mode)) return TEntryKind::Folder;
        if (S_ISLNK(st.st_mode)) return KindOf(path, DT_LNK);
        return S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
    default:
        return TEntryKind::Other;
    }
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

bool HasDicomExtension(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    // Cutting at the last slash keeps a point in a folder name out of it: "scan.dcm/readme" has no
    // extension.
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = name.substr(dot);
    // This also keeps ext[i] below within its four characters.
    if (ext.size() != 4) return false;
    static constexpr char Wanted[] = ".DCM";
    for (size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != Wanted[i]) return false;
    }
    return true;
}

void WalkDicomFolder(const std::string& root, const std::function<void(const std::string& path)>& onFile,
                     const std::function<bool()>& stop) {
    std::vector<TLevel> stack(1);
    stack[0].Path = root;
    if (!ListFolder(root, stack[0].Entries)) return;
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Next == level.Entries.size()) {
            stack.pop_back();
            continue;
        }
        // Next moves on before any subfolder is pushed, so the walk resumes behind that folder.
        const TEntry& entry = level.Entries[level.Next++];
        std::string path = Join(level.Path, entry.Name);
        const TEntryKind kind = KindOf(path, entry.Type);
        if (kind == TEntryKind::Folder) {
            TLevel sub;
            // A subfolder is pushed only once it has been listed; an unreadable one leaves the
            // stack as it was.
            if (ListFolder(path, sub.Entries)) {
                sub.Path = std::move(path);
                stack.push_back(std::move(sub)); // `level` and `entry` are not used after this
            }
        } else if (kind == TEntryKind::File && HasDicomExtension(entry.Name)) {
            onFile(path);
        }
        // Asked after every entry, also folders and files that were not reported, so a long
        // stretch without matches can still be stopped. An empty stop means never.
        if (stop && stop()) return;
    }
}

} // namespace vistrel
