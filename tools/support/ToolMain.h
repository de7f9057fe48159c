#pragma once
// What the command-line test tools share: their exit codes (0 done, 1 refused or failed,
// 2 a usage error), the arguments of a sub-command with its options, and the main that
// runs one sub-command and writes a failure as one line on stderr (the library's text).
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel::tool {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// Bad arguments: the text says which.
struct TUsageError {
    std::string Text;
};

// The words after a sub-command: options "--name VALUE" (or "--name" alone for a flag)
// anywhere among the positional words.
class TArguments {
public:
    TArguments(std::vector<std::string> words, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flags = {}) {
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
                positional_.push_back(word);
            } else if (flags.count(word)) {
                options_[word] = "";
            } else if (valueOptions.count(word)) {
                if (i + 1 == words.size()) throw TUsageError{word + " needs a value"};
                options_[word] = words[++i];
            } else {
                throw TUsageError{"unknown option " + word};
            }
        }
    }

    // The positional words, which must be exactly count.
    const std::vector<std::string>& Positional(size_t count) const {
        if (positional_.size() != count)
            throw TUsageError{"expected " + std::to_string(count) + " arguments, got " +
                              std::to_string(positional_.size())};
        return positional_;
    }
    // At least count positional words.
    const std::vector<std::string>& PositionalAtLeast(size_t count) const {
        if (positional_.size() < count)
            throw TUsageError{"expected at least " + std::to_string(count) + " arguments, got " +
                              std::to_string(positional_.size())};
        return positional_;
    }
    bool Has(const std::string& option) const { return options_.count(option) != 0; }
    const std::string& Value(const std::string& option) const { return options_.at(option); }
    // An integer word (what names it says which); the range is the library's to check.
    static int Integer(const std::string& word, const std::string& what) {
        int value = 0;
        if (!TryStrToInt(word, value)) throw TUsageError{what + " is not a whole number: " + word};
        return value;
    }

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
};

// --help (or -h) anywhere among the words: the usage printed on stdout.
inline bool PrintedHelp(const std::string& usage, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs(usage.c_str(), stdout);
            return true;
        }
    }
    return false;
}

// A sub-command: the words after its name to its exit code.
using TSubCommand = std::function<int(std::vector<std::string>)>;

// Sub-command argv[1] of commands with the words after it; --help (or -h) prints usage
// on stdout. Exit codes as above.
inline int RunTool(const std::string& tool, const std::string& usage, int argc, char** argv,
                   const std::map<std::string, TSubCommand>& commands) {
    if (PrintedHelp(usage, argc, argv)) return ExitDone;
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        if (words.empty()) throw TUsageError{"no sub-command"};
        const auto command = commands.find(words[0]);
        if (command == commands.end()) throw TUsageError{"unknown sub-command " + words[0]};
        words.erase(words.begin());
        return command->second(std::move(words));
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", tool.c_str(), e.Text.c_str(), tool.c_str());
        return ExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return ExitFailed;
    } catch (...) {
        std::fprintf(stderr, "%s: unknown failure\n", tool.c_str());
        return ExitFailed;
    }
}

} // namespace vistrel::tool
