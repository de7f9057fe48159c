#pragma once
// The DICOM transport: every byte the network client sends or receives passes through a
// TDicomIOStream. TDicomQZSocketStream is its one implementation over a TCP client socket:
// big-endian integers of the upper-layer protocol, a write buffer the size of one PDU,
// reads with a deadline, and whole streams and files with a 4-byte length in front.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/QZSockClient.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// A peer that stalls: no answer completed within the operation's deadline, or no room made
// for our sends within the time-out. Not a failed send to retry.
VISTREL_EXCEPTION(EPeerStalled, Exception);

class TDicomIOStream {
public:
    virtual ~TDicomIOStream() = default;

    // Milliseconds one Read may wait; 0 or negative waits 268435455 ms.
    int32_t TimeOut = 60000;
    // Called between waits of a Read, only when set: a caller reading on its GUI thread
    // lets its events run there.
    std::function<void()> OnPump;

    virtual void SetTimeOut(int32_t value) { TimeOut = value; }
    virtual void Flush() {}
    virtual void Read(void* buffer, int64_t count);
    virtual void Write(const void* buffer, int64_t count);
    virtual bool SendStreamWithSize(TStream& stream);
    // Empties stream, then reads a 4-byte length and that many bytes; a length above
    // maxSize raises before anything is stored.
    virtual bool ReceiveStreamWithSize(TStream& stream, uint32_t maxSize);
    virtual void SendFileWithSize(const std::string& fileName);

    void WriteByte(uint8_t value);
    void WriteShort(uint16_t value);
    void WriteInt(uint32_t value);
    void WriteString(const std::string& text);
    void WriteZeros(int64_t count);
    uint8_t ReadByte();
    uint16_t ReadShort();
    uint32_t ReadInt();
    std::string ReadString(int64_t count);
    void Skip(int64_t count);

private:
    unsigned char Scratch[4] = {};
};

class TDicomQZSocketStream : public TDicomIOStream {
public:
    // The socket stays the caller's. With writeBuffered, writes gather in a 65535-byte
    // buffer until Flush.
    TDicomQZSocketStream(TQZSockClient& socket, bool writeBuffered);

    void SetTimeOut(int32_t value) override;
    void Flush() override;
    void Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    bool SendStreamWithSize(TStream& stream) override;
    bool ReceiveStreamWithSize(TStream& stream, uint32_t maxSize) override;
    void SendFileWithSize(const std::string& fileName) override;
    // Flushes and replaces the write buffer by one of size bytes (at least 1).
    void ResizeWriteBuffer(int64_t size);
    // The end of the operation step under way (unset: none): no read or send waits past
    // it, and a send waits for room at most TimeOut.
    std::optional<std::chrono::steady_clock::time_point> OperationDeadline;
    // A step done (a message sent or received whole, a file received): the next one gets
    // TimeOut from now, when a deadline is set.
    void RestartDeadline();

    bool WriteBuffered() const { return Buffered; }
    int64_t WriteBufferSize() const { return static_cast<int64_t>(Buffer.size()); }
    int64_t BytesWaitingToWrite() const { return Waiting; }

private:
    void Send(const void* buffer, int64_t count);
    [[noreturn]] void RaiseConnectionFailed();

    TQZSockClient& Socket;
    bool Buffered;
    std::vector<unsigned char> Buffer;
    int64_t Waiting = 0;
};

} // namespace vistrel
