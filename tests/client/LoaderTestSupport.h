#pragma once
// Helpers of the loader tests: temporary trees made of pydicom's test files,
// the pydicom walk oracle, and a watchdog for calls that must not hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

struct TOracleFile {
    std::string Path;
    std::string UID;
};

// pydicom's reading of the files the scan should try (mode "walk", a root) or
// of the given files (mode "files").
inline std::vector<TOracleFile> LoaderOracle(const std::string& mode, const std::vector<std::string>& args) {
    std::string command = PythonCommand() + " " + Quote(SourcePath("tests/client/loader_oracle.py")) + " " + mode;
    for (auto& a : args) command += " " + Quote(a);
    std::vector<TOracleFile> files;
    const std::string out = RunCommand(command + " 2>/dev/null").Output;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        files.push_back({FromHex(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return files;
}

// A fresh folder for one test, removed with the object (permissions restored).
class TTempTree {
    TempFolder folder_;  // declared first: made before Root, removed after the locks are undone

public:
    TTempTree() { chmod(Root.c_str(), 0755); }
    ~TTempTree() {
        for (auto& p : Locked) chmod(p.c_str(), 0755);
    }
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    std::string Path(const std::string& rel) const { return Root + "/" + rel; }
    void Folder(const std::string& rel) const { std::filesystem::create_directories(Path(rel)); }
    void Copy(const std::string& pydicomFile, const std::string& rel) const {
        Parent(rel);
        std::filesystem::copy_file(PydicomTestFiles() + pydicomFile, Path(rel));
    }
    void Write(const std::string& rel, const std::string& bytes) const {
        Parent(rel);
        WriteText(Path(rel), bytes);
    }
    // The first n bytes of a pydicom file.
    void Truncated(const std::string& pydicomFile, const std::string& rel, size_t n) const {
        std::ifstream in(PydicomTestFiles() + pydicomFile, std::ios::binary);
        std::string bytes(n, '\0');
        in.read(bytes.data(), std::streamsize(n));
        bytes.resize(size_t(in.gcount()));
        Write(rel, bytes);
    }
    void Link(const std::string& target, const std::string& rel) const {
        Parent(rel);
        std::filesystem::create_symlink(target, Path(rel));
    }
    void Fifo(const std::string& rel) const {
        Parent(rel);
        mkfifo(Path(rel).c_str(), 0644);
    }
    void Lock(const std::string& rel) {
        chmod(Path(rel).c_str(), 0);
        Locked.push_back(Path(rel));
    }

    const std::string Root = folder_.Path();

private:
    void Parent(const std::string& rel) const {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    }
    std::vector<std::string> Locked;
};

// Ends the process when the scope is not left within the time (a hang).
class TWatchdog {
public:
    explicit TWatchdog(std::chrono::seconds limit)
        : Guard([this, limit] {
              std::unique_lock lock(Mutex);
              if (!Left.wait_for(lock, limit, [this] { return Done; })) {
                  std::fprintf(stderr, "watchdog: the test hung\n");
                  std::_Exit(3);
              }
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard lock(Mutex);
            Done = true;
        }
        Left.notify_all();
        Guard.join();
    }

private:
    std::mutex Mutex;
    std::condition_variable Left;
    bool Done = false;
    std::thread Guard;
};

} // namespace vistrel::test
