// The folder scanner on temporary trees; find(1) is the oracle of the walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/core/CbShellFolder.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// An empty file, its folders made first.
void Touch(const std::filesystem::path& path) {
    // ofstream creates the file but not its folders, so these must exist first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('x');
}

// Every file of the scanned tree, as its path below the root.
std::set<std::string> ScannedFiles(const TcbShellFolder& root) {
    std::set<std::string> files;
    // An explicit stack instead of recursion: the trees below go a thousand levels deep. The
    // visiting order doesn't matter, since the result is a sorted set.
    std::vector<const TcbShellFolder*> stack{&root};
    while (!stack.empty()) {
        const TcbShellFolder* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->FileCount; ++i)
            files.insert(node->GetFilePath(i).lexically_relative(root.ShellFolder).native());
        for (const auto& child : node->Children) stack.push_back(child.get());
    }
    return files;
}

// One row of the scan table. Expected holds paths relative to the root, in the form ScannedFiles
// returns them.
struct TScanCase {
    const char* Name;
    std::vector<std::string> Files;  // made below the root
    // An empty list keeps every file, while an entry "" keeps names without a dot, such as "c".
    std::vector<std::string> Extensions;
    // Folder levels read below the root: with top.dcm, sub/x.dcm and sub/deeper/y.dcm, 0 yields
    // only top.dcm and 1 adds sub/x.dcm.
    int Depth;
    std::set<std::string> Expected;
};

// Expected sets from the folder scanner's rules.
const TScanCase ScanCases[] = {
    {"dcm list keeps both cases", {"A.DCM", "b.dcm", "c.txt"}, {".dcm"}, 0, {"A.DCM", "b.dcm"}},
    {"empty list keeps all", {"A.DCM", "b.dcm", "c.txt"}, {}, 0, {"A.DCM", "b.dcm", "c.txt"}},
    {"depth 0 leaves children empty", {"top.dcm", "sub/x.dcm", "sub/deeper/y.dcm"}, {".dcm"}, 0, {"top.dcm"}},
    {"depth 1", {"top.dcm", "sub/x.dcm", "sub/deeper/y.dcm"}, {".dcm"}, 1, {"top.dcm", "sub/x.dcm"}},
    {"hidden files and folders", {".h.dcm", ".hid/x.dcm", "vis/y.dcm", "vis/.z.dcm"}, {".dcm"}, 5, {"vis/y.dcm"}},
    {"several extensions", {"a.dcm", "b.IMA", "c", "d.dcm.bak"}, {".dcm", ".ima", ""}, 0, {"a.dcm", "b.IMA", "c"}},
};

class ScanTable : public ::testing::TestWithParam<TScanCase> {};

