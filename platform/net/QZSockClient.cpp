/*
 * A blocking TCP socket driven with non-blocking calls: connecting waits, while sending and
 * receiving pass MSG_DONTWAIT and leave the waiting to poll. Handle is -1 whenever there is no
 * connection, and the methods test it first. SendBlock and Receive record failures in
 * LastErrorCode and PeerClosed, from which Connected judges the link; a successful Connect resets
 * both. Streams and files go out through SendBlock as a 4-byte length followed by the bytes.
 */
#include "platform/net/QZSockClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/net/NetError.h"

namespace vistrel {

namespace {

// Gives an empty string for families other than IPv4 and IPv6.
std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

int AddressPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// Reads 0 for a closed socket or a failed query, which callers cannot tell from a real 0.
int IntOption(int handle, int level, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    if (handle < 0 || getsockopt(handle, level, name, &value, &size) != 0) return 0;
    return value;
}

// Most significant byte first, whatever the host's order: 0x00012345 becomes 00 01 23 45.
void BigEndian32(uint32_t value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

} // namespace

TQZSockClient::~TQZSockClient() { Close(); }

// Drops any present connection first, then tries the resolved addresses in order until one
// accepts. Throws ENetError on a bad port, a failed lookup or when no address answers, and then
// Handle stays -1.
void TQZSockClient::Connect() {
    Close();
    const std::string where = Host + ":" + std::to_string(Port);
    if (Port <= 0 || Port > 65535) throw ENetError("Cannot connect to " + where + ": no such port");
    addrinfo hints{};
    // Asks for IPv4 and IPv6 addresses alike; AI_NUMERICSERV below spares a service-name lookup,
    // the port being already a number.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    const int resolved = getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) throw ENetError("Cannot resolve " + Host + ": " + gai_strerror(resolved));
    int error = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int handle = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (handle < 0) {
            error = errno;
            continue;
        }
        int result;
        do result = connect(handle, a->ai_addr, a->ai_addrlen);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            Handle = handle;
            break;
        }
        // Saved before close, which may change errno. With several addresses, the message reports
        // the last failure.
        error = errno;
        ::close(handle);
    }
    freeaddrinfo(found);
    if (Handle < 0) throw ENetError("Cannot connect to " + where + ": " + std::strerror(error));
    // Each PDU leaves in one write; Nagle with delayed acknowledgements would hold small ones.
    const int on = 1;
    setsockopt(Handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    LastErrorCode = 0;
    PeerClosed = false;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(Handle, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        PeerAddr = AddressText(peer);
        PeerPortNumber = AddressPort(peer);
    }
}

// May be called repeatedly: the -1 keeps a descriptor number from being closed twice, when the
// system may have given it to something else.
void TQZSockClient::Close() {
    if (Handle >= 0) ::close(Handle);
    Handle = -1;
}

// EAGAIN and ETIMEDOUT do not count as a lost link. After a peer's close or another error the
// answer is still true while unread bytes remain, so a caller can collect them: if a send fails
// with EPIPE while 200 bytes wait, this holds until they are read.
bool TQZSockClient::Connected() {
    if (Handle < 0) return false;
    if (!PeerClosed && (LastErrorCode == 0 || LastErrorCode == EAGAIN || LastErrorCode == ETIMEDOUT)) return true;
    return BytesWaiting() > 0;
}

// Returns the bytes handed to the kernel; fewer than count means a timeout, an error (see
// LastErrorCode) or a closed handle. The deadline covers the whole block and is not renewed by
// partial progress.
int64_t TQZSockClient::SendBlock(const void* buffer, int64_t count) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SendTimeOutMs);
    const char* bytes = static_cast<const char*>(buffer);
    int64_t sent = 0;
    while (Handle >= 0 && sent < count) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n =
            ::send(Handle, bytes + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Waits in slices of at most a second. With a timeout of 2500 ms and a full send
                // buffer they are about 1000, 1000 and 500; with a timeout of 0 or less the slices
                // repeat without limit.
                int wait = 1000;
                if (SendTimeOutMs > 0) {
                    // Rounded up, so a remaining 0.3 ms polls for 1 ms instead of counting as
                    // expired.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                    if (left <= 0) {
                        LastErrorCode = ETIMEDOUT;
                        break;
                    }
                    wait = static_cast<int>(std::min<int64_t>(left, wait));
                }
                pollfd p{Handle, POLLOUT, 0};
                // The result is not needed: the next send finds out whether there is room, an
                // error or still nothing.
                poll(&p, 1, wait);
                continue;
            }
            LastErrorCode = errno;
            break;
        }
        sent += n;
    }
    return sent;
}

