// Disk information: the program's file system against df, stat and findmnt; the mount
// table's lines and drive types from fixture lines.
#include <gtest/gtest.h>

#include <sstream>

#include "app/core/DiskInfo.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Each attempt takes one TDiskInfo reading between two df readings of the same root. The remaining
// checks run only when the free space fits between those two, so writes by other programs lead to
// another attempt and not to a failure.
TEST(TDiskInfo, ProgramFileSystemAgainstDfStatAndFindmnt) {
    // The root goes into every command line below, so the test stops here if the letter C has
    // none.
    const std::filesystem::path root = TDiskInfo::DriveRoot("C");
    ASSERT_FALSE(root.empty());
    const std::string dfCommand = "df -B1 --output=size,avail " + test::Quote(root) + " | tail -1";
    // other programs write to the same disk: free space between two df readings around ours
    bool agreed = false;
    // The loop ends at the first attempt that agrees. If none of the 50 does, the check after the
    // loop fails.
    for (int attempt = 0; attempt < 50 && !agreed; ++attempt) {
        // A df that prints nothing leaves zeros here, and a free space other than 0 then sends the
        // loop round again.
        int64_t size[2] = {}, avail[2] = {};
        std::istringstream(test::RunCommand(dfCommand).Output) >> size[0] >> avail[0];
        TDiskInfo info;
        std::istringstream(test::RunCommand(dfCommand).Output) >> size[1] >> avail[1];
        // Free space may rise or fall between the readings, hence min and max: with 500 before and
        // 300 after, anything from 300 to 500 is accepted.
        if (size[0] != size[1] || info.DiskFreeSpace() < std::min(avail[0], avail[1]) ||
            info.DiskFreeSpace() > std::max(avail[0], avail[1]))
            continue;
        const int64_t size0 = size[0];
        agreed = true;
        EXPECT_EQ(info.TotalDiskSpace(), size0);
        // The product leaves out the sectors per cluster, which works only because that figure is
        // 1, as the next line checks.
        EXPECT_EQ(info.TotalDiskSpace(), info.Clusters() * info.BytesPerSector());
        EXPECT_EQ(info.SectorsPerCluster(), 1);
        EXPECT_EQ(info.Drive(), "C");
        // stat prints the id's two 32-bit words, the first one first; the serial is the first
        std::string fsid = Trim(test::RunCommand("stat -f -c %i " + test::Quote(root)).Output);
        // stat drops leading zeros, so the id is padded to 16 digits before it is cut: 1a2b3c4d5e
        // becomes 0000001a2b3c4d5e and the serial 0000001A. The min keeps the unsigned subtraction
        // from wrapping on a longer text.
        fsid = std::string(16 - std::min<size_t>(16, fsid.size()), '0') + fsid;
        EXPECT_EQ(info.SerialNumber(), UpperCase(fsid.substr(0, 8)));
        const std::string findmnt = "findmnt -n -o FSTYPE --target " + test::Quote(root);
        // With --target findmnt looks up the mount that holds the path, so the root need not be a
        // mount point itself.
        EXPECT_EQ(info.FileSystemType(), Trim(test::RunCommand(findmnt).Output));
        EXPECT_NE(info.DriveType(), "Root Directory does not exist");
    }
    EXPECT_TRUE(agreed);
}

// Switching to a letter without a root resets the volume texts and the serial but leaves the size
// figures of the drive read before.
TEST(TDiskInfo, OtherLettersReadNothing) {
    TDiskInfo info;
    const int64_t total = info.TotalDiskSpace(), clusters = info.Clusters();
    info.SetDrive("D");
    EXPECT_EQ(info.Drive(), "D");
    EXPECT_EQ(info.TotalDiskSpace(), total);  // a failed size query keeps them
    EXPECT_EQ(info.Clusters(), clusters);
    EXPECT_EQ(info.VolumeName(), "");
    EXPECT_EQ(info.FileSystemType(), "");
    EXPECT_EQ(info.SerialNumber(), "00000000");
    EXPECT_EQ(info.DriveType(), "Root Directory does not exist");
    // An empty letter is taken as it is and answers like a missing root.
    info.SetDrive("");
    EXPECT_EQ(info.Drive(), "");
    EXPECT_EQ(info.DriveType(), "Root Directory does not exist");
}

// The letter is stored in the case it was given, yet "c" still finds a file system as "C" does.
TEST(TDiskInfo, SetDriveKeepsTheFirstCharacter) {
    TDiskInfo info;
    info.SetDrive("C:\\Programas");
    EXPECT_EQ(info.Drive(), "C");
    EXPECT_FALSE(info.FileSystemType().empty());
    info.SetDrive("c");
    EXPECT_EQ(info.Drive(), "c");
    EXPECT_FALSE(info.FileSystemType().empty());
    info.SetDrive("Xyz");
    EXPECT_EQ(info.Drive(), "X");
}

// One mountinfo line with the values expected from it. When Parses is false the members after it
// are not looked at.
struct TMountCase {
    const char* Line;
    bool Removable;  // what the fake /sys answers
    bool Parses;
    const char* MountPoint;
    const char* Type;
    // Counts the fields between the mount options and the lone "-": "shared:5 master:2" gives 2.
    size_t OptionalFields;
    const char* DriveType;
};

