/*
 * Moves protocol bytes over a socket, with an optional write buffer and time limits. The base
 * class builds integers, strings and padding on the virtual Read and Write, which the socket class
 * supplies. Small writes gather in Buffer, Waiting counting them, until Flush, a full buffer or a
 * sized transfer sends them; Read does not flush, so a buffered request must be flushed before its
 * answer is awaited. TimeOut limits a single call, whereas OperationDeadline, when set, is one end
 * time shared by the calls made under it.
 */
#include "dicom/protocol/DicomIOStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int64_t DefaultWriteBufferSize = 65535;
// A time-out of 0 or less waits this long.
constexpr int64_t LongestWaitMs = 268435455;
// With a pump hook a wait is cut into slices of this many milliseconds.
constexpr int PumpSliceMs = 5;

} // namespace

// The base class has no transport: raw transfers raise, and the sized stream transfers below
// report false.
void TDicomIOStream::Read(void*, int64_t) { throw Exception("no stream"); }
void TDicomIOStream::Write(const void*, int64_t) { throw Exception("no stream"); }
bool TDicomIOStream::SendStreamWithSize(TStream&) { return false; }
bool TDicomIOStream::ReceiveStreamWithSize(TStream&, uint32_t) { return false; }
void TDicomIOStream::SendFileWithSize(const std::string&) {}

void TDicomIOStream::WriteByte(uint8_t value) {
    Scratch[0] = value;
    Write(Scratch, 1);
}

void TDicomIOStream::WriteShort(uint16_t value) {
    Scratch[0] = static_cast<unsigned char>(value >> 8);
    Scratch[1] = static_cast<unsigned char>(value);
    Write(Scratch, 2);
}

// Most significant byte first, whatever the byte order of the machine: 16384 (0x4000) goes out as
// 00 00 40 00. ReadInt is the inverse.
void TDicomIOStream::WriteInt(uint32_t value) {
    Scratch[0] = static_cast<unsigned char>(value >> 24);
    Scratch[1] = static_cast<unsigned char>(value >> 16);
    Scratch[2] = static_cast<unsigned char>(value >> 8);
    Scratch[3] = static_cast<unsigned char>(value);
    Write(Scratch, 4);
}

void TDicomIOStream::WriteString(const std::string& text) {
    if (!text.empty()) Write(text.data(), static_cast<int64_t>(text.size()));
}

// Sends from one shared block of zeros, so padding needs no allocation: 10000 bytes go as 4096,
// 4096 and 1808.
void TDicomIOStream::WriteZeros(int64_t count) {
    static const unsigned char zeros[4096] = {};
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof zeros);
        Write(zeros, n);
        count -= n;
    }
}

uint8_t TDicomIOStream::ReadByte() {
    Read(Scratch, 1);
    return Scratch[0];
}

uint16_t TDicomIOStream::ReadShort() {
    Read(Scratch, 2);
    return static_cast<uint16_t>(Scratch[0] << 8 | Scratch[1]);
}

uint32_t TDicomIOStream::ReadInt() {
    Read(Scratch, 4);
    // Each byte is widened to uint32_t before its shift; a first byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<uint32_t>(Scratch[0]) << 24 | static_cast<uint32_t>(Scratch[1]) << 16 |
           static_cast<uint32_t>(Scratch[2]) << 8 | Scratch[3];
}

std::string TDicomIOStream::ReadString(int64_t count) {
    if (count <= 0) return std::string();
    // Read in pieces so that a count from a peer costs memory only as bytes arrive.
    std::string text;
    char piece[4096];
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof piece);
        Read(piece, n);
        text.append(piece, static_cast<size_t>(n));
        count -= n;
    }
    return text;
}

// The bytes are read and dropped, which leaves the stream at the next item; a count of 0 or less
// reads nothing.
void TDicomIOStream::Skip(int64_t count) {
    char piece[4096];
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof piece);
        Read(piece, n);
        count -= n;
    }
}

