#pragma once
// The fake application server of the remote-table tests and benchmarks: the answering core
// (appserver.py over SQLite) as a child process on pipes, a TPlmCustomDicomConnection whose
// ServerRequest passes each request through it, and the HTTP handlers that pass to the
// same core. The core's request log and database are the oracle. No network: pipes only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/client/PlmCustomDicomConnection.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

extern char** environ;

namespace vistrel::test::net {

// How to start the core: the interpreter (one with pydicom), appserver.py, the database,
// the core's scripted failures (appserver.py --script) and the files it writes.
struct TAppServerCoreOptions {
    std::string Python, Script, Database;
    std::string Failures;    // a JSON file, or empty
    std::string Log;         // the request log (JSON lines), or empty
    std::string ErrorFile;   // the core's stderr, or empty (/dev/null)
};

class TAppServerCore {
public:
    explicit TAppServerCore(const TAppServerCoreOptions& options) : options_(options) {
        signal(SIGPIPE, SIG_IGN);  // a core that died shows as a failed write
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {options.Python, options.Script, "--db", options.Database};
        if (!options.Failures.empty()) args.insert(args.end(), {"--script", options.Failures});
        if (!options.Log.empty()) args.insert(args.end(), {"--log", options.Log});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string errors = options.ErrorFile.empty() ? std::string("/dev/null") : options.ErrorFile;
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toCore_ = in[1];
        fromCore_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            Shut();
            throw std::runtime_error("cannot start " + options.Script);
        }
    }
    ~TAppServerCore() { Shut(); }
    TAppServerCore(const TAppServerCore&) = delete;
    TAppServerCore& operator=(const TAppServerCore&) = delete;

    // A request equal to an earlier one gets the earlier answer again without the core
    // (benchmarks: the core's pydicom is slow to encode large answers). Off by default.
    bool RepeatAnswers = false;

    // The answer's bytes to one request's bytes; none when the core gives no answer. A core
    // that is gone raises.
    std::optional<std::string> Exchange(const std::string& request) {
        if (RepeatAnswers) {
            if (const auto it = answers_.find(request); it != answers_.end()) return it->second;
            return answers_[request] = Ask(request);
        }
        return Ask(request);
    }

    // The request as the core receives it, and its answer as a data set (none: no answer;
    // an answer cut short raises the reader's error).
    std::unique_ptr<TDicomAttributes> Answer(TDicomAttributes& request) {
        TMemoryStream body;
        WriteRequestBody(request, body);
        const std::optional<std::string> answer =
            Exchange(std::string(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size())));
        if (!answer) return nullptr;
        TMemoryStream response;
        response.WriteBuffer(answer->data(), static_cast<int64_t>(answer->size()));
        return ReadResponseBody(response);
    }

    // OnHttpPost: the body to the core, its answer (none: nothing) into the response.
    void Post(const std::string& url, TStream& source, TStream& response) {
        PostUrls.push_back(url);
        Pass(source, response);
    }

    // OnHttpGet: the address read back into an OBJECT request (the fake's HTTP endpoint
    // always sends the structure), its answer into the stream.
    void Get(const std::string& url, TStream& stream) {
        GetUrls.push_back(url);
        const std::map<std::string, std::string> query = QueryOf(url);
        TObjectRequest r;
        r.ObjectName = Value(query, "objectname");
        r.Filter = Value(query, "wheresql");
        r.FetchStart = StrToIntDef(Value(query, "from"), 0);
        r.FetchCount = StrToIntDef(Value(query, "fecthcount"), -1);
        r.NeedStructure = true;
        auto request = BuildObjectRequest(r);
        TMemoryStream body;
        WriteRequestBody(*request, body);
        Pass(body, stream);
    }

    // The request log, one JSON line per request.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::ifstream in(options_.Log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A top-level text value of a logged request ("2809000A": the profile), or none.
    static std::optional<std::string> LoggedValue(const std::string& line, const std::string& tag) {
        std::smatch m;
        if (!std::regex_search(line, m, std::regex("\"" + tag + "\": \"((?:[^\"\\\\]|\\\\.)*)\""))) return std::nullopt;
        return m[1].str();
    }

    std::vector<std::string> PostUrls, GetUrls;