TEST_P(ScanTable, KeepsTheMatchingFiles) {
    const TScanCase& c = GetParam();
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    for (const std::string& f : c.Files) Touch(dir / f);
    auto root = TcbShellFolder::CreateFromPath(dir);
    root->Scan(c.Depth, c.Extensions);
    // Checked apart from the file set, because a failed scan could also leave a set that looks
    // plausible.
    EXPECT_FALSE(root->ScanFailed);
    EXPECT_EQ(ScannedFiles(*root), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Part, ScanTable, ::testing::ValuesIn(ScanCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so "depth 1" becomes "depth_1". Two rows must
                             // still differ after this replacement.
                             std::string n = info.param.Name;
                             for (char& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

// At depth 0 the subfolders become child nodes, but their own contents stay unread until each
// child is scanned.
TEST(CbShellFolder, DepthZeroMakesEmptyChildrenInByteOrder) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    for (const char* f : {"b/x.dcm", "B/x.dcm", "a/x.dcm", "\xc3\xa9/x.dcm", "z.dcm", "Y.dcm"}) Touch(dir / f);
    // The trailing slash must not survive into Path; the checks of root->Path and of the
    // children's paths below would show a doubled or leftover one.
    auto root = TcbShellFolder::CreateFromPath(dir.native() + "/");
    root->Scan(0, {".dcm"});
    ASSERT_EQ(root->GetChildCount(), 4);
    // Order by unsigned byte: B is 0x42, a 0x61, b 0x62, and the UTF-8 letter starts with 0xc3. A
    // signed char comparison would put the last one first.
    const char* names[] = {"B", "a", "b", "\xc3\xa9"};
    for (int i = 0; i < 4; ++i) {
        TcbShellFolder* child = root->GetChild(i);
        EXPECT_EQ(child->Name, names[i]);
        EXPECT_EQ(child->Parent, root.get());
        EXPECT_EQ(child->Path, dir.native() + "/" + names[i]);
        // Zero although each folder holds x.dcm, as the child has not been scanned yet.
        EXPECT_EQ(child->FileCount, 0);
        EXPECT_EQ(child->GetChildCount(), 0);
    }
    EXPECT_EQ(root->Path, dir.native());
    // Files follow the same byte order: Y (0x59) comes before z (0x7a).
    EXPECT_EQ(root->GetFileName(0), "Y.dcm");
    EXPECT_EQ(root->GetFileName(1), "z.dcm");
}

// find -type f counts no links; the tree has folder links only, which neither walks.
TEST(CbShellFolder, WalkEqualsFind) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    const char* files[] = {"a.dcm", "A/B/c.DCM", "A/B/c.txt", "A/.hidden/d.dcm", ".e.dcm", "x/y/z/w/v.Dcm",
                           "name with blanks/f.dcm", "line\nbreak/g.dcm", "caf\xe9/h.dcm", "dots.in.name.dcm",
                           "noext", "q/r.dcmx"};
    for (const char* f : files) Touch(dir / f);
    // The target is relative to the folder x that holds the link, so it leads to A. If the walk
    // followed it, A/B/c.DCM would turn up a second time below x/link-to-A.
    std::filesystem::create_directory_symlink("../A", dir / "x/link-to-A");
    auto root = TcbShellFolder::CreateFromPath(dir);
    root->Scan(100, {".dcm"});
    std::set<std::string> expected;
    // Names end with NUL because one folder name contains a line break. The -path test drops
    // everything hidden or below a hidden folder; the leading "./" does not match it, as no slash
    // stands before that dot.
    const std::string find = "cd " + test::Quote(dir) + " && find . -type f -iname '*.dcm' -not -path '*/.*' -print0";
    const std::string out = test::RunCommand(find).Output;
    // Counts on a NUL after every name, the last one too. For "./a.dcm" the NUL is at 7, so
    // substr(2, 5) gives "a.dcm" and the next name starts at 8.
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = out.find('\0', pos);
        expected.insert(out.substr(pos + 2, end - pos - 2));  // without "./"
        pos = end + 1;
    }
    // Pins the oracle itself: if find failed and printed nothing, two empty sets would compare
    // equal.
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_EQ(ScannedFiles(*root), expected);
}

TEST(CbShellFolder, SymlinkLoopsEnd) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    Touch(dir / "a/b/f.dcm");
    // Two loops: up leads from a/b back to a, and a/root leads to the scanned root. Followed,
    // either would repeat a/b/f.dcm under ever longer paths.
    std::filesystem::create_directory_symlink("..", dir / "a/b/up");
    std::filesystem::create_directory_symlink(dir, dir / "a/root");
    std::filesystem::create_symlink("f.dcm", dir / "a/b/g.dcm");  // a link to a file is a file
    // A link without a target is no file, so the name is left out although its extension matches.
    std::filesystem::create_symlink("missing", dir / "a/b/broken.dcm");
    auto root = TcbShellFolder::CreateFromPath(dir);
    // The depth is far beyond the real tree, so it cannot be what stops a walk caught in a loop.
    root->Scan(100000, {".dcm"});
    EXPECT_EQ(ScannedFiles(*root), (std::set<std::string>{"a/b/f.dcm", "a/b/g.dcm"}));
    // Only b: the link a/root gets no child node at all, not even an empty one.
    EXPECT_EQ(root->GetChild(0)->GetChildCount(), 1);
}

TEST(CbShellFolder, FolderGoneBeforeItsScanFailsAndTheWalkGoesOn) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    Touch(dir / "a/x.dcm");
    Touch(dir / "b/y.dcm");
    auto root = TcbShellFolder::CreateFromPath(dir);
    // Creates the nodes for a and b without reading them, which leaves time to remove a before its
    // own scan.
    root->Scan(0, {".dcm"});
    ASSERT_EQ(root->GetChildCount(), 2);
    std::filesystem::remove_all(dir / "a");
    for (int i = root->GetChildCount() - 1; i >= 0; --i) root->GetChild(i)->Scan(0, {".dcm"});
    // Child 0 is a and child 1 is b, by byte order. The vanished folder is reported through its
    // own ScanFailed flag, not by an exception, and its sibling is unaffected.
    EXPECT_TRUE(root->GetChild(0)->ScanFailed);
    EXPECT_EQ(root->GetChild(0)->FileCount, 0);
    EXPECT_FALSE(root->GetChild(1)->ScanFailed);
    EXPECT_EQ(root->GetChild(1)->GetFileName(0), "y.dcm");
}

TEST(CbShellFolder, NonUtf8NamesKeepTheirBytes) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    // The bytes 0xe9 0xff are not valid UTF-8, so any conversion on the way would alter the name.
    const std::string name = "caf\xe9\xff.dcm";
    Touch(dir / name);
    auto root = TcbShellFolder::CreateFromPath(dir);
    root->Scan(0, {".DCM"});
    ASSERT_EQ(root->FileCount, 1);
    EXPECT_EQ(root->GetFileName(0), name);
    EXPECT_EQ(root->GetFilePath(0), dir / name);
    // Proves that the returned path still opens the real file, not merely that it compares equal.
    EXPECT_TRUE(std::filesystem::is_regular_file(root->GetFilePath(0)));
}

