#pragma once
// Plumbing shared by the test binaries: shell commands and their output, quoting, the
// Python oracles, a private temporary folder per test or per process, whole files, error
// texts, the peers' locations and the viewer's number settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel::test {

struct CommandResult {
    std::string Output;  // standard output only: add " 2>&1" to the command for its errors
    int ExitCode = -1;   // -1 when the shell could not start or a signal ended it
};

// Runs command under /bin/sh and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    const int status = pclose(pipe);
    result.ExitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// text as one shell word, whatever it holds.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// pydicom's sample files, with the closing '/'.
inline std::string PydicomTestFiles() { return "/usr/lib/python3/dist-packages/pydicom/data/test_files/"; }

#ifdef VISTREL_PYTHON
// The interpreter that has pydicom and numpy (not the one first on PATH).
inline std::string PythonCommand() { return VISTREL_PYTHON; }

// Runs a Python script with that interpreter, each argument one shell word; redirect
// is appended as it stands (the default keeps the script's errors out of the output).
inline CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {},
                               const std::string& redirect = " 2>/dev/null") {
    std::string command = PythonCommand() + " " + Quote(script);
    for (const std::string& a : args) command += " " + Quote(a);
    return RunCommand(command + redirect);
}
#endif

#ifdef VISTREL_SOURCE_DIR
// A file of the source tree, from its path below the repository root.
inline std::string SourcePath(const std::string& relative) { return std::string(VISTREL_SOURCE_DIR) + "/" + relative; }
#endif

#ifdef VISTREL_BINARY_DIR
// vistrel-render's picture of one frame of file written to out, its errors in the output.
inline CommandResult RunRender(const std::string& file, int frame, const std::string& out) {
    return RunCommand(Quote(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render") + " " + Quote(file) + " " +
                      std::to_string(frame) + " " + Quote(out) + " 2>&1");
}
#endif

// A fresh folder for what a process makes once and its tests share (oracle fixtures),
// named after tag and the process; every such folder is removed at exit. Empty when
// none could be made.
inline std::string ProcessFolder(const std::string& tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("vistrel-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX"))
            .string();
    if (!mkdtemp(pattern.data())) return "";
    static std::vector<std::string> removeAtExit;
    if (removeAtExit.empty())
        std::atexit([] {
            for (const std::string& path : removeAtExit) {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        });
    removeAtExit.push_back(pattern);
    return pattern;
}

// A fresh folder named after the running test and the process, removed with all it
// holds when the object goes.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / ("vistrel-" + TestName() + "-" +
                                                                          std::to_string(getpid()) + "-XXXXXX"))
                                  .string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        // Trees deeper than a path can name are left to rm.
        if (ec || std::filesystem::exists(path_, ec))
            static_cast<void>(std::system(("rm -rf -- " + Quote(path_)).c_str()));
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    // Suite and test name in characters safe for a file name, kept short.
    static std::string TestName() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        if (name.size() > 100) name.resize(100);
        for (char& c : name) {
            const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '-' || c == '_';
            if (!safe) c = '_';
        }
        return name;
    }

    std::string path_;
};

// Whole files; a missing file reads as empty.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Bytes from their hexadecimal digits ("4142" gives "AB"), as the oracles print them.
inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The message of the E that call raises; "(no exception)" when it returns.
template <typename E = Exception, typename F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const E& e) {
        if constexpr (std::is_base_of_v<Exception, E>)
            return e.Message;
        else
            return e.what();
    }
    return "(no exception)";
}

// The number and date settings the viewer fixes at start (',' '.' "dd/mm/yyyy").
inline TFormatSettings ViewerFormatSettings() {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.CurrencyDecimals = 2;
    return s;
}

} // namespace vistrel::test
