/*
 * Describes a drive letter in terms of a Linux mount: sizes, label, file system, serial number and
 * type. DriveRoot turns the letter into a directory, statvfs gives the sizes, and the mount table
 * gives the entry that holds the directory. From that entry come the file system type, the source
 * device for the label lookup and the device numbers for the removable test. SetDrive stores its
 * results, while GetDriveType reads the mount table again at each call.
 */
#include "app/core/DiskInfo.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Fields of the mount table escape blank, tab, line feed and backslash as \ooo.
std::string UnescapeOctal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within a byte. \040 becomes 0 * 64 + 4 *
            // 8 + 0 = 32, a blank. A backslash that starts no full escape is copied as it is.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// udev writes unsafe bytes of label names as \xNN.
std::string UnescapeHex(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned value = 0;
        // Both digits must be consumed, hence the check on ptr: \x20 becomes a blank, while \x2G
        // stays as written.
        if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x' &&
            std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16).ptr == name.data() + i + 4) {
            out += char(value);
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// The whole text must be a number: "8x", a sign, a blank or an overflow gives false.
bool ParseUnsigned(std::string_view text, unsigned& value) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool IsOneOf(const std::string& value, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

std::string VolumeLabel(const std::string& source) {
    // Sources such as "tmpfs" name no device node and so have no label.
    if (source.empty() || source[0] != '/') return {};
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(source, error);
    if (error) return {};
    // The entries are symbolic links to device nodes, so both sides are compared in resolved form.
    // If the directory can't be opened the loop doesn't run; a link that can't be resolved is
    // passed over.
    for (std::filesystem::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        if (std::filesystem::canonical(it->path(), linkError) == device && !linkError)
            return UnescapeHex(it->path().filename().native()).substr(0, 255);
    }
    return {};
}

// The callers pass values of 0 or more, so an overflow can only be upwards and stops at INT64_MAX.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return INT64_MAX;
    return r;
}

int64_t ClampToInt64(unsigned long long v) { return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v); }

} // namespace

// For "25 1 8:2 / /data rw shared:3 - ext4 /dev/sda2 rw" the entry gets Major 8, Minor 2, Root
// "/", MountPoint "/data", one optional field, type ext4 and source /dev/sda2.
bool ParseMountInfoLine(std::string_view line, TMountInfoEntry& entry) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos <= line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    // The number of optional fields varies, so the "-" that ends them is searched for from index
    // 6. The min keeps the start iterator in range on short lines, whose size is tested only
    // afterwards.
    auto dash = std::find(fields.begin() + std::min<size_t>(fields.size(), 6), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 2) return false;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    // Filled apart from entry, which therefore stays unchanged when the line is rejected.
    TMountInfoEntry parsed;
    if (colon == std::string_view::npos || !ParseUnsigned(device.substr(0, colon), parsed.Major) ||
        !ParseUnsigned(device.substr(colon + 1), parsed.Minor))
        return false;
    // Unescaping comes after the split, so an escaped blank in a path doesn't break the field in
    // two.
    parsed.Root = UnescapeOctal(fields[3]);
    parsed.MountPoint = UnescapeOctal(fields[4]);
    for (auto it = fields.begin() + 6; it != dash; ++it) parsed.OptionalFields.push_back(UnescapeOctal(*it));
    parsed.FileSystemType = UnescapeOctal(dash[1]);
    if (fields.end() - dash >= 3) parsed.Source = UnescapeOctal(dash[2]);
    entry = std::move(parsed);
    return true;
}

// Keeps the order of the file, which FindMount relies on. A file that can't be opened gives an
// empty list.
std::vector<TMountInfoEntry> ReadMountInfo(const std::filesystem::path& file) {
    std::vector<TMountInfoEntry> entries;
    std::ifstream in(file);
    std::string line;
    TMountInfoEntry entry;
    while (std::getline(in, line))
        if (ParseMountInfoLine(line, entry)) entries.push_back(entry);
    return entries;
}

// The longest mount point holding the path wins. The result points into entries and is valid only
// while that vector is unchanged.
const TMountInfoEntry* FindMount(const std::vector<TMountInfoEntry>& entries, const std::filesystem::path& path) {
    const std::string& p = path.native();
    const TMountInfoEntry* found = nullptr;
    for (const TMountInfoEntry& e : entries) {
        const std::string& m = e.MountPoint;
        if (m.empty() || m[0] != '/') continue;
        // The "/" after the prefix is required so that /data doesn't claim /database.
        const bool holds = m == "/" || p == m || (p.size() > m.size() && p.compare(0, m.size(), m) == 0 &&
                                                  p[m.size()] == '/');
        // With >=, the later of two mounts on the same point wins, as it covers the earlier one.
        if (holds && (!found || m.size() >= found->MountPoint.size())) found = &e;
    }
    return found;
}