TEST(CbShellFolder, ThousandLevels) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    std::filesystem::path p = dir;
    for (int i = 0; i < 1000; ++i) {
        p /= "d";
        std::filesystem::create_directory(p);
        Touch(p / "f.dcm");
    }
    auto root = TcbShellFolder::CreateFromPath(dir);
    // The root is depth 0 and has no file of its own; the folders at depths 1 to 1000 hold one
    // each.
    root->Scan(1000, {".dcm"});
    EXPECT_EQ(ScannedFiles(*root).size(), 1000u);
    // A second Scan replaces the first result: 10 files remain, not 1000.
    root->Scan(10, {".dcm"});
    EXPECT_EQ(ScannedFiles(*root).size(), 10u);
}

// Made with mkdirat: the deep end lies past what a path can name (ENAMETOOLONG there).
TEST(CbShellFolder, FiveThousandLevelsWithoutDeepCalls) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    int fd = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(fd, 0);
    // Each step names only "d" relative to the open parent, so the path length never matters. The
    // parent is closed once its child is open, which keeps at most two descriptors in use.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int next = openat(fd, "d", O_DIRECTORY | O_RDONLY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    auto root = TcbShellFolder::CreateFromPath(dir);
    // More than the 5000 levels made, so path length and not the depth argument ends the walk.
    root->Scan(6000, {});
    int levels = 0, failed = 0;
    // Each folder has at most one child, so following child 0 visits the whole tree; levels
    // includes the root.
    for (const TcbShellFolder* node = root.get(); node; node = node->GetChildCount() ? node->GetChild(0) : nullptr) {
        ++levels;
        failed += node->ScanFailed;
    }
    // Linux limits a path to 4096 bytes including the final NUL, hence 4095. A root path of 25
    // bytes gives (4095 - 25) / 2 = 2035 levels.
    const int reachable = int((4095 - dir.native().size()) / 2);  // "/d" a level
    EXPECT_GE(levels, reachable);
    // The root plus 5000 folders is the most there can be.
    EXPECT_LE(levels, 5001);
    // Just the one folder where the walk stopped is marked; its ancestors keep a good state.
    EXPECT_EQ(failed, 1);
    root->Clear();
    EXPECT_EQ(root->GetChildCount(), 0);
}

TEST(CbShellFolder, HundredThousandFilesInOneFolder) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    // Odd numbers get .dcm and even ones .txt, which makes 50000 matches.
    for (int i = 0; i < 100000; ++i) {
        const std::string name = (dir / ("f" + std::to_string(i) + (i % 2 ? ".dcm" : ".txt"))).native();
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    auto root = TcbShellFolder::CreateFromPath(dir);
    root->Scan(0, {".dcm"});
    EXPECT_EQ(root->FileCount, 50000);
    // Byte order, not numeric order: "." (0x2e) sorts before the digits, so f1.dcm precedes
    // f10001.dcm. For the same reason f9999.dcm comes before f99999.dcm, which is last.
    EXPECT_EQ(root->GetFileName(0), "f1.dcm");
    EXPECT_EQ(root->GetFileName(49999), "f99999.dcm");
}

struct TBadRootCase {
    const char* Name;
    std::string Path;  // below the temporary folder unless absolute
    std::string Message;
};

// Messages: "OLE call error: " and the system's text (strerror).
TEST(CbShellFolder, RootsThatAreNoFolders) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    Touch(dir / "file.dcm");
    const TBadRootCase cases[] = {
        {"missing", "missing", "OLE call error: No such file or directory"},
        {"a file", "file.dcm", "OLE call error: Not a directory"},
        {"below a file", "file.dcm/x", "OLE call error: Not a directory"},
        {"4000 bytes", std::string(4000, 'n'), "OLE call error: File name too long"},
        {"empty", "", "OLE call error: No such file or directory"},
    };
    for (const TBadRootCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // An empty path is passed as it is; dir / "" would name the existing temporary folder and
        // raise nothing.
        const std::filesystem::path path = c.Path.empty() ? std::filesystem::path() : dir / c.Path;
        try {
            TcbShellFolder::CreateFromPath(path);
            // Reached only if the call returns. An exception of another type passes the handler
            // and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const EOleError& e) {
            EXPECT_EQ(e.Message, c.Message);
        }
        if (!path.empty()) {
            // CreateChild without a parent must refuse the same paths; only the exception type is
            // compared here.
            EXPECT_THROW(TcbShellFolder::CreateChild(nullptr, path), EOleError);
        }
    }
}