TDicomQZSocketStream::TDicomQZSocketStream(TQZSockClient& socket, bool writeBuffered)
    : Socket(socket), Buffered(writeBuffered) {
    if (Buffered) Buffer.resize(DefaultWriteBufferSize);
}

// Only a new positive value reaches the socket. With 0 or less the socket keeps its earlier
// setting, and Send and Read use LongestWaitMs instead.
void TDicomQZSocketStream::SetTimeOut(int32_t value) {
    const int32_t previous = TimeOut;
    TimeOut = value;
    if (value > 0 && value != previous) Socket.SetReceiveTimeOut(value);
}

void TDicomQZSocketStream::RaiseConnectionFailed() {
    throw Exception(Format(KitMessages[106], {Socket.LastError(), Socket.PeerAddress(), Socket.PeerPort()}));
}

void TDicomQZSocketStream::Send(const void* buffer, int64_t count) {
    using Clock = std::chrono::steady_clock;
    int64_t limit = TimeOut > 0 ? TimeOut : LongestWaitMs;
    const bool bounded = OperationDeadline.has_value();
    // The wait is the shorter of the time-out and what is left of the operation: with 30000 ms and
    // 1200 ms left it is 1200. A deadline already passed gives 1 ms, not 0 or a negative value.
    if (bounded)
        limit = std::clamp<int64_t>(
            std::chrono::ceil<std::chrono::milliseconds>(*OperationDeadline - Clock::now()).count(), 1, limit);
    Socket.SetSendTimeOut(static_cast<int>(std::min<int64_t>(limit, INT_MAX)));
    const int64_t sent = Socket.SendBlock(buffer, count);
    // Tested before the general failure below, so that a peer that stops taking data is told apart
    // from a lost connection by its exception type.
    if (sent != count && Socket.LastError() == ETIMEDOUT)
        throw EPeerStalled(Format("The peer took none of our data for %d ms: the send is given up",
                                  {static_cast<int>(limit)}));
    if (sent != count || !Socket.Connected()) RaiseConnectionFailed();
}

// Gives the operation a full TimeOut again from now. It does not start a deadline where none is
// set.
void TDicomQZSocketStream::RestartDeadline() {
    if (OperationDeadline && TimeOut > 0)
        OperationDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut);
}

void TDicomQZSocketStream::Flush() {
    if (!Buffered || Waiting == 0) return;
    const int64_t count = Waiting;
    // Cleared before sending: if Send raises, a later Flush does not send the same bytes a second
    // time.
    Waiting = 0;
    Send(Buffer.data(), count);
}

void TDicomQZSocketStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (!Buffered) {
        Send(buffer, count);
        return;
    }
    // Flushing at equality too keeps Waiting below the buffer size. With 65535 bytes of buffer and
    // 60000 waiting, a block of 6000 sends the 60000 first and is then copied to the start.
    if (Waiting + count >= WriteBufferSize()) Flush();
    if (count >= WriteBufferSize()) {
        // Larger than the buffer: what waits has gone first, the block goes as it is.
        Send(buffer, count);
        return;
    }
    std::copy_n(static_cast<const unsigned char*>(buffer), count, Buffer.data() + Waiting);
    Waiting += count;
}

// Returns only when all count bytes have arrived, gathering partial receives in got; otherwise it
// raises, and the bytes received so far are not reported.
void TDicomQZSocketStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return;
    using Clock = std::chrono::steady_clock;
    const int64_t waitMs = TimeOut > 0 ? TimeOut : LongestWaitMs;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // Remembers which limit comes first, since it decides the exception: EPeerStalled for the
    // operation's deadline, a plain Exception for this call's own time-out.
    const bool operationEnds = OperationDeadline && *OperationDeadline < deadline;
    if (operationEnds) deadline = *OperationDeadline;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    int64_t got = 0;
    for (;;) {
        if (!Socket.Connected()) RaiseConnectionFailed();
        const int64_t n = Socket.Receive(bytes + got, count - got);
        if (n > 0) {
            got += n;
            if (got == count) return;
            continue;
        }
        if (n == 0) continue;  // the peer has closed: the next round says so
        const Clock::time_point now = Clock::now();
        if (now >= deadline && operationEnds)
            throw EPeerStalled(Format("The peer did not complete the exchange within the time-out of %d ms",
                                      {static_cast<int>(waitMs)}));
        if (now >= deadline)
            throw Exception(Format("Receive data time out: %d ( server %s : %d ) !",
                                   {Socket.LastError(), Socket.PeerAddress(), Socket.PeerPort()}));
        // Rounded up, so that a remainder under one millisecond waits 1 ms and does not spin with
        // a wait of 0.
        const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // The slices let the hook run while the peer is silent: 12 ms left are waited as about 5,
        // 5 and 2, with OnPump after each.
        if (OnPump) {
            Socket.WaitReadable(static_cast<int>(std::min<int64_t>(left, PumpSliceMs)));
            OnPump();
        } else {
            Socket.WaitReadable(static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        }
    }
}