TEST(MountInfo, LinesAndDriveTypes) {
    // lines in the kernel's format (proc(5)); drive types from the mapping of file-system types
    const TMountCase cases[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue", false, true,
         "/mnt/parent", "ext3", 1, "Fixed"},
        {"28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", false, true, "/", "ext4", 0, "Fixed"},
        {"40 28 8:17 / /media/usb\\040stick rw shared:5 master:2 - vfat /dev/sdb1 rw", true, true,
         "/media/usb stick", "vfat", 2, "Removable"},
        {"41 28 0:50 / /home/a\\011b\\134c rw - nfs4 srv:/x rw", false, true, "/home/a\tb\\c", "nfs4", 0, "Remote"},
        {"42 28 0:51 / /n rw - nfs srv:/x rw", false, true, "/n", "nfs", 0, "Remote"},
        {"43 28 0:52 / /w rw - cifs //srv/x rw", false, true, "/w", "cifs", 0, "Remote"},
        {"44 28 0:53 / /s rw - smb3 //srv/x rw", false, true, "/s", "smb3", 0, "Remote"},
        {"45 28 0:54 / /ssh rw,nosuid - fuse.sshfs me@host:/ rw", false, true, "/ssh", "fuse.sshfs", 0, "Remote"},
        {"46 28 0:55 / /9 rw - 9p hostshare rw", false, true, "/9", "9p", 0, "Remote"},
        {"47 28 11:0 / /cd ro - iso9660 /dev/sr0 ro", false, true, "/cd", "iso9660", 0, "CDROM"},
        {"48 28 11:0 / /dvd ro - udf /dev/sr0 ro", false, true, "/dvd", "udf", 0, "CDROM"},
        {"49 28 0:26 / /tmp rw - tmpfs tmpfs rw", false, true, "/tmp", "tmpfs", 0, "RamDisk"},
        {"50 28 0:27 / /r rw - ramfs ramfs rw", false, true, "/r", "ramfs", 0, "RamDisk"},
        {"51 28 0:28 / / rw - overlay overlay rw,lowerdir=/a", false, true, "/", "overlay", 0,
         "No Type Information"},
        {"22 28 0:21 / /proc rw,relatime - proc proc rw", false, true, "/proc", "proc", 0, "No Type Information"},
        {"", false, false, "", "", 0, ""},
        {"1 2 3", false, false, "", "", 0, ""},
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 ext3 /dev/root rw", false, false, "", "", 0, ""},
        {"36 35 x:0 / /m rw - ext3 /dev/root rw", false, false, "", "", 0, ""},
    };
    for (const TMountCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // A new entry for each line, so values left by an earlier line cannot satisfy the checks.
        TMountInfoEntry e;
        ASSERT_EQ(ParseMountInfoLine(c.Line, e), c.Parses);
        // The rejected lines are an empty one, one with too few fields, one without the "-"
        // separator and one whose device number is not numeric.
        if (!c.Parses) continue;
        EXPECT_EQ(e.MountPoint, c.MountPoint);
        EXPECT_EQ(e.FileSystemType, c.Type);
        EXPECT_EQ(e.OptionalFields.size(), c.OptionalFields);
        const bool removable = c.Removable;
        // The query passed in ignores its two numbers and gives the row's answer, which keeps the
        // result independent of the machine's own disks.
        EXPECT_EQ(DriveTypeText(DriveTypeOfMount(e, [&](unsigned, unsigned) { return removable; })), c.DriveType);
    }
    TMountInfoEntry e;
    ASSERT_TRUE(ParseMountInfoLine("40 28 8:17 / /m rw - vfat /dev/sdb1 rw", e));
    EXPECT_EQ(e.Major, 8u);
    EXPECT_EQ(e.Minor, 17u);
    EXPECT_EQ(e.Source, "/dev/sdb1");
}

TEST(MountInfo, TheLongestMountPointHolds) {
    // The order matters: of two entries with the same mount point the later one wins, so "/mnt"
    // gives vfat and not tmpfs.
    std::vector<TMountInfoEntry> entries(4);
    entries[0].MountPoint = "/";
    entries[0].FileSystemType = "ext4";
    entries[1].MountPoint = "/mnt";
    entries[1].FileSystemType = "tmpfs";
    entries[2].MountPoint = "/mnt/a b";
    entries[2].FileSystemType = "nfs";
    entries[3].MountPoint = "/mnt";
    entries[3].FileSystemType = "vfat";  // mounted over the first /mnt
    const std::pair<const char*, const char*> cases[] = {
        {"/", "ext4"}, {"/usr/bin", "ext4"}, {"/mntx", "ext4"}, {"/mnt", "vfat"}, {"/mnt/x", "vfat"},
        {"/mnt/a b", "nfs"}, {"/mnt/a b/c", "nfs"}, {"/mnt/a bc", "vfat"},
    };
    // A mount point matches whole path components only: "/mntx" falls back to "/", and "/mnt/a bc"
    // to "/mnt".
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        const TMountInfoEntry* m = FindMount(entries, path);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->FileSystemType, type);
    }
    // An empty table gives null, so a caller has to test the pointer.
    EXPECT_EQ(FindMount({}, "/x"), nullptr);
}

TEST(MountInfo, DriveTypeTexts) {
    // The position in this list is the number DriveTypeText takes. Numbers outside 0 to 6 give an
    // empty text.
    const char* texts[] = {"No Type Information", "Root Directory does not exist", "Removable", "Fixed", "Remote",
                           "CDROM", "RamDisk"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(DriveTypeText(i), texts[i]);
    EXPECT_EQ(DriveTypeText(7), "");
    EXPECT_EQ(DriveTypeText(-1), "");
}

TEST(MountInfo, ThisSystemsTableParses) {
    const std::vector<TMountInfoEntry> entries = ReadMountInfo();
    ASSERT_FALSE(entries.empty());
    const TMountInfoEntry* root = FindMount(entries, "/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FileSystemType, Trim(test::RunCommand("findmnt -n -o FSTYPE --target /").Output));
}

} // namespace
} // namespace vistrel
