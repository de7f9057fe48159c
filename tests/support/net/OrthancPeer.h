#pragma once
// Orthanc with its DICOMweb plugin (WADO-URI at "/WADO") as a peer of the tests and
// benchmarks, on a fixed loopback port inside the caller's network namespace: its
// configuration, index and storage in a fresh temporary folder, every wait bounded,
// stopped by its PID. Uploads and fetches go through libcurl.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace vistrel::test::net {

inline constexpr int OrthancHttpPort = 18042;

// An HTTP GET (or a POST of body when post is set) through libcurl; the response body
// goes to sink. Returns the HTTP status, 0 when no answer came within the time limit.
// A handle given as session is reused (its connection kept between requests).
inline long CurlRequest(const std::string& url, const std::function<void(const char*, size_t)>& sink,
                        const std::string* post = nullptr, long timeoutSeconds = 30, CURL* session = nullptr) {
    struct TSink {
        static size_t Write(char* data, size_t size, size_t count, void* self) {
            (*static_cast<const std::function<void(const char*, size_t)>*>(self))(data, size * count);
            return size * count;
        }
    };
    CURL* curl = session ? session : curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TSink::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, const_cast<void*>(static_cast<const void*>(&sink)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post->size()));
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!session) curl_easy_cleanup(curl);
    return status;
}

// Orthanc's WADO-URI takes its query values as they stand, without undoing percent
// escapes: it refuses "application%2Fdicom". A handler for this server gives it the
// one escape a WADO address holds as the server wants it.
inline std::string ForOrthancWado(std::string url) {
    const std::string escaped = "contentType=application%2Fdicom";
    if (const size_t at = url.find(escaped); at != std::string::npos)
        url.replace(at, escaped.size(), "contentType=application/dicom");
    return url;
}

class TOrthancPeer {
public:
    // With a DICOM port, its DICOM server listens there as "ORTHANC" and takes stores
    // from any calling title. extraOptions: more configuration lines, each ending in ",".
    explicit TOrthancPeer(int port = OrthancHttpPort, int dicomPort = 0, const std::string& extraOptions = "")
        : Port(port) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("vistrel-orthanc-" + std::to_string(getpid()) + "-XXXXXX"))
                                  .string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        Folder = pattern;
        const std::string config = Folder + "/orthanc.json";
        std::ofstream(config) << "{\n"
                              << "  \"Name\": \"vistrel-test\",\n"
                              << "  \"StorageDirectory\": \"" << Folder << "/storage\",\n"
                              << "  \"IndexDirectory\": \"" << Folder << "/index\",\n"
                              << "  \"HttpPort\": " << Port << ",\n"
                              << (dicomPort > 0 ? "  \"DicomServerEnabled\": true,\n  \"DicomAet\": \"ORTHANC\",\n"
                                                  "  \"DicomPort\": " + std::to_string(dicomPort) + ",\n"
                                                : std::string("  \"DicomServerEnabled\": false,\n"))
                              << extraOptions << "  \"RemoteAccessAllowed\": false,\n"
                              << "  \"AuthenticationEnabled\": false,\n"
                              << "  \"StorageCompression\": false,\n"
                              << "  \"Plugins\": [\"" << DicomWebPlugin() << "\"],\n"
                              << "  \"DicomWeb\": {\"Enable\": true, \"Root\": \"/dicom-web/\", "
                              << "\"EnableWado\": true, \"WadoRoot\": \"/WADO\"}\n"
                              << "}\n";
        const std::string log = Folder + "/orthanc.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args = {OrthancProgram(), config};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            Pid = -1;
            Remove();
            throw std::runtime_error("cannot start " + args[0]);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (CurlRequest(BaseURL() + "/system", [](const char*, size_t) {}, nullptr, 2) != 200) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid || std::chrono::steady_clock::now() > deadline) {
                const std::string why = ReadLog();
                Stop();
                Remove();
                throw std::runtime_error("Orthanc did not answer within 30 s:\n" + why);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~TOrthancPeer() {
        Stop();
        Remove();
    }
    TOrthancPeer(const TOrthancPeer&) = delete;
    TOrthancPeer& operator=(const TOrthancPeer&) = delete;

    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(Port); }

    // Stores one file through the REST interface; false when Orthanc refuses it.
    bool Upload(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !bytes.empty() && CurlRequest(BaseURL() + "/instances", [](const char*, size_t) {}, &bytes) == 200;
    }

    std::string ReadLog() const {
        std::ifstream in(Folder + "/orthanc.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // SIGTERM, then SIGKILL after 10 s.
    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
                Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

private:
    // The programs of the Debian packages orthanc and orthanc-dicomweb.
    static std::string OrthancProgram() {
        for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
            const std::string path = std::string(dir) + "/Orthanc";
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        throw std::runtime_error("Orthanc is not installed (Debian package orthanc)");
    }
    static std::string DicomWebPlugin() {
        for (const char* path : {"/usr/share/orthanc/plugins/libOrthancDicomWeb.so",
                                 "/usr/lib/orthanc/libOrthancDicomWeb.so"})
            if (access(path, R_OK) == 0) return path;
        throw std::runtime_error("the DICOMweb plugin is not installed (Debian package orthanc-dicomweb)");
    }
    void Remove() {
        std::error_code ignored;
        if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
    }

    int Port;
    std::string Folder;
    pid_t Pid = -1;
};

} // namespace vistrel::test::net
