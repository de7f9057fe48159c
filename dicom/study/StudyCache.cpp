/*
 * Keeps received DICOM images as files below one root folder and records them in two tables,
 * studies and images, held in process-wide state. Attributes are turned into a checked record, the
 * record into a path of modality, date, study, series and instance, and a stream for that path
 * removes its file and row again unless it is committed. Lookups go the other way, from a table
 * row back to a path, with the row's values checked once more. OpenCacheTables binds both tables
 * to a root and has to succeed before rows can be stored or found. Purging and mask deletion walk
 * folders by open handles and do not follow links below the starting folder.
 */
#include "dicom/study/StudyCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <type_traits>
#include <vector>

#include "dicom/tables/GbkTexts.h"
#include "dicom/tables/SqlLiterals.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

constexpr std::string_view CannotCreate = "Não foi possível criar ";
// More study rows than this start the purge of the studies loaded PurgeAgeDays ago.
constexpr int PurgeRowCount = 100;
constexpr int PurgeAgeDays = 5;
// Counted in bytes; CacheImageOf cuts the patient name to this length.
constexpr size_t NameLength = 20;

// Both tables belong to the same root folder and are null until OpenCacheTables makes them. An
// empty Clock means the system time.
struct TCacheState {
    std::unique_ptr<TPlmDBTable> Studies, Images;
    std::function<TDateTime()> Clock;
};

TCacheState& State() {
    // Built on the first call, so it does not depend on the order in which other statics start.
    // The construction is guarded by the language, but later use of the members takes no lock.
    static TCacheState state;
    return state;
}

TDateTime CacheNow() { return State().Clock ? State().Clock() : Now(); }