bool IsRemovableBlockDevice(unsigned major, unsigned minor) {
    std::error_code error;
    std::filesystem::path dev = std::filesystem::canonical(
        "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), error);
    if (error) return false;
    // A partition's directory lies inside that of its disk, and the removable flag belongs to the
    // disk: for sda1 the parent sda is read.
    if (std::filesystem::exists(dev / "partition", error)) dev = dev.parent_path();
    std::ifstream in(dev / "removable");
    char c = 0;
    return in.get(c) && c == '1';
}

TDriveTypeValue DriveTypeOfMount(const TMountInfoEntry& mount, const TRemovableQuery& removable) {
    const std::string& t = mount.FileSystemType;
    if (IsOneOf(t, {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p"})) return DRIVE_REMOTE;
    if (IsOneOf(t, {"iso9660", "udf"})) return DRIVE_CDROM;
    if (IsOneOf(t, {"tmpfs", "ramfs"})) return DRIVE_RAMDISK;
    if (IsOneOf(t, {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
                    "f2fs", "jfs", "reiserfs", "hfs", "hfsplus", "zfs", "bcachefs"}))
        return removable && removable(mount.Major, mount.Minor) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    return DRIVE_UNKNOWN;
}

std::string DriveTypeText(int driveType) {
    switch (driveType) {
    case DRIVE_UNKNOWN: return "No Type Information";
    case DRIVE_NO_ROOT_DIR: return "Root Directory does not exist";
    case DRIVE_REMOVABLE: return "Removable";
    case DRIVE_FIXED: return "Fixed";
    case DRIVE_REMOTE: return "Remote";
    case DRIVE_CDROM: return "CDROM";
    case DRIVE_RAMDISK: return "RamDisk";
    default: return "";
    }
}

std::filesystem::path TDiskInfo::DriveRoot(std::string_view drive) {
    // Only the letter C is mapped, to the directory of the running program; others give an empty
    // path, which callers take as no drive.
    if (drive != "C" && drive != "c") return {};
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return program.parent_path();
}

TDiskInfo::TDiskInfo() { SetDrive("C"); }

void TDiskInfo::SetDrive(std::string_view value) {
    // Only the first character counts, so "C:" works like "C".
    drive_ = std::string(value.substr(0, 1));
    const std::filesystem::path root = DriveRoot(drive_);
    struct statvfs fs {};
    const bool known = !root.empty() && statvfs(root.c_str(), &fs) == 0;
    if (known) {
        // statvfs counts blocks in units of f_frsize, so one fragment stands for a cluster of one
        // sector. 1000 blocks of 4096 give 4096000 bytes. f_bavail is the space open to
        // unprivileged users.
        sectorsPerCluster_ = 1;
        bytesPerSector_ = ClampToInt64(fs.f_frsize);
        freeClusters_ = ClampToInt64(fs.f_bavail);
        clusters_ = ClampToInt64(fs.f_blocks);
        diskFreeSpace_ = SaturatingProduct(SaturatingProduct(freeClusters_, bytesPerSector_), sectorsPerCluster_);
        totalDiskSpace_ = SaturatingProduct(SaturatingProduct(clusters_, bytesPerSector_), sectorsPerCluster_);
    }
    volumeName_.clear();
    fileSystemType_.clear();
    // Remains 0 for an unknown drive, shown as "00000000".
    uint32_t serial = 0;
    if (known) {
        // the volume serial is 32 bits: the first word of the file-system id (the low half of f_fsid)
        serial = uint32_t(fs.f_fsid & 0xFFFFFFFFu);
        std::error_code error;
        // The mount table holds resolved paths, so links in root are resolved before the prefix
        // comparison.
        const std::filesystem::path where = std::filesystem::canonical(root, error);
        const std::vector<TMountInfoEntry> mounts = ReadMountInfo();
        if (const TMountInfoEntry* mount = error ? nullptr : FindMount(mounts, where)) {
            fileSystemType_ = mount->FileSystemType.substr(0, 255);
            volumeName_ = VolumeLabel(mount->Source);
        }
    }
    serialNumber_ = IntToHex(serial, 8);
}

std::string TDiskInfo::GetDriveType() const {
    const std::filesystem::path root = DriveRoot(drive_);
    std::error_code error;
    const std::filesystem::path where = root.empty() ? root : std::filesystem::canonical(root, error);
    if (root.empty() || error || !std::filesystem::is_directory(where, error)) return DriveTypeText(DRIVE_NO_ROOT_DIR);
    const std::vector<TMountInfoEntry> mounts = ReadMountInfo();
    const TMountInfoEntry* mount = FindMount(mounts, where);
    // A directory with no matching mount is reported as "No Type Information".
    return DriveTypeText(mount ? DriveTypeOfMount(*mount, IsRemovableBlockDevice) : DRIVE_UNKNOWN);
}

} // namespace vistrel
