// The folder walk: the ".DCM" rule, name order, links, folders that cannot be
// read. Oracle: the Python walk of loader_oracle.py over the same tree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dicom/client/DicomFolderWalk.h"
#include "tests/client/LoaderTestSupport.h"

namespace vistrel {
namespace {

using test::TTempTree;

// Oracle: the rule as stated (extension from the last point, ASCII upper case).
TEST(FolderWalk, DicomExtension) {
    // The extension is that of the last path component, so "f.dcm/readme" fails while a bare
    // ".dcm" passes. The bytes C4 8F are a "d" with a caron, which must not count as a "d"; the
    // literal is split there because "c" would be read as another hex digit.
    const struct {
        const char* Name;
        bool Dicom;
    } cases[] = {
        {"a.dcm", true},       {"B.Dcm", true},        {"c.DCM", true},      {"d.dcm.bak", false},
        {"e.dicom", false},    {"dcm", false},         {".dcm", true},       {"x.dcmx", false},
        {"x.dc", false},       {"f.dcm/readme", false}, {"dir/g.dCm", true}, {"h.\xc4\x8f" "cm", false},
        {"i.DCM ", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasDicomExtension(c.Name), c.Dicom) << c.Name;
}

std::vector<std::string> Walk(const std::string& root) {
    std::vector<std::string> files;
    WalkDicomFolder(root, [&](const std::string& path) { files.push_back(path); }, [] { return false; });
    return files;
}

std::vector<std::string> OracleWalk(const std::string& root) {
    std::vector<std::string> files;
    for (auto& f : test::LoaderOracle("walk", {root})) files.push_back(f.Path);
    return files;
}

// Names sort by unsigned bytes: "B.dcm" before "a.dcm", and the byte E9 last. Folder b is walked
// at its own place in that order, ahead of "b0.dcm".
TEST(FolderWalk, NameOrderDepthFirstWithoutFollowingFolderLinks) {
    TTempTree tree;
    for (const char* rel : {"b/2.dcm", "b/1.DCM", "a.dcm", "c.dcm", "b/z/9.dcm", "B.dcm", "b0.dcm", "\xe9.dcm"})
        tree.Write(rel, "x");
    // This link and the next lead back into folder b, so a walk that followed them would go round
    // in circles. A link to a file is listed under its own name, while the dangling link and the
    // pipe are left out.
    tree.Link(".", "b/loop");
    tree.Link("../b", "b/z/up");
    tree.Link("a.dcm", "alias.dcm");
    tree.Link("missing.dcm", "dangling.dcm");
    tree.Fifo("pipe.dcm");
    const auto files = Walk(tree.Root);
    EXPECT_EQ(files, OracleWalk(tree.Root));
    const std::vector<std::string> expected = {"B.dcm", "a.dcm",   "alias.dcm", "b/1.DCM", "b/2.dcm",
                                               "b/z/9.dcm", "b0.dcm", "c.dcm", "\xe9.dcm"};
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i], tree.Path(expected[i]));
}

TEST(FolderWalk, StopEndsTheWalkAfterTheCurrentEntry) {
    TTempTree tree;
    for (const char* rel : {"a/1.dcm", "a/2.dcm", "a/3.dcm", "b/4.dcm"}) tree.Write(rel, "x");
    std::vector<std::string> files;
    // The stop test turns true with the second file. Neither a/3.dcm nor the sibling folder b may
    // follow, so the stop has to end the outer levels as well.
    WalkDicomFolder(tree.Root, [&](const std::string& path) { files.push_back(path); },
                    [&] { return files.size() == 2; });
    EXPECT_EQ(files, (std::vector<std::string>{tree.Path("a/1.dcm"), tree.Path("a/2.dcm")}));
}

// Root reads every folder, so the walk runs in a child as nobody.
TEST(FolderWalk, UnreadableFoldersArePassedOver) {
    TTempTree tree;
    for (const char* rel : {"1.dcm", "locked/2.dcm", "open/3.dcm", "open/shut/4.dcm"}) tree.Write(rel, "x");
    tree.Lock("locked");
    tree.Lock("open/shut");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Giving up root cannot be undone within a process, so only the child does it and the parent
    // keeps its rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The group is changed first, since after setuid the process may no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string out;
        WalkDicomFolder(tree.Root, [&](const std::string& path) { out += path + "\n"; }, [] { return false; });
        const ssize_t n = write(fds[1], out.data(), out.size());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(n == ssize_t(out.size()) ? 0 : 1);
    }
    // While the parent holds a write end, read would never report the end of the data. The pipe is
    // emptied before waitpid, so a long list cannot block the child.
    close(fds[1]);
    std::string out;
    char buffer[1024];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, tree.Path("1.dcm") + "\n" + tree.Path("open/3.dcm") + "\n");
}

} // namespace
} // namespace vistrel
