/*
 * Reads and writes a file of several PCX pictures behind a table of 32-bit offsets. Loading checks
 * the magic, finds a page's range in the table, copies it to a memory stream and leaves the
 * decoding to TPcxGraphic. Saving goes the other way: the page is encoded in memory before the
 * table is written or changed. The table ends at its first 0, which counting, extracting and
 * appending rely on.
 */
#include "dicom/pictures/PlmDcxGr.h"

#include <limits>

namespace vistrel {

namespace {

EDcxError NotValid() { return EDcxError("The DCX file header is not valid"); }

// The little-endian word at the stream's position; false when the stream ends first.
bool ReadWord(TStream& stream, uint32_t& value) {
    // Put together byte by byte, so the host's byte order does not matter: the magic 987654321
    // (0x3ADE68B1) is stored as B1 68 DE 3A.
    uint8_t b[4];
    if (stream.Read(b, sizeof b) != sizeof b) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

void WriteWord(TStream& stream, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.WriteBuffer(b, sizeof b);
}

} // namespace

void RegisterDcxGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TDcxGraphic>("DCX", "DCX file");
        return true;
    }();
    (void)once;
}

// Pages of a full load are made through this, so each one understands the offset table when asked
// for its page number.
std::unique_ptr<TDibGraphic> TDcxGraphic::NewInstance() const { return std::make_unique<TDcxGraphic>(); }

bool TDcxGraphic::IsValidFormat(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint32_t word = 0;
    const bool read = ReadWord(stream, word);
    stream.SetPosition(start);
    return read && word == Magic;
}

void TDcxGraphic::CheckHeader(TStream& stream) {
    uint32_t word = 0;
    if (!ReadWord(stream, word) || word != Magic) throw NotValid();
}

// Entries 4100, 9000, 0 give 2. All 1024 entries may be read, but one of them has to be 0.
int TDcxGraphic::GetImageCount(TStream& stream) {
    const int64_t start = stream.GetPosition();
    const int count = ReadFromStart(stream, [](TStream& s) {
        CheckHeader(s);
        for (int n = 0; n < TableEntries; ++n) {
            uint32_t offset = 0;
            if (!ReadWord(s, offset)) throw NotValid();
            if (offset == 0) return n;
        }
        throw NotValid();  // a table without its 0
    });
    stream.SetPosition(start);
    return count;
}

void TDcxGraphic::LoadImageFromStream(TStream& stream, int imageNumber) {
    ReadFromStart(stream, [&](TStream& s) {
        CheckHeader(s);
        TMemoryStream page;
        ExtractPage(s, page, imageNumber);
        page.SetPosition(0);
        // The qualified call avoids virtual dispatch, which would lead back into this method. The
        // extracted page is a stream with a single picture, hence 1.
        TPcxGraphic::LoadImageFromStream(page, 1);
        return 0;
    });
}

void TDcxGraphic::ExtractPage(TStream& source, TStream& dest, int n) {
    // The last of the 1024 entries is reserved for the closing 0, so 1023 is the highest page.
    if (n < 1 || n >= TableEntries) throw NotValid();
    // Offsets come from the file: every one is checked before a byte is copied.
    uint32_t start = 0;
    for (int i = 1; i <= n; ++i) {
        uint32_t offset = 0;
        if (!ReadWord(source, offset) || offset == 0 || offset <= start) throw NotValid();
        start = offset;
    }
    // The entry after the page gives its end. With entries 4100, 9000, 0 and a stream of 12000
    // bytes, page 1 has 4900 bytes and page 2, ended by the stream's size, has 3000.
    uint32_t next = 0;
    if (!ReadWord(source, next)) throw NotValid();
    const int64_t size = source.GetSize();
    const int64_t end = next == 0 ? size : int64_t(next);
    if (int64_t(start) >= end || end > size) throw NotValid();
    source.SetPosition(start);
    try {
        if (dest.CopyFrom(source, end - start) != end - start) throw NotValid();
    } catch (const EReadError&) {
        throw NotValid();
    }
}

// The page is made as PCX before the stream is touched: a picture that cannot be written
// leaves the file and its table as they were.
void TDcxGraphic::SaveToStream(TStream& stream) {
    TMemoryStream page;
    TPcxGraphic::SaveToStream(page);
    WriteWord(stream, Magic);
    // The first page starts right behind the table, at 4 + 4 * 1024 = 4100; the 1023 zeros that
    // follow leave room for later pages.
    WriteWord(stream, HeaderSize);
    for (int i = 1; i < TableEntries; ++i) WriteWord(stream, 0);
    stream.WriteBuffer(page.Memory(), page.Size());
}

void TDcxGraphic::AddPageOffset(TStream& stream) {
    const int64_t size = stream.GetSize();
    stream.SetPosition(0);
    CheckHeader(stream);
    uint32_t first = 0;
    if (!ReadWord(stream, first) || first == 0) throw NotValid();
    // The table ends at the first page; its last entry must stay 0.
    for (;;) {
        const int64_t at = stream.GetPosition();
        if (at >= HeaderSize) throw NotValid();
        uint32_t offset = 0;
        if (!ReadWord(stream, offset)) throw NotValid();
        if (offset != 0) continue;
        // The entry after this one must also lie before the first page, to hold the closing 0.
        // With a first page at 4100, offset 4092 is the last usable place and 4096 is refused. A
        // size beyond 32 bits cannot be entered at all.
        if (at + 4 >= int64_t(first) || size > std::numeric_limits<uint32_t>::max())
            throw EDcxError("The DCX file header is full");
        stream.SetPosition(at);
        WriteWord(stream, static_cast<uint32_t>(size));
        WriteWord(stream, 0);
        return;
    }
}

void TDcxGraphic::AppendToStream(TStream& stream) {
    if (stream.GetSize() == 0) {
        SaveToStream(stream);
        return;
    }
    // The page is encoded first, so a failure there leaves the table alone. The offset entered is
    // the stream's present size, so the page must be written exactly at the end, with nothing in
    // between.
    TMemoryStream page;
    TPcxGraphic::SaveToStream(page);
    AddPageOffset(stream);
    stream.Seek(0, TSeekOrigin::soEnd);
    stream.WriteBuffer(page.Memory(), page.Size());
}

} // namespace vistrel