bool TDicomQZSocketStream::SendStreamWithSize(TStream& stream) {
    // The socket sends the stream directly, past Buffer, so the bytes waiting there must go first
    // to keep their order.
    Flush();
    if (stream.GetSize() <= 0) return true;
    if (!Socket.SendStreamWithSize(stream) || !Socket.Connected())
        throw Exception("SendFromStreamWithSize - Socket disconnected!");
    return true;
}

void TDicomQZSocketStream::SendFileWithSize(const std::string& fileName) {
    Flush();
    if (!Socket.SendFileWithSize(fileName) || !Socket.Connected())
        throw Exception("TransmitFileWithSize - Socket disconnected!");
}

// Replaces the content of stream with a block preceded by its four-byte size. The size is checked
// against maxSize before the piece buffer is allocated; a failure midway leaves the pieces already
// written in stream.
bool TDicomQZSocketStream::ReceiveStreamWithSize(TStream& stream, uint32_t maxSize) {
    stream.SetSize(0);
    stream.SetPosition(0);
    const uint32_t size = ReadInt();
    if (size > maxSize)
        throw Exception("A stream of " + IntToStr(size) + " bytes is announced, more than the " + IntToStr(maxSize) +
                        " bytes taken here");
    // Pieces follow the socket's receive buffer, between 1 byte and 1 MiB, and are no larger than
    // the announced size. With a 65536-byte buffer, 150000 bytes come as 65536, 65536 and 18928.
    const int64_t pieceSize = std::clamp<int64_t>(Socket.ReceiveBufferSize(), 1, 1 << 20);
    std::vector<unsigned char> piece(static_cast<size_t>(std::min<int64_t>(pieceSize, size)));
    const auto disconnected = [this] {
        return Exception(Format("Socket disconnected:%d(Peer Host:%s:%d))",
                                {Socket.LastError(), Socket.PeerAddress(), Socket.PeerPort()}));
    };
    for (int64_t left = size; left > 0;) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(piece.size()));
        if (!Socket.Connected()) throw disconnected();
        try {
            Read(piece.data(), n);
        } catch (const Exception&) {
            // A failed Read is reported as a disconnection only if the socket is down; a time-out
            // on a live connection passes on with its own type and text.
            if (!Socket.Connected()) throw disconnected();
            throw;
        }
        stream.WriteBuffer(piece.data(), n);
        left -= n;
        if (OnPump) OnPump();
    }
    if (!Socket.Connected()) throw disconnected();
    return true;
}

void TDicomQZSocketStream::ResizeWriteBuffer(int64_t size) {
    if (size == WriteBufferSize()) return;
    if (size < 1) throw Exception("A write buffer of " + IntToStr(size) + " bytes cannot hold a PDU");
    // Waiting bytes are sent before the buffer that holds them is replaced.
    Flush();
    try {
        // The new buffer is allocated before the swap, so the old one stays in place when memory
        // runs out.
        std::vector<unsigned char>(static_cast<size_t>(size)).swap(Buffer);
    } catch (const std::bad_alloc&) {
        throw Exception("No memory for a write buffer of " + IntToStr(size) + " bytes");
    }
    Waiting = 0;
}

} // namespace vistrel