private:
    std::optional<std::string> Ask(const std::string& request) {
        const uint32_t n = static_cast<uint32_t>(request.size());
        const char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                              static_cast<char>(n)};
        WriteAll(std::string(head, 4) + request);
        const std::string length = ReadExactly(4);
        const auto* b = reinterpret_cast<const uint8_t*>(length.data());
        const size_t size = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        if (size == 0) return std::nullopt;
        return ReadExactly(size);
    }
    void Pass(TStream& source, TStream& response) {
        std::string body(static_cast<size_t>(source.GetSize()), '\0');
        source.SetPosition(0);
        if (!body.empty()) source.ReadBuffer(body.data(), static_cast<int64_t>(body.size()));
        if (const std::optional<std::string> answer = Exchange(body))
            response.WriteBuffer(answer->data(), static_cast<int64_t>(answer->size()));
    }
    static std::map<std::string, std::string> QueryOf(const std::string& url) {
        std::map<std::string, std::string> query;
        const size_t q = url.find('?');
        if (q == std::string::npos) return query;
        size_t start = q + 1;
        while (start <= url.size()) {
            size_t end = url.find('&', start);
            if (end == std::string::npos) end = url.size();
            const std::string pair = url.substr(start, end - start);
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) query[pair.substr(0, eq)] = PercentDecoded(pair.substr(eq + 1));
            start = end + 1;
        }
        return query;
    }
    static std::string Value(const std::map<std::string, std::string>& query, const std::string& key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    }
    static std::string PercentDecoded(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    void WriteAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(toCore_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Exception("the answering core is gone");
            done += static_cast<size_t>(n);
        }
    }
    std::string ReadExactly(size_t size) {
        std::string bytes(size, '\0');
        size_t done = 0;
        while (done < size) {
            const ssize_t n = read(fromCore_, bytes.data() + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Exception("the answering core is gone");
            done += static_cast<size_t>(n);
        }
        return bytes;
    }
    // Closing its stdin ends the core; it is waited for.
    void Shut() {
        if (toCore_ >= 0) close(toCore_);
        if (fromCore_ >= 0) close(fromCore_);
        toCore_ = fromCore_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    TAppServerCoreOptions options_;
    std::map<std::string, std::optional<std::string>> answers_;
    pid_t pid_ = -1;
    int toCore_ = -1, fromCore_ = -1;
};

// The connection's own faults, by the number of its ServerRequest call (from 1).
enum class TRequestFault { Throw, Incomplete };

// A TPlmCustomDicomConnection whose ServerRequest passes the request to the core and puts
// its answer into ReceivedDatasets. Throw: raises ThrowText before sending; Incomplete:
// sends, drops the answer and reports the request as not completed. No answer: completed,
// nothing received.
class TAppServerTestConnection : public TPlmCustomDicomConnection {
public:
    explicit TAppServerTestConnection(TAppServerCore& core) : core_(core) {
        SetHost("127.0.0.1");
        SetPort(8080);
    }

    std::map<int, TRequestFault> Faults;
    std::string ThrowText = "Connection reset by peer";
    int RequestCount = 0;

    TReceivedDatasets* ReceivedDatasets() override { return &received_; }
    void ClearReceived() override { received_.clear(); }
    bool ServerRequest(std::unique_ptr<TDicomAttributes> request) override {
        ++RequestCount;
        const auto fault = Faults.find(RequestCount);
        if (fault != Faults.end() && fault->second == TRequestFault::Throw) throw Exception(ThrowText);
        std::unique_ptr<TDicomAttributes> answer = core_.Answer(*request);
        if (fault != Faults.end()) return false;
        if (answer) received_.push_back(std::move(answer));
        return true;
    }

private:
    TAppServerCore& core_;
    TReceivedDatasets received_;
};

} // namespace vistrel::test::net
