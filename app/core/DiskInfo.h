#pragma once
// TDiskInfo: size, free space and volume data of one drive. Drive "C" stands for the file
// system that holds the program; any other letter names no drive (every query fails).
// Sizes come from statvfs, the file-system type and the drive type from the mount table
// (/proc/self/mountinfo), the volume name from the file-system labels the system knows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Events.h"

namespace vistrel {

// One line of /proc/self/mountinfo, its escapes (\040 ...) undone.
struct TMountInfoEntry {
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;
    std::string MountPoint;
    std::vector<std::string> OptionalFields;
    std::string FileSystemType;
    std::string Source;
};

// False for a line that is not a mount-table line.
bool ParseMountInfoLine(std::string_view line, TMountInfoEntry& entry);
// The entries of a mount table file; lines that do not parse are passed over.
std::vector<TMountInfoEntry> ReadMountInfo(const std::filesystem::path& file = "/proc/self/mountinfo");
// The mount holding path (an absolute path without links): the longest mount point that
// is path or one of its folders, the later entry on a tie. nullptr when none.
const TMountInfoEntry* FindMount(const std::vector<TMountInfoEntry>& entries, const std::filesystem::path& path);

// The platform's drive-type values.
enum TDriveTypeValue : int {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// Whether the block device major:minor is removable.
using TRemovableQuery = std::function<bool(unsigned major, unsigned minor)>;
// /sys/dev/block/<major>:<minor>/removable (of the whole disk for a partition) is 1.
bool IsRemovableBlockDevice(unsigned major, unsigned minor);
// Disk file systems are fixed (removable on a removable device), network file systems
// remote, iso9660 and udf CD-ROMs, tmpfs and ramfs RAM disks, anything else unknown.
TDriveTypeValue DriveTypeOfMount(const TMountInfoEntry& mount, const TRemovableQuery& removable);
// "No Type Information", "Root Directory does not exist", "Removable", "Fixed", "Remote",
// "CDROM", "RamDisk"; "" for any other value.
std::string DriveTypeText(int driveType);

class TDiskInfo : public TObject {
public:
    // Drive "C".
    TDiskInfo();

    const std::string& Drive() const { return drive_; }
    // Drive := the first character of value; reads the drive. A failed size query keeps
    // the size fields; a failed volume query leaves empty names and serial "00000000".
    void SetDrive(std::string_view value);

    int64_t SectorsPerCluster() const { return sectorsPerCluster_; }
    int64_t BytesPerSector() const { return bytesPerSector_; }
    int64_t FreeClusters() const { return freeClusters_; }
    int64_t Clusters() const { return clusters_; }
    // Bytes; 0 for a file system that reports no blocks.
    int64_t DiskFreeSpace() const { return diskFreeSpace_; }
    int64_t TotalDiskSpace() const { return totalDiskSpace_; }
    // Read anew on each call.
    std::string DriveType() const { return GetDriveType(); }
    std::string GetDriveType() const;
    const std::string& VolumeName() const { return volumeName_; }
    const std::string& SerialNumber() const { return serialNumber_; }
    const std::string& FileSystemType() const { return fileSystemType_; }

    // The folder a drive stands for: "C" (either case) the program's folder; else "".
    static std::filesystem::path DriveRoot(std::string_view drive);

private:
    std::string drive_;
    int64_t sectorsPerCluster_ = 0;
    int64_t bytesPerSector_ = 0;
    int64_t freeClusters_ = 0;
    int64_t clusters_ = 0;
    int64_t diskFreeSpace_ = 0;
    int64_t totalDiskSpace_ = 0;
    std::string volumeName_;
    std::string serialNumber_;
    std::string fileSystemType_;
};

} // namespace vistrel