TEST(CbShellFolder, NamesWithLineBreaksAndLongPaths) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    const std::string odd = "new\nline";
    Touch(dir / odd / "a.dcm");
    auto root = TcbShellFolder::CreateFromPath(dir / odd);
    root->Scan(0, {".dcm"});
    // Name is the last component of the path, with its line break kept.
    EXPECT_EQ(root->Name, odd);
    EXPECT_EQ(root->FileCount, 1);
    auto child = TcbShellFolder::CreateChild(nullptr, dir / odd);
    // Parent is compared with the raw pointer of child. Locals are destroyed in reverse order, so
    // the grandchild goes before the node it refers to.
    auto grandchild = TcbShellFolder::CreateChild(child.get(), ".");
    EXPECT_EQ(grandchild->Parent, child.get());
}

TEST(CbShellFolder, IndexesOutOfRange) {
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();
    Touch(dir / "a.dcm");
    Touch(dir / "s/b.dcm");
    auto root = TcbShellFolder::CreateFromPath(dir);
    root->Scan(0, {});
    // The root has one file and one child folder, so these indexes are invalid for both lists:
    // below the start, exactly at the count, and far past it.
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        try {
            root->GetFileName(index);
            ADD_FAILURE() << "no exception";
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message, "Index out of bounds");
        }
        EXPECT_THROW(root->GetFilePath(index), ERangeError);
        // Children raise EListError where files raise ERangeError, so callers must handle the two
        // apart.
        EXPECT_THROW(root->GetChild(index), EListError);
    }
    EXPECT_EQ(root->GetFileName(0), "a.dcm");
}

struct TMatchCase {
    const char* Name;
    std::vector<std::string> Extensions;
    bool Expected;
};

TEST(MatchesExtension, Table) {
    // name, list, result: the extension from the last ".", ASCII case ignored
    const TMatchCase cases[] = {
        {"a.dcm", {}, true},          {"a.DCM", {".dcm"}, true},        {"a.dcm", {".DCM"}, true},
        {"a.dcm.txt", {".dcm"}, false}, {"a.txt.dcm", {".dcm"}, true},  {"dcm", {".dcm"}, false},
        {"a.", {"."}, true},          {"noext", {""}, true},            {"noext", {".dcm"}, false},
        {"a.dcmx", {".dcm"}, false},  {"a.ima", {".dcm", ".ima"}, true}, {"a.\xc9", {".\xe9"}, false},
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The last dot decides: "a.dcm.txt" has ".txt", "a." has ".", while "dcm" and "noext" have
        // "". Bytes 0xc9 and 0xe9 are one letter in two cases in Latin-1, yet they differ here
        // because only ASCII is folded.
        EXPECT_EQ(MatchesExtension(c.Name, c.Extensions), c.Expected);
    }
}

// An error category without any text, needed to reach the "unknown" fallback of CheckOleResult.
class TSilentCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "silent"; }
    std::string message(int) const override { return ""; }
};

TEST(CheckOleResult, MessagesAndUnknown) {
    // A default error_code has the value 0, which means success.
    EXPECT_NO_THROW(CheckOleResult({}));
    try {
        CheckOleResult(std::error_code(EACCES, std::system_category()));
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message, "OLE call error: Permission denied");
    }
    // An error_code refers to its category by address, so the category must outlive every code
    // made from it.
    static const TSilentCategory silent;
    try {
        // Any value but 0 counts as an error; the empty message is what selects "unknown".
        CheckOleResult(std::error_code(5, silent));
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message, "OLE call error: unknown");
    }
}

TEST(StrRetToString, Table) {
    // The emoji lies outside the 16-bit range, so it is a surrogate pair in the wide text and must
    // become a single four-byte UTF-8 sequence.
    TStrRet wide{srWideString, u"Caf\u00e9 \U0001F600", 0, ""};
    EXPECT_EQ(StrRetToString(wide, {}), "Caf\xc3\xa9 \xf0\x9f\x98\x80");
    // The offset counts into the second argument: "/tmp/" is 5 bytes, which leaves "name.dcm".
    TStrRet offset{srOffset, {}, 5, ""};
    EXPECT_EQ(StrRetToString(offset, "/tmp/name.dcm"), "name.dcm");
    // Past the end of the 13-byte path, the result is empty and no error is raised.
    offset.Offset = 100;
    EXPECT_EQ(StrRetToString(offset, "/tmp/name.dcm"), "");
    // Narrow text passes byte for byte, even when it is not valid UTF-8.
    TStrRet narrow{srCString, {}, 0, "caf\xe9"};
    EXPECT_EQ(StrRetToString(narrow, {}), "caf\xe9");
}

} // namespace
} // namespace vistrel
