#include "platform/runtime/ReceivedFilesFolder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "vistrel-recv-";

// The process id in a name "vistrel-recv-<pid>-XXXXXX", or 0 for any other name.
pid_t PidOfName(std::string_view name) {
    if (!name.starts_with(kPrefix)) return 0;
    name.remove_prefix(kPrefix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || name.size() - dash - 1 != 6) return 0;
    pid_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool Runs(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes what earlier processes of this user left behind and can no longer remove.
void RemoveStaleFolders(const fs::path& temp) {
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = PidOfName(it->path().filename().native());
        if (pid <= 0 || Runs(pid)) continue;
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0 && st.st_uid == geteuid()) stale.push_back(it->path());
    }
    // remove_all removes links themselves and never follows them
    for (const fs::path& path : stale) fs::remove_all(path, ec);
}

// The temporary folder: TMPDIR when set, else /tmp; it must be a folder.
fs::path TemporaryFolder() {
    const char* env = std::getenv("TMPDIR");
    const fs::path temp = env && *env ? fs::path(env) : fs::path("/tmp");
    struct stat st {};
    if (stat(temp.c_str(), &st) != 0)
        throw EInOutError("Temporary folder \"" + temp.string() + "\": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw EInOutError("Temporary folder \"" + temp.string() + "\" is not a folder");
    return temp;
}

// Made on first use; goes at the end of the process when empty.
struct TReceivedFolder {
    std::mutex Lock;
    std::string Path;
    ~TReceivedFolder() {
        if (!Path.empty()) rmdir(Path.c_str());
    }
};

} // namespace

std::string ReceivedFilesFolder() {
    static TReceivedFolder folder;
    std::lock_guard<std::mutex> guard(folder.Lock);
    if (folder.Path.empty()) {
        const fs::path temp = TemporaryFolder();
        RemoveStaleFolders(temp);
        std::string pattern = (temp / (std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw EInOutError("Cannot create a folder in \"" + temp.string() + "\": " + std::strerror(errno));
        chmod(pattern.c_str(), S_IRWXU);  // whatever the umask
        folder.Path = pattern + "/";
    }
    return folder.Path;
}

} // namespace vistrel