// A folder handle closed when it goes.
class TFolderHandle {
public:
    // Takes over the descriptor. -1 stands for no handle, so the result of a failed open can be
    // passed in directly and tested with Valid().
    explicit TFolderHandle(int fd = -1) : fd_(fd) {}
    ~TFolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Two copies would close the same descriptor twice, and the second close could hit a
    // descriptor opened by someone else in between.
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    TFolderHandle(TFolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TFolderHandle& operator=(TFolderHandle&& other) noexcept {
        // Without this test a move onto itself would close the descriptor and leave -1.
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Lets paths written with backslashes work with the POSIX calls below. A folder whose real name
// holds a backslash cannot be reached this way.
std::string SlashPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Absolute, with "/" separators and a closing "/"; empty for an empty root.
std::string CacheRoot(const std::string& root) {
    const std::string path = SlashPath(root);
    if (path.empty()) return "";
    std::error_code ec;
    // Only joins a relative path to the working directory; the folder need not exist. With /data
    // as working directory "cache" gives "/data/cache/". A path that has been through here comes
    // out unchanged, so the functions below can hand their root to one another and convert it
    // again.
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec || absolute.empty()) return "";
    if (absolute.back() != '/') absolute += '/';
    return absolute;
}

// "/" itself stays. The slash matters to the callers: lstat or open on "link/" resolves the link,
// while "link" lets them see the link itself.
std::string WithoutClosingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// stat follows links, so a link to a folder counts as a folder here, unlike in ExistingFile and
// MakeFolder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The type thrown matters: EmptyFolder collects EInOutError and goes on with the next entry, while
// other exceptions end its loop.
[[noreturn]] void RaiseIo(const std::string& what, const std::string& path, int error) {
    throw EInOutError(what + " \"" + path + "\": " + std::strerror(error));
}

// DICOM pads values to an even length with a space or a NUL, so "1.2.3" may arrive with one byte
// more. Both are taken from both ends; blanks inside stay.
std::string TrimValue(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The value rules of the names that make folders.
bool IsUid(const std::string& text) { return !text.empty() && TrimValue(text) == text && IsValidUI(text); }

// The DICOM code string rule: at most 16 characters out of capitals, digits, space and underscore.
// No dot or slash can pass, so the value stays a single path part.
bool IsCsValue(const std::string& text) {
    if (text.empty() || text.size() > 16 || TrimValue(text) != text) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_')) return false;
    return true;
}

// Nearly free text, so what would change the path is refused by name: both slashes, "." and "..".
// Control characters are refused too, while bytes from 0x80 up pass.
bool IsStudyIdValue(const std::string& text) {
    if (text.empty() || text.size() > 16 || TrimValue(text) != text || text == "." || text == "..") return false;
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and fall below 0x20, and
        // such text would be refused as a control character.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\' || c == '/') return false;
    }
    return true;
}

// An optional sign and digits, at most 12 characters. A lone "+" is refused because start equals
// the size. The number's range is not checked, as the text serves as a folder name.
bool IsIsValue(const std::string& text) {
    if (text.empty() || text.size() > 12) return false;
    const size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

constexpr std::string_view KeyPrefix = "1.826.";

// A study folder name: a UID, or the prefix, a yyyymmdd date, "." and a Study ID.
bool IsStudyKey(const std::string& key) {
    if (IsUid(key)) return true;
    // The prefix has 6 characters and the date 8, so the second dot stands at index 14 and the
    // Study ID begins at 15. "1.826.20240131.A7" passes with the ID "A7"; a key of 15 characters
    // or fewer has no ID and fails. The date is tested for digits, not for being a real day.
    const size_t dateEnd = KeyPrefix.size() + 8;
    if (key.size() <= dateEnd + 1 || key.compare(0, KeyPrefix.size(), KeyPrefix) != 0 || key[dateEnd] != '.')
        return false;
    for (size_t i = KeyPrefix.size(); i < dateEnd; ++i)
        if (key[i] < '0' || key[i] > '9') return false;
    return IsStudyIdValue(key.substr(dateEnd + 1));
}

// CacheImageOf uses the Series Number where the Series Instance UID is empty, so both forms occur
// as folder names.
bool IsSeriesFolder(const std::string& name) { return IsUid(name) || IsIsValue(name); }

// The three numbers may be used only after true. Null fields, undecodable dates and years below 1
// give false.
bool DateParts(const TQzmField& field, int& year, int& month, int& day) {
    if (field.IsNull()) return false;
    try {
        DecodeDate(field.AsDateTime(), year, month, day);
    } catch (const EConvertError&) {
        return false;
    }
    return year >= 1;
}

// No leading zeros: 5 March 2024 gives "2024", "3", "5". Storing, finding and purging all take
// their date folders from here; a change would cut the cache off from files already stored.
std::vector<std::string> DateFolders(int year, int month, int day) {
    return {IntToStr(year), IntToStr(month), IntToStr(day)};
}

// The folders and file name of ImagesTable's current row; false when its values cannot
// name them.
bool RowImagePath(TPlmDBTable& images, std::vector<std::string>& folders, std::string& file) {
    if (!images.Active() || images.IsEmpty()) return false;
    const std::string type = images.FieldByName("IMAGETYPE").AsString();
    const std::string study = images.FieldByName("STUDYUID").AsString();
    const std::string series = images.FieldByName("SERIESUID").AsString();
    const std::string instance = images.FieldByName("INSTANCEUID").AsString();
    int year = 0, month = 0, day = 0;
    // These values were read from a table, not just checked by CacheImageOf, so they are tested
    // again before they become path parts.
    if (!IsCsValue(type) || !DateParts(images.FieldByName("IMAGEDATE"), year, month, day) || !IsStudyKey(study) ||
        !IsSeriesFolder(series) || !IsUid(instance))
        return false;
    // The order has to match CacheImagePath, or stored files would no longer be found: type, year,
    // month, day, study, series, file.
    folders = {type};
    for (std::string& part : DateFolders(year, month, day)) folders.push_back(std::move(part));
    folders.push_back(study);
    folders.push_back(series);
    file = instance + ".dcm";
    return true;
}

// root + folders + file when every folder below the root is a folder (not a link) and file
// a regular file (not a link); empty otherwise.
std::string ExistingFile(const std::string& root, const std::vector<std::string>& folders, const std::string& file) {
    std::string path = root;
    struct stat st {};
    // Tested level by level, because one lstat on the whole path would see a link only in the last
    // part and follow those before it. The root is not tested and has to end in "/".
    for (const std::string& folder : folders) {
        path += folder;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
        path += '/';
    }
    path += file;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return path;
}

// A folder below the root, made when missing; an entry of that name that is no folder
// (a link among them) or a failure to make it raises.
void MakeFolder(const std::string& path) {
    // With the closing slash lstat would look through a link instead of at it.
    const std::string name = WithoutClosingSlash(path);
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        // Makes one level, so the parent has to exist; CacheCreateImageFile therefore calls this
        // from the top down.
        if (::mkdir(name.c_str(), 0777) == 0) return;
        // EEXIST means that something else made the entry after the first lstat. It is looked at
        // again, and a folder is accepted below like one that was there from the start.
        if (errno != EEXIST || ::lstat(name.c_str(), &st) != 0) throw Exception(std::string(CannotCreate) + path);
    }
    if (!S_ISDIR(st.st_mode)) throw Exception(std::string(CannotCreate) + path);
}

// Runs body with the table's filter set to text (empty: none), then puts back the filter
// the table had.
template <typename Body>
auto WithFilter(TPlmDBTable& table, const std::string& text, Body body) {
    const std::string savedText = table.Filter();
    const bool savedOn = table.Filtered();
    // With no filter active and none wanted the table is left alone. The current row is not saved
    // in either case, so callers must not count on it afterwards.
    const bool change = savedOn || !text.empty();
    auto restore = [&] {
        if (!change) return;
        table.SetFiltered(false);
        table.SetFilter(savedText);
        table.SetFiltered(savedOn);
    };
    if (change) {
        table.SetFiltered(false);
        table.SetFilter(text);
        if (!text.empty()) table.SetFiltered(true);
    }
    try {
        // A void result cannot be held in a variable, so that case has its own branch. In the
        // other, the result is taken before the filter is put back, while the body's rows are
        // still the visible ones.
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            restore();
        } else {
            auto result = body();
            restore();
            return result;
        }
    } catch (...) {
        // A failure to put the filter back is dropped here, so that the caller gets the exception
        // that came first.
        try {
            restore();
        } catch (...) {
        }
        throw;
    }
}

// The value goes through SqlTextLiteral to stand as text in the filter expression. The field name
// goes in as it is, so pass fixed column names.
std::string KeyFilter(const std::string& field, const std::string& value) {
    return field + "=" + SqlTextLiteral(value);
}

// The filter set by the caller decides what goes; without one this empties the whole table.
void DeleteVisibleRows(TPlmDBTable& table) {
    while (!table.IsEmpty()) {
        table.First();
        table.Delete();
    }
}

// Does nothing when the images table is not open, for example after FreeCacheTables. The study's
// row stays.
void DeleteImageRow(const std::string& instanceUID) {
    TPlmDBTable* images = ImagesTable();
    if (!images || !images->Active()) return;
    WithFilter(*images, KeyFilter("INSTANCEUID", instanceUID), [&] { DeleteVisibleRows(*images); });
}

// Whether name matches a mask of "*" and "?", ASCII case ignored.
bool MatchesMask(std::string_view name, std::string_view mask) {
    // "*.*" also takes names without a dot, which the matching below would refuse.
    if (mask == "*" || mask == "*.*") return true;
    // starAt remembers the last "*" and resume the place in the name up to which it has taken
    // characters. Going back to the last star is enough; earlier ones need no second try.
    size_t n = 0, m = 0, starAt = std::string_view::npos, resume = 0;
    auto same = [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starAt = m++;
            resume = n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one character more and the rest of the mask is tried anew. With
            // "*.dcm" and "a.dcm.dcm" the mask is used up at index 5 with name left over, so the
            // star grows until the second ".dcm" matches at the end.
            m = starAt + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// A sub-folder by its handle's name, never through a link; its owner may then list and
// empty it.
TFolderHandle OpenSubFolder(int parent, const std::string& name, const std::string& shown) {
    // O_NOFOLLOW together with O_DIRECTORY makes the open fail if the folder was replaced by a
    // link after the caller looked at it, so deletion cannot wander out of the tree.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), flags);
    // A folder its owner may not read is given owner rights and tried once more. The result of the
    // change is not tested, since the second open shows whether it helped.
    if (fd < 0 && errno == EACCES) {
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            ::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
        fd = ::openat(parent, name.c_str(), flags);
    }
    if (fd < 0) RaiseIo("Cannot open folder", shown, errno);
    struct stat st {};
    // Opening needs read permission only, but removing entries also needs write and search
    // permission. They are added through the handle, so the change reaches the very folder that
    // was opened.
    if (::fstat(fd, &st) == 0) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    return TFolderHandle(fd);
}

std::vector<std::string> EntryNames(int folder, const std::string& shown) {
    // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate and the
    // caller's handle stays usable. The duplicate shares the read position with the original,
    // hence the rewind before reading.
    const int copy = ::dup(folder);
    if (copy < 0) RaiseIo("Cannot read folder", shown, errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(copy);
        RaiseIo("Cannot read folder", shown, error);
    }
    ::rewinddir(dir);
    // The full list is gathered before anything is deleted, because POSIX leaves open what readdir
    // returns for entries removed while it is reading.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// flags is 0 for a file or link and AT_REMOVEDIR for an empty folder. An entry that is already
// gone counts as removed.
void UnlinkEntry(int folder, const std::string& name, int flags, const std::string& shown) {
    if (::unlinkat(folder, name.c_str(), flags) == 0 || errno == ENOENT) return;
    if (errno == EACCES || errno == EPERM) {
        // the folder's attributes cleared, once
        struct stat st {};
        // The right to remove an entry comes from the folder that holds it, so that folder's mode
        // is widened and not the entry's.
        if (::fstat(folder, &st) == 0) ::fchmod(folder, (st.st_mode & 07777) | S_IRWXU);
        if (::unlinkat(folder, name.c_str(), flags) == 0 || errno == ENOENT) return;
    }
    RaiseIo(flags & AT_REMOVEDIR ? "Cannot remove folder" : "Cannot delete file", shown, errno);
}

// Deletes the entries of an open folder as DeleteFilesByMask does; an entry that cannot be
// removed does not keep the others: the first failure is raised at the end.
void EmptyFolder(int folder, const std::string& shown, std::string_view mask, bool recursive) {
    // shown serves the messages and has to end in "/", as names are appended to it. The mask
    // selects files and links; sub-folders are entered whatever they are called.
    std::exception_ptr failure;
    for (const std::string& name : EntryNames(folder, shown)) {
        try {
            struct stat st {};
            // The entry itself is looked at, so a link to a folder is treated like a file: the
            // link may be deleted and its target is left alone.
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                RaiseIo("Cannot read", shown + name, errno);
            }
            if (S_ISDIR(st.st_mode)) {
                if (!recursive) continue;
                {
                    // The inner block closes the handle before the folder is removed. During the
                    // recursion one handle stays open per level.
                    TFolderHandle sub = OpenSubFolder(folder, name, shown + name + "/");
                    EmptyFolder(sub.Get(), shown + name + "/", mask, true);
                }
                UnlinkEntry(folder, name, AT_REMOVEDIR, shown + name + "/");
            } else if (MatchesMask(name, mask)) {
                UnlinkEntry(folder, name, 0, shown + name);
            }
        } catch (const EInOutError&) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Removes what stands at name in folder: a folder with all it holds, anything else
// (a link among them) as it is.
void RemoveTree(int folder, const std::string& name, const std::string& shown) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        RaiseIo("Cannot read", shown, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        UnlinkEntry(folder, name, 0, shown);
        return;
    }
    {
        // AT_REMOVEDIR takes only an empty folder, so the contents go first, hidden entries
        // included.
        TFolderHandle sub = OpenSubFolder(folder, name, shown);
        EmptyFolder(sub.Get(), shown, "*", true);
    }
    UnlinkEntry(folder, name, AT_REMOVEDIR, shown);
}

// The handle of root + folders, each below the root taken only as a folder (never a
// link); none when one is missing or no folder.
TFolderHandle OpenFolderBelow(const std::string& root, const std::vector<std::string>& folders) {
    // The root may itself be a link; O_NOFOLLOW applies from the first folder below it.
    TFolderHandle fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& folder : folders) {
        if (!fd.Valid()) break;
        // The new folder is opened before the assignment closes the old handle, so the parent is
        // still open while openat uses it.
        fd = TFolderHandle(::openat(fd.Get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return fd;
}

std::unique_ptr<TPlmDBTable> MakeCacheTable(const std::string& root, std::vector<std::string> script) {
    auto table = std::make_unique<TPlmDBTable>();
    // Load mode, folder and script are set before Reopen, so that the table opens with them.
    table->SetTableLoadMode(plmLoadFromFile);
    table->SetDataFileDirectory(root);
    table->SetObjectTaskSQL(script);
    table->Reopen();
    return table;
}

// The studies loaded more than PurgeAgeDays ago, once there are more than PurgeRowCount.
void PurgeOldStudies(const std::string& root) {
    // Needs the studies table to exist; OpenCacheTables calls this once both tables are made.
    TPlmDBTable& studies = *State().Studies;
    // 100 rows are left alone, 101 start the purge. On 15 March the limit is 10 March: a study
    // loaded on the 9th goes, one loaded on the 10th stays.
    if (studies.RecordCount() <= PurgeRowCount) return;
    // the filter converts the date to the field's type: rows compare as dates
    studies.SetFilter("LOADDATE<'" + DateToStr(CacheNow() - PurgeAgeDays) + "'");
    studies.SetFiltered(true);
    if (studies.IsEmpty()) {
        studies.SetFiltered(false);
        studies.SetFilter("");
        return;
    }
    std::exception_ptr failure;
    for (studies.First(); !studies.Eof();) {
        // The loop header has no Next, because deleting a row brings the following one into its
        // place. If the bookmark shows that the same row is still current, the cursor is moved on
        // by hand; otherwise a study that cannot be removed would keep the loop running forever.
        const TBookmark before = studies.GetBookmark();
        try {
            CachePurgeStudy(root);
        } catch (...) {
            // One failing study does not keep the others. The first failure is raised at the end,
            // after the successful deletions have been saved.
            if (!failure) failure = std::current_exception();
        }
        // a study that stays (its folder could not be removed) is passed over
        if (studies.BookmarkValid(before) && !studies.Eof() && studies.GetBookmark() == before) studies.Next();
    }
    studies.SetFiltered(false);
    try {
        // Saved at once, so that the stored tables do not go on listing studies whose folders are
        // gone.
        studies.ApplyUpdates();
        if (State().Images) State().Images->ApplyUpdates();
    } catch (...) {
        studies.SetFilter("");
        throw;
    }
    studies.SetFilter("");
    if (failure) std::rethrow_exception(failure);
}

// Trimmed because the value checks above refuse text with blanks at its ends.
std::string Text(TDicomAttributes& attributes, uint16_t group, uint16_t element) {
    return TrimValue(attributes.GetString(group, element));
}

// Study Date as whole days; today when it is absent, empty or unreadable.
TDateTime StudyDateOf(TDicomAttributes& attributes) {
    const TDateTime today = std::floor(CacheNow());
    const TDicomAttribute* date = attributes.Find(0x0008, 0x0020);
    if (!date || date->GetCount() == 0 || date->ValueKind != vkDateTime || date->GetValue(0).Unreadable) return today;
    // The time of day is dropped, so the date folders and the rows' dates rest on the same whole
    // day.
    const TDateTime value = std::floor(date->GetAsDateTime(0));
    int year = 0, month = 0, day = 0;
    try {
        // Decoded only as a test, so that CacheImagePath can later decode the same date without
        // failing.
        DecodeDate(value, year, month, day);
    } catch (const EConvertError&) {
        return today;
    }
    return year >= 1 ? value : today;
}

int ImageNumberOf(TDicomAttributes& attributes) {
    // Instance Number first, then Acquisition Number; the first that reads as an integer is taken,
    // zero included. With neither, the image gets number 1.
    for (uint16_t element : {uint16_t(0x0013), uint16_t(0x0012)}) {
        int number = 0;
        if (TryStrToInt(Text(attributes, 0x0020, element), number)) return number;
    }
    return 1;
}

} // namespace

// The table stays owned by the shared state: null before OpenCacheTables, and a pointer kept from
// here is dangling after FreeCacheTables.
TPlmDBTable* StudiesTable() { return State().Studies.get(); }
TPlmDBTable* ImagesTable() { return State().Images.get(); }

void FreeCacheTables() {
    // ApplyUpdates is not called here, so save with CacheSaveTables first. Afterwards
    // OpenCacheTables may bind another root; the clock stays as set.
    State().Images.reset();
    State().Studies.reset();
}

void SetCacheClock(std::function<TDateTime()> now) { State().Clock = std::move(now); }

bool CacheImageOf(TDicomAttributes& attributes, TCacheImage& image, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // Filled field by field, so after false the image holds only what was read up to the refusal
    // and must not be used. why may be null.
    image = TCacheImage{};
    image.Modality = Text(attributes, 0x0008, 0x0060);
    if (!IsCsValue(image.Modality)) return refuse("Modality \"" + image.Modality + "\" cannot name a folder");
    image.StudyDate = StudyDateOf(attributes);
    const std::string date = FormatDateTime("yyyymmdd", image.StudyDate);
    const std::string uid = Text(attributes, 0x0020, 0x000D);
    if (uid.empty()) {
        const std::string id = Text(attributes, 0x0020, 0x0010);
        if (!IsStudyIdValue(id)) return refuse("Study ID \"" + id + "\" cannot name a folder");
        // A study without a UID is keyed by date and Study ID: ID "77" on 31 January 2024 gives
        // "1.826.20240131.77".
        image.StudyUID = std::string(KeyPrefix) + date + "." + id;
    } else {
        if (!IsUid(uid)) return refuse("Study Instance UID \"" + uid + "\" is not a UID");
        // A UID of up to 10 characters also gets prefix and date: "1.2.3" on that day becomes
        // "1.826.20240131.1.2.3". Rows and folders carry this key, so searches by STUDYUID need it
        // and not the UID from the file.
        image.StudyUID = uid.size() <= 10 ? std::string(KeyPrefix) + date + "." + uid : uid;
    }
    image.SeriesUID = Text(attributes, 0x0020, 0x000E);
    if (image.SeriesUID.empty()) {
        image.SeriesUID = Text(attributes, 0x0020, 0x0011);
        if (!IsIsValue(image.SeriesUID))
            return refuse("Series Number \"" + image.SeriesUID + "\" cannot name a folder");
    } else if (!IsUid(image.SeriesUID)) {
        return refuse("Series Instance UID \"" + image.SeriesUID + "\" is not a UID");
    }
    image.InstanceUID = Text(attributes, 0x0008, 0x0018);
    if (!IsUid(image.InstanceUID)) return refuse("SOP Instance UID \"" + image.InstanceUID + "\" is not a UID");
    image.PatientName = attributes.GetString(0x0010, 0x0010).substr(0, NameLength);
    image.PatientSex = attributes.GetString(0x0010, 0x0040);
    image.PatientID = Text(attributes, 0x0010, 0x0020);
    // Without a patient ID the study key takes its place, so the study row's P_PID is not left
    // unset.
    if (image.PatientID.empty()) image.PatientID = image.StudyUID.empty() ? "000" : image.StudyUID;
    image.ImageNumber = ImageNumberOf(attributes);
    return true;
}

std::string CacheImagePath(const std::string& root, const TCacheImage& image) {
    // Checks nothing itself: the image has to come from a successful CacheImageOf and the root
    // must not be empty. A CT image of 5 March 2024 below /data/cache lands under
    // "/data/cache/CT/2024/3/5/", then study, series and the instance UID with ".dcm".
    int year = 0, month = 0, day = 0;
    DecodeDate(image.StudyDate, year, month, day);
    std::string path = CacheRoot(root) + image.Modality + "/";
    for (const std::string& part : DateFolders(year, month, day)) path += part + "/";
    return path + image.StudyUID + "/" + image.SeriesUID + "/" + image.InstanceUID + ".dcm";
}

bool OpenCacheTables(const std::string& rootFolder) {
    const std::string root = CacheRoot(rootFolder);
    if (root.empty()) return false;
    TCacheState& state = State();
    // The tables serve one root at a time. Another root is refused until FreeCacheTables has
    // dropped them, since rows of one cache would otherwise be matched with the files of another.
    const TPlmDBTable* bound = state.Studies ? state.Studies.get() : state.Images.get();
    if (bound && bound->DataFileDirectory() != root) return false;
    // no tables bound to a root that is not there: empty ones would be saved over its files later
    if (!IsFolder(root)) return false;
    // Each table is made only when missing, so the functions below can call this at their start
    // and pay little once the cache is open.
    if (!state.Studies)
        state.Studies = MakeCacheTable(root, {std::begin(GbkStudiesCacheScript), std::end(GbkStudiesCacheScript)});
    if (!state.Images) {
        // Stored in the state before the purge, which deletes image rows through ImagesTable().
        // The purge thus runs when the images table is made and not on later calls.
        state.Images = MakeCacheTable(root, {std::begin(GbkImagesCacheScript), std::end(GbkImagesCacheScript)});
        PurgeOldStudies(root);
    }
    return state.Studies->Active() && state.Images->Active();
}

TCacheImageFile::TCacheImageFile(const std::string& fileName, const std::string& instanceUID)
    : TFileStream(fileName, TFileMode::fmCreateExclusive), instanceUID_(instanceUID) {}

TCacheImageFile::~TCacheImageFile() {
    // Without Commit both file and row go, even a row that was there before: its earlier file was
    // already replaced by this one. Errors are swallowed because a destructor must not throw.
    if (committed_) return;
    try {
        Close();
    } catch (...) {
    }
    ::unlink(FileName().c_str());
    try {
        DeleteImageRow(instanceUID_);
    } catch (...) {
        // the row reads as missing at the next CacheHasStudy
    }
}

void TCacheImageFile::Commit() {
    // closed here, so that a failing close (a full disk or quota) keeps nothing
    Close();
    // Reached only if Close did not throw. Otherwise the flag stays false and the destructor takes
    // the file and its row away.
    committed_ = true;
}

std::unique_ptr<TCacheImageFile> CacheCreateImageFile(const std::string& rootFolder, TDicomAttributes& attributes,
                                                      bool registerRows) {
    const std::string root = CacheRoot(rootFolder);
    // Success here also guarantees a usable root and both tables, which the code below uses
    // without testing. Null is returned for an unusable cache, a presentation state (PR) or
    // attributes that cannot name a path; failures on disk raise.
    if (!OpenCacheTables(root)) return nullptr;
    if (Text(attributes, 0x0008, 0x0060) == "PR") return nullptr;
    TCacheImage image;
    if (!CacheImageOf(attributes, image)) return nullptr;
    const std::string file = CacheImagePath(root, image);
    // The search starts behind the root, so only folders below it are made, from the modality down
    // to the series.
    for (size_t slash = file.find('/', root.size()); slash != std::string::npos; slash = file.find('/', slash + 1))
        MakeFolder(file.substr(0, slash + 1));
    // an entry of that name goes first (a link as a link): the file is always new
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(file.c_str());
    // The stream exists before the rows are added, so an exception from there on destroys it
    // uncommitted and removes the file and its row.
    auto stream = std::make_unique<TCacheImageFile>(file, image.InstanceUID);
    // True means the row was there before. A new row has just received its time, so only an old
    // one needs it renewed.
    if (registerRows && CacheAddImage(image)) {
        // the server's index compares its times with this one
        TPlmDBTable& images = *ImagesTable();
        WithFilter(images, KeyFilter("INSTANCEUID", image.InstanceUID), [&] {
            if (images.IsEmpty()) return;
            images.Edit();
            images.FieldByName("LAST_UPDATE_TIME").SetAsDateTime(CacheNow());
            images.Post();
        });
    }
    return stream;
}

bool CacheAddImage(const TCacheImage& image) {
    // Read once, so that the study and image rows of one call carry the same time.
    const TDateTime now = CacheNow();
    if (TPlmDBTable* studies = StudiesTable(); studies && studies->Active()) {
        WithFilter(*studies, "", [&] {
            // Searched with no filter on, since a hidden row would be missed and added twice. A
            // known study keeps its row as it is, LOADDATE included, so the purge counts from the
            // first load.
            if (studies->Locate("STUDYUID", {image.StudyUID})) return;
            studies->Append();
            auto set = [&](const char* name, const std::string& value) {
                // Empty values leave the field unset instead of storing an empty text.
                if (!value.empty()) studies->FieldByName(name).SetAsString(value);
            };
            set("STUDYUID", image.StudyUID);
            set("P_ENAME", image.PatientName);
            set("P_SEX", image.PatientSex);
            set("P_PID", image.PatientID);
            studies->FieldByName("STUDIESDATE").SetAsDateTime(image.StudyDate);
            studies->FieldByName("LOADDATE").SetAsDateTime(now);
            set("STUDIES_IMAGE_TYPE", image.Modality);
            studies->Post();
        });
    }
    TPlmDBTable* images = ImagesTable();
    // False stands for a new row as well as for a table that is not open; true means the image was
    // already listed.
    if (!images || !images->Active()) return false;
    return WithFilter(*images, "", [&] {
        if (images->Locate("INSTANCEUID", {image.InstanceUID})) return true;
        images->Append();
        images->FieldByName("STUDYUID").SetAsString(image.StudyUID);
        images->FieldByName("SERIESUID").SetAsString(image.SeriesUID);
        images->FieldByName("INSTANCEUID").SetAsString(image.InstanceUID);
        images->FieldByName("IMGNO").SetAsInteger(image.ImageNumber);
        if (!image.Modality.empty()) images->FieldByName("IMAGETYPE").SetAsString(image.Modality);
        images->FieldByName("IMAGEDATE").SetAsDateTime(image.StudyDate);
        images->FieldByName("STUDIESDATE").SetAsDateTime(image.StudyDate);
        images->FieldByName("LAST_UPDATE_TIME").SetAsDateTime(now);
        images->FieldByName("TOBESAVE").SetAsInteger(0);
        images->Post();
        return false;
    });
}

bool CacheImageFileExists(const std::string& rootFolder) { return !CacheImageFileName(rootFolder).empty(); }

std::string CacheImageFileName(const std::string& rootFolder) {
    // Works on the current row of the images table, so the caller has to place the cursor first.
    // Empty means no usable row, no root or no such regular file.
    TPlmDBTable* images = ImagesTable();
    std::vector<std::string> folders;
    std::string file;
    if (!images || !RowImagePath(*images, folders, file)) return "";
    const std::string root = CacheRoot(rootFolder);
    return root.empty() ? "" : ExistingFile(root, folders, file);
}

bool CacheFindImage(const std::string& rootFolder, const std::string& instanceUID, std::string& fileName,
                    bool& toBeSaved) {
    fileName.clear();
    toBeSaved = false;
    // False means no cache or no row for this image. True with an empty fileName means that the
    // row exists but its file does not.
    if (!OpenCacheTables(rootFolder)) return false;
    TPlmDBTable& images = *ImagesTable();
    return WithFilter(images, KeyFilter("INSTANCEUID", instanceUID), [&] {
        if (images.IsEmpty()) return false;
        images.First();
        // Has to run inside the filtered body and after First, as it reads the current row.
        fileName = CacheImageFileName(rootFolder);
        toBeSaved = images.FieldByName("TOBESAVE").AsInteger() != 0;
        return true;
    });
}

void CacheSaveTables() {
    // Tables that were never made or are not active are passed over, so this may be called before
    // the cache is open.
    for (TPlmDBTable* table : {StudiesTable(), ImagesTable()})
        if (table && table->Active()) table->ApplyUpdates();
}

std::unique_ptr<TFileStream> CacheOpenImageFile(const std::string& rootFolder) {
    TPlmDBTable* images = ImagesTable();
    std::vector<std::string> folders;
    std::string file;
    if (!images || !RowImagePath(*images, folders, file)) return nullptr;
    const std::string root = CacheRoot(rootFolder);
    if (root.empty()) return nullptr;
    const std::string path = ExistingFile(root, folders, file);
    if (path.empty()) return nullptr;
    // The file can vanish or be locked away between the check and the open; the caller then gets
    // null, as for a missing file.
    try {
        return std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        return nullptr;
    }
}

bool CacheHasStudy(const std::string& rootFolder, const std::string& studyUID) {
    const std::string root = CacheRoot(rootFolder);
    if (!OpenCacheTables(root)) return false;
    TPlmDBTable& studies = *StudiesTable();
    if (!studies.Locate("STUDYUID", {studyUID})) return false;
    TPlmDBTable& images = *ImagesTable();
    // Set directly and not through WithFilter: the filter stays on after the return and the table
    // shows this study's images from the first row. Callers that want all rows have to take it
    // off.
    images.SetFiltered(false);
    images.SetFilter(KeyFilter("STUDYUID", studyUID));
    images.SetFiltered(true);
    // Rows whose file is gone are deleted on the way, and Delete brings up the following row, so
    // Next is called only for rows that stay. The study counts as present if at least one file
    // remains.
    for (images.First(); !images.Eof();) {
        if (CacheImageFileExists(root))
            images.Next();
        else
            images.Delete();
    }
    images.First();
    return !images.IsEmpty();
}

void CachePurgeStudy(const std::string& rootFolder) {
    TPlmDBTable* studies = StudiesTable();
    if (!studies || !studies->Active() || studies->IsEmpty()) return;
    const std::string root = CacheRoot(rootFolder);
    // Works on the current row of the studies table. Its values are copied first, because they are
    // still needed while files and rows are being removed.
    const std::string key = studies->FieldByName("STUDYUID").AsString();
    const std::string type = studies->FieldByName("STUDIES_IMAGE_TYPE").AsString();
    int year = 0, month = 0, day = 0;
    // values checked again: a row that names no folder below the root loses its rows only
    if (!root.empty() && IsCsValue(type) && DateParts(studies->FieldByName("STUDIESDATE"), year, month, day) &&
        IsStudyKey(key)) {
        std::vector<std::string> folders = {type};
        for (std::string& part : DateFolders(year, month, day)) folders.push_back(std::move(part));
        // No handle means that the date folder is missing, so there is nothing to remove on disk
        // and just the rows go.
        const TFolderHandle parent = OpenFolderBelow(root, folders);
        std::string shown = root;
        for (const std::string& folder : folders) shown += folder + "/";
        // A failure raises from here, before any row is touched, so the study stays listed and can
        // be purged again later. The date folders above it are left in place.
        if (parent.Valid()) RemoveTree(parent.Get(), key, shown + key + "/");
    }
    if (TPlmDBTable* images = ImagesTable(); images && images->Active())
        WithFilter(*images, KeyFilter("STUDYUID", key), [&] { DeleteVisibleRows(*images); });
    // Last, so that a failure with the image rows still leaves the study's row.
    studies->Delete();
}

void DeleteFilesByMask(const std::string& folderName, const std::string& mask, bool recursive) {
    if (mask.find('/') != std::string::npos || mask.find('\\') != std::string::npos)
        throw EInOutError("DeleteFilesByMask: the mask \"" + mask + "\" names another folder");
    std::string folder = SlashPath(folderName);
    // Refused before back() below, which needs a text that is not empty.
    if (folder.empty()) throw EInOutError("DeleteFilesByMask: no folder");
    // Opened without the closing slash, so that O_NOFOLLOW can refuse a link in its place.
    const std::string name = WithoutClosingSlash(folder);
    if (folder.back() != '/') folder += '/';
    TFolderHandle fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // A missing folder holds nothing to delete and is no error.
        if (errno == ENOENT) return;
        RaiseIo("Cannot open folder", folder, errno);
    }
    // Only the contents go; the named folder itself stays.
    EmptyFolder(fd.Get(), folder, mask, recursive);
}

// Reports failure as false where ForceCurrentDir raises. The working directory belongs to the
// whole process, and relative cache roots are resolved against it.
bool ChangeDirIfExists(const std::string& folder) {
    const std::string path = SlashPath(folder);
    return !path.empty() && IsFolder(path) && ::chdir(path.c_str()) == 0;
}

void ForceCurrentDir(const std::string& folder) {
    const std::string path = SlashPath(folder);
    std::error_code ec;
    // Missing parents are made as well. The folder is tested once more at the end, so that chdir
    // is tried only on one that is really there.
    if (path.empty() || (!IsFolder(path) && !std::filesystem::create_directories(path, ec)) || !IsFolder(path))
        throw Exception(std::string(CannotCreate) + folder);
    if (::chdir(path.c_str()) != 0) RaiseIo("Cannot change to folder", path, errno);
}

} // namespace vistrel
