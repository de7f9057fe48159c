#include "platform/runtime/ReceivedFilesFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

struct TChild {
    pid_t Pid = 0;
    int ExitCode = -1;
    std::string Output;
};

// The folder is made once per process, so each case makes it in a child process of its
// own with TMPDIR set; body's text comes back through a pipe. With normalEnd the child
// ends through exit (the folder may go), else through _exit (it stays behind as if the
// process had been killed).
TChild RunChild(const std::string& tmpdir, const std::function<std::string()>& body, bool normalEnd = true) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        umask(0);
        std::string out;
        int code = 0;
        try {
            out = body();
        } catch (const Exception& e) {
            out = "error: " + e.Message;
            code = 1;
        }
        if (write(fds[1], out.data(), out.size()) < 0) code = 2;
        close(fds[1]);
        if (normalEnd) std::exit(code);
        _exit(code);
    }
    close(fds[1]);
    TChild child;
    child.Pid = pid;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) child.Output.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    child.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The pid of a process that has ended (and been reaped).
pid_t EndedPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ReceivedFilesFolder, OnePrivateFolderPerProcessGoneAtExitWhenEmpty) {
    test::TempFolder tmp;
    // eight threads ask at once under umask 0: one folder, 0700, the user's
    const TChild child = RunChild(tmp.Path(), [] {
        std::vector<std::string> seen(8);
        std::vector<std::thread> threads;
        for (auto& s : seen) threads.emplace_back([&s] { s = ReceivedFilesFolder(); });
        for (auto& t : threads) t.join();
        for (const auto& s : seen)
            if (s != seen[0]) return std::string("two folders");
        struct stat st {};
        if (stat(seen[0].c_str(), &st) != 0) return std::string("no folder");
        return seen[0] + " " + std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_uid == geteuid());
    });
    ASSERT_EQ(child.ExitCode, 0) << child.Output;
    const std::string prefix = tmp.Path() + "/vistrel-recv-" + std::to_string(child.Pid) + "-";
    ASSERT_EQ(child.Output.substr(0, prefix.size()), prefix);
    const std::string folder = child.Output.substr(0, child.Output.find(' '));
    EXPECT_EQ(folder.size(), prefix.size() + 7);  // XXXXXX and the closing "/"
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(child.Output.substr(folder.size()), " 448 1");  // 0700
    EXPECT_TRUE(Names(tmp.Path()).empty());  // empty at the end: gone

    // a folder that holds a file stays after a normal end
    const TChild keeps = RunChild(tmp.Path(), [] {
        const std::string folder = ReceivedFilesFolder();
        test::WriteText(folder + "PLMTEMP1.DCM", "x");
        return folder;
    });
    ASSERT_EQ(keeps.ExitCode, 0) << keeps.Output;
    EXPECT_EQ(test::ReadText(keeps.Output + "PLMTEMP1.DCM"), "x");
}

TEST(ReceivedFilesFolder, StaleFoldersOfEndedProcessesGoAtTheNextCreation) {
    test::TempFolder tmp;
    // a process killed with its files still there
    const TChild killed = RunChild(
        tmp.Path(),
        [] {
            const std::string folder = ReceivedFilesFolder();
            fs::create_directory(folder + "sub");
            test::WriteText(folder + "sub/T5551234.DCM", "x");
            return folder;
        },
        false);
    ASSERT_EQ(killed.ExitCode, 0) << killed.Output;
    ASSERT_TRUE(fs::exists(killed.Output + "sub/T5551234.DCM"));

    const pid_t ended = EndedPid();
    const std::string endedName = "vistrel-recv-" + std::to_string(ended) + "-";
    // a running process's folder (this test's), another user's, names of other patterns
    const std::string running = "vistrel-recv-" + std::to_string(getpid()) + "-aB3xYz";
    const std::string foreign = endedName + "foreig";
    const std::vector<std::string> others = {running, foreign, "vistrel-recv-12x-abcdef", endedName + "abc",
                                             "vistrel-recv--abcdef", "vistrel-other-" + std::to_string(ended) + "-abcdef"};
    for (const auto& name : others) fs::create_directory(tmp / name);
    ASSERT_EQ(chown((tmp / foreign).c_str(), 65534, 65534), 0);
    // a link named like a stale folder, to a folder that must survive
    fs::create_directory(tmp / "target");
    test::WriteText(tmp / "target/keep.dcm", "keep");
    fs::create_directory_symlink(tmp / "target", tmp / (endedName + "link00"));
    // and a dangling one
    fs::create_symlink(tmp / "nowhere", tmp / (endedName + "link01"));

    const TChild next = RunChild(tmp.Path(), [] { return ReceivedFilesFolder(); }, false);
    ASSERT_EQ(next.ExitCode, 0) << next.Output;

    std::set<std::string> expected(others.begin(), others.end());
    expected.insert("target");
    expected.insert(fs::path(next.Output).parent_path().filename().string());
    EXPECT_EQ(Names(tmp.Path()), expected);
    EXPECT_EQ(test::ReadText(tmp / "target/keep.dcm"), "keep");
}

TEST(ReceivedFilesFolder, ManyStaleFolders) {
    test::TempFolder tmp;
    const std::string stale = "vistrel-recv-" + std::to_string(EndedPid()) + "-";
    for (int i = 0; i < 10000; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06d", i);
        fs::create_directory(tmp / (stale + suffix));
    }
    const TChild child = RunChild(tmp.Path(), [] { return ReceivedFilesFolder(); });
    ASSERT_EQ(child.ExitCode, 0) << child.Output;
    EXPECT_TRUE(Names(tmp.Path()).empty());
}

// Oracle: the error texts; nothing is made in the system's temporary folder instead.
TEST(ReceivedFilesFolder, MissingOrFileTemporaryFolderIsAClearError) {
    test::TempFolder tmp;
    test::WriteText(tmp / "file", "");
    const struct {
        std::string tmpdir;
        std::string error;
    } cases[] = {
        {tmp / "missing", "error: Temporary folder \"" + (tmp / "missing") + "\": No such file or directory"},
        {tmp / "file", "error: Temporary folder \"" + (tmp / "file") + "\" is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        const TChild child = RunChild(c.tmpdir, [] { return ReceivedFilesFolder(); });
        EXPECT_EQ(child.ExitCode, 1);
        EXPECT_EQ(child.Output, c.error);
        const std::string mine = "vistrel-recv-" + std::to_string(child.Pid) + "-";
        for (const auto& name : Names("/tmp")) EXPECT_NE(name.substr(0, mine.size()), mine);
    }
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"file"});
}

} // namespace
} // namespace vistrel