// Returns the bytes read, 0 when the peer has ended its side, and -1 for nothing available or an
// error. A count of 0 is refused up front because recv would answer 0, which reads as the peer's
// close.
int64_t TQZSockClient::Receive(void* buffer, int64_t count) {
    if (Handle < 0 || count <= 0) return -1;
    ssize_t n;
    do n = ::recv(Handle, buffer, static_cast<size_t>(count), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        PeerClosed = true;
        return 0;
    }
    if (n < 0) {
        // Having no data yet is normal and leaves LastErrorCode alone.
        if (errno != EAGAIN && errno != EWOULDBLOCK) LastErrorCode = errno;
        return -1;
    }
    return n;
}

int TQZSockClient::BytesWaiting() {
    int waiting = 0;
    if (Handle < 0 || ioctl(Handle, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

// Also true when the peer has closed or the socket has failed, since poll reports those as well;
// the following Receive tells which. Negative timeouts become 0 because poll would take them as
// waiting forever.
bool TQZSockClient::WaitReadable(int timeoutMs) {
    if (Handle < 0) return false;
    pollfd p{Handle, POLLIN, 0};
    int result;
    do result = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (result < 0 && errno == EINTR);
    return result > 0;
}

std::string TQZSockClient::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (Handle < 0 || getsockname(Handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
    return AddressText(address);
}

int TQZSockClient::LocalPort() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (Handle < 0 || getsockname(Handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return AddressPort(address);
}

// Linux doubles a requested buffer size for its own bookkeeping, so after setting 65536 this reads
// 131072, unless the system's maximum cut the request.
int TQZSockClient::ReceiveBufferSize() const { return IntOption(Handle, SOL_SOCKET, SO_RCVBUF); }
int TQZSockClient::SendBufferSize() const { return IntOption(Handle, SOL_SOCKET, SO_SNDBUF); }
bool TQZSockClient::NoDelay() const { return IntOption(Handle, IPPROTO_TCP, TCP_NODELAY) != 0; }

void TQZSockClient::SetReceiveBufferSize(int bytes) {
    if (Handle >= 0 && bytes > 0) setsockopt(Handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void TQZSockClient::SetSendBufferSize(int bytes) {
    if (Handle >= 0 && bytes > 0) setsockopt(Handle, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. For the socket
// option, 0 means no limit.
void TQZSockClient::SetReceiveTimeOut(int ms) {
    if (Handle < 0 || ms < 0) return;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int TQZSockClient::ReceiveTimeOut() const {
    timeval tv{};
    socklen_t size = sizeof tv;
    if (Handle < 0 || getsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, &tv, &size) != 0) return 0;
    return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// Sends the length, then the whole stream from its start. An empty stream sends nothing, not even
// a length, and counts as success. After false, the receiver may hold part of a message.
bool TQZSockClient::SendStreamWithSize(TStream& stream) {
    const int64_t size = stream.GetSize();
    if (size <= 0) return true;
    // 4294967295 bytes is the largest size that fits; one more throws before anything is sent.
    if (size > 0xFFFFFFFFLL) throw ENetError("A stream of " + std::to_string(size) + " bytes has no 4-byte length");
    unsigned char length[4];
    BigEndian32(static_cast<uint32_t>(size), length);
    if (SendBlock(length, 4) != 4) return false;
    stream.SetPosition(0);
    std::vector<unsigned char> piece(65536);
    // 100000 bytes go as 65536 and then 34464, so memory use does not grow with the stream.
    for (int64_t left = size; left > 0;) {
        const int64_t n = stream.Read(piece.data(), std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
        // The announced length has already gone out and can no longer be met, hence an exception
        // and not a short message.
        if (n <= 0) throw ENetError("The stream ended " + std::to_string(left) + " bytes before its size");
        if (SendBlock(piece.data(), n) != n) return false;
        left -= n;
    }
    return true;
}

// A missing, empty or non-regular file sends nothing and returns true, as an empty stream does.
bool TQZSockClient::SendFileWithSize(const std::string& fileName) {
    // Regular files only: a FIFO or a device would block or never end.
    struct stat info{};
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return true;
    TFileStream file(fileName, TFileMode::fmOpenRead);
    return SendStreamWithSize(file);
}

} // namespace vistrel
