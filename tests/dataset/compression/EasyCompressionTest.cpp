/*
 * Checks the compressed streams from two sides: the exact bytes they store, and how they behave as
 * seekable streams of plain data. Generated plain bytes go through Make into a stream, Raw takes
 * the stored container out, and FromRaw with ReadAll opens those bytes again and compares the
 * result with the input. ParseLayout and BitwiseCrc work on the raw bytes without calling the
 * classes under test, so an encoder and decoder that share a mistake still fail. The damage tests
 * alter a copy of the raw bytes between Raw and FromRaw and compare the error text. Each test
 * builds its own streams, so they can run in any order.
 */
#include "dicom/dataset/compression/EasyCompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "tests/dataset/compression/TestData.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using testdata::PixelLike;
using testdata::Random;
using testdata::TextLike;

// Plain bytes per full block: 512 KB, 1 MB and 1.5 MB. The block size follows from the mode, as
// the table in GoldenHeaderAndBlockBytesPerMode shows, so a change here has to agree with that
// table.
constexpr uint32_t K512 = 524288, M1 = 1048576, M15 = 1572864;

// ---- helpers -------------------------------------------------------------

std::vector<uint8_t> Raw(TECLBaseCompressedStream& s) {
    // Copies the bytes under the compression, headers included, whereas ReadAll on the same stream
    // gives the decoded content. For mode 0 the two are equal.
    TMemoryStream out;
    s.GetDataStream()->SaveToStream(out, 0);
    return {out.Memory(), out.Memory() + out.Size()};
}

// A container over stored item bytes, as the pixel decoder makes one.
std::unique_ptr<TECLMemoryStream> FromRaw(const std::vector<uint8_t>& raw) {
    // Stored is only the starting mode. Once the bytes are loaded underneath, the mode comes from
    // their header, or stays 0 if they are not a container.
    auto s = std::make_unique<TECLMemoryStream>("", 0, ECLMode::Stored);
    TMemoryStream in;
    in.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    s->GetDataStream()->LoadFromStream(in);
    return s;
}

// GetSize counts plain bytes here, not stored ones. The call leaves the position at the end, so a
// test that cares about the position has to set it again afterwards.
std::vector<uint8_t> ReadAll(TStream& s) {
    s.SetPosition(0);
    std::vector<uint8_t> out(static_cast<size_t>(s.GetSize()));
    s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

// Writes everything in a single call and returns with the position at the end of the data.
std::unique_ptr<TECLMemoryStream> Make(uint8_t mode, const std::vector<uint8_t>& plain) {
    auto s = std::make_unique<TECLMemoryStream>("", 0, mode);
    s->WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    return s;
}

// Little-endian read at any offset, aligned or not. at() throws when the buffer is too short
// instead of reading past it. The top byte is widened to unsigned before the shift, because a
// value of 0x80 or more shifted by 24 does not fit a signed int. Bytes 91 60 00 00 give 0x6091.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
// Overwrites four existing bytes and never grows the buffer. M15 is 0x180000 and becomes 00 00 18
// 00.
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Bit-by-bit CRC (no table): reflected EDB88320, from 0, no final inversion.
uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Subtracting the low bit from 0 gives a mask of all zeros or all ones, so the polynomial
        // is mixed in only when a 1 is shifted out. From crc 2 the step gives 1; from crc 1 it
        // gives EDB88320.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

// One block as found in the container. The position is the offset of its 16-byte header, and the
// other four fields follow the order in which that header stores them. The packed data starts at
// position + 16.
struct Block {
    uint32_t position, compressed, plain, crc, next;
};

// Walks the layout as the format describes it and checks that it holds together.
std::vector<Block> ParseLayout(const std::vector<uint8_t>& raw, uint64_t plainSize) {
    // Checks with EXPECT, so one broken field is reported and the walk goes on. A position outside
    // the data still ends the test, through the exception from Le32.
    std::vector<Block> blocks;
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "AACS");
    uint32_t blockSize = Le32(raw, 4), count = Le32(raw, 12);
    // The first block follows the 128-byte header plus an extra header, whose length is stored at
    // the odd offset 23. With no extra header the first block is at 128.
    uint32_t pos = 128 + Le32(raw, 23);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Block b{pos, Le32(raw, pos), Le32(raw, pos + 4), Le32(raw, pos + 8), Le32(raw, pos + 12)};
        // The last block also carries a next position, which then equals the size of the
        // container. The check after the loop relies on that.
        EXPECT_EQ(b.next, pos + 16 + b.compressed) << "block " << i;
        // Only the last block may be shorter than the block size. This is what lets a plain
        // position be turned into a block index by division.
        if (i + 1 < count) {
            EXPECT_EQ(b.plain, blockSize) << "block " << i;
        }
        total += b.plain;
        blocks.push_back(b);
        pos = b.next;
    }
    EXPECT_EQ(pos, raw.size());
    EXPECT_EQ(total, plainSize);
    return blocks;
}

using test::ErrorOf;
using test::WriteFile;


// ---- format --------------------------------------------------------------

TEST(ECLFormat, CrcVector) {
    // The usual CRC-32 of these digits is CBF43926, but that one starts from all ones and inverts
    // at the end. Starting from 0 without inversion gives the value below, and an empty input
    // returns the start value.
    const char* digits = "123456789";
    EXPECT_EQ(ECLCrc32(0, digits, 9), 0x2DFD2D88u);
    EXPECT_EQ(ECLCrc32(0, digits, 0), 0u);
    auto data = Random(5000, 1);
    EXPECT_EQ(ECLCrc32(0, data.data(), data.size()), BitwiseCrc(data.data(), data.size()));
}

// Oracle: the header and block layout tables written out byte by byte; the
// first bytes of each codec's stream from its own format (zlib FLG per level,
// "BZh" + block size, the PPMd parameter word).
TEST(ECLFormat, GoldenHeaderAndBlockBytesPerMode) {
    // The PPMd starts are parameter words in little-endian order. 84 61 is 0x6184: low digit 4
    // means order 5, the middle 0x18 means 25 MB, and the top 6 means variant G. The digit after
    // "BZh" is the bzip2 block size in units of 100,000 bytes.
    struct {
        uint8_t mode;
        uint32_t blockSize;
        std::vector<uint8_t> payloadStart;
    } const cases[] = {
        {1, K512, {0x78, 0x01}},        {2, M1, {0x78, 0x5E}},
        {3, M1, {0x84, 0x61, 0, 0}},    {4, M15, {0x3C, 0x66, 0, 0}},
        {5, M15, {0x78, 0xDA}},         {6, K512, {0x91, 0x60, 0, 0}},
        {7, K512, {'B', 'Z', 'h', '2'}}, {8, M1, {'B', 'Z', 'h', '6'}},
        {9, M15, {'B', 'Z', 'h', '9'}},
    };
    // A hundred bytes fit in one block in every mode, which fixes the block count at 1 and puts
    // the only block header at 128.
    auto plain = TextLike(100, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        auto s = Make(c.mode, plain);
        auto raw = Raw(*s);
        // Whatever is not set below has to be zero in the stream too, including the encipher flag
        // at 22 and the extra header length at 23.
        std::vector<uint8_t> header(128, 0);
        std::memcpy(header.data(), "AACS", 4);
        SetLe32(header, 4, c.blockSize);
        header[12] = 1;
        header[16] = 0x5C, header[17] = 0x8F, header[18] = 0x62, header[19] = 0x40;
        header[20] = c.mode;
        // 144 is the 128-byte header plus one block header. The check has to stop the test,
        // because the iterators below would otherwise run past the end.
        ASSERT_GE(raw.size(), 144u);
        EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 128), header);
        uint32_t compressed = Le32(raw, 128);
        EXPECT_EQ(Le32(raw, 132), 100u);
        EXPECT_EQ(Le32(raw, 136), BitwiseCrc(plain.data(), plain.size()));
        EXPECT_EQ(Le32(raw, 140), 144 + compressed);
        EXPECT_EQ(raw.size(), 144 + compressed);
        EXPECT_TRUE(std::equal(c.payloadStart.begin(), c.payloadStart.end(), raw.begin() + 144));
        EXPECT_EQ(ReadAll(*FromRaw(raw)), plain);
    }
}

TEST(ECLFormat, ModeZeroWritesNoHeaderAndForeignDataReadsAsPlain) {
    auto plain = TextLike(5000, 3);
    auto s = Make(ECLMode::Stored, plain);
    EXPECT_EQ(Raw(*s), plain);
    EXPECT_EQ(s->GetCompressedSize(), 5000);
    EXPECT_EQ(s->GetCompressionRate(), 0);

    // Long enough to hold a header, but with the last letter of the signature wrong. The cut
    // container below is the opposite case: right signature, too few bytes. Both have to come back
    // unchanged as plain data rather than raise an error.
    std::vector<uint8_t> almost(300, 'x');
    std::memcpy(almost.data(), "AACX", 4);
    auto container = Raw(*Make(ECLMode::ZLibNormal, plain));
    std::vector<uint8_t> cut(container.begin(), container.begin() + 100);  // shorter than a header
    for (const auto& foreign : {plain, almost, cut, std::vector<uint8_t>{}}) {
        auto f = FromRaw(foreign);
        EXPECT_TRUE(f->Container().IsPlain());
        EXPECT_EQ(f->GetCompressionMode(), 0);
        EXPECT_EQ(ReadAll(*f), foreign);
    }
}

TEST(ECLFormat, BlockCountsOfLargeFrames) {
    std::vector<uint8_t> plain;
    auto rows = PixelLike(65536, 4);
    while (plain.size() < 3 * M1) plain.insert(plain.end(), rows.begin(), rows.end());
    // 3 MB divides evenly by each block size: 6 times 512 KB, or 2 times 1.5 MB. So the last block
    // is full as well, and no empty block may follow it.
    struct {
        uint8_t mode;
        uint32_t blocks, blockSize;
    } const cases[] = {{ECLMode::ZLibFastest, 6, K512}, {ECLMode::PPMMax, 2, M15}, {ECLMode::BZipMax, 2, M15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        auto s = Make(c.mode, plain);
        auto raw = Raw(*s);
        auto blocks = ParseLayout(raw, plain.size());
        ASSERT_EQ(blocks.size(), c.blocks);
        for (const auto& b : blocks) EXPECT_EQ(b.plain, c.blockSize);
        // The reported size leaves out the 16 bytes of each block header but still counts the
        // 128-byte file header. The rate is the percentage saved on that basis.
        EXPECT_EQ(s->GetCompressedSize(), static_cast<int64_t>(raw.size() - 16 * c.blocks));
        EXPECT_NEAR(s->GetCompressionRate(), (1.0 - (raw.size() - 16.0 * c.blocks) / plain.size()) * 100, 1e-9);
        EXPECT_EQ(ReadAll(*FromRaw(raw)), plain);
    }
}

// Oracle: Python's zlib and bz2 modules inflate every block to its plain slice.
TEST(ECLFormat, ZlibAndBzip2BlocksInflateWithPython) {
    test::TempFolder folder;
    const std::string& dir = folder.Path();
    auto plain = PixelLike(1300000, 5);
    WriteFile(dir + "/plain", plain.data(), plain.size());
    std::string list;
    // Modes 3, 4 and 6 are left out because they hold PPMd data, which neither Python module can
    // read.
    for (uint8_t mode : {1, 2, 5, 7, 8, 9}) {
        auto raw = Raw(*Make(mode, plain));
        auto blocks = ParseLayout(raw, plain.size());
        uint64_t at = 0;
        // Each block is a complete zlib or bzip2 stream of its own, so it goes to a separate file.
        // The list gives the script the kind, the file, and the plain offset and size to compare
        // with.
        for (size_t i = 0; i < blocks.size(); ++i) {
            std::string name = dir + "/m" + std::to_string(mode) + "b" + std::to_string(i);
            WriteFile(name, raw.data() + blocks[i].position + 16, blocks[i].compressed);
            list += std::string(mode >= 7 ? "bz2 " : "zlib ") + name + " " + std::to_string(at) + " " +
                    std::to_string(blocks[i].plain) + "\n";
            at += blocks[i].plain;
        }
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the script opens it. The script file below depends on the same thing.
    std::ofstream(dir + "/list") << list;
    std::ofstream(dir + "/check.py") << "import sys, zlib, bz2\n"
                                        "d = sys.argv[1]\n"
                                        "plain = open(d + '/plain', 'rb').read()\n"
                                        "n = 0\n"
                                        "for line in open(d + '/list'):\n"
                                        "    kind, name, at, size = line.split()\n"
                                        "    data = open(name, 'rb').read()\n"
                                        "    out = zlib.decompress(data) if kind == 'zlib' else bz2.decompress(data)\n"
                                        "    at, size = int(at), int(size)\n"
                                        "    if out != plain[at:at + size]: sys.exit('mismatch ' + name)\n"
                                        "    n += 1\n"
                                        "print(n)\n";
    // A mismatch ends the script through sys.exit with a text, which gives exit code 1. The
    // printed count then proves that no list line was skipped.
    std::string cmd = test::PythonCommand() + " " + dir + "/check.py " + dir + " > " + dir + "/out 2>&1";
    ASSERT_EQ(test::RunCommand(cmd).ExitCode, 0);
    std::string out;
    std::getline(std::ifstream(dir + "/out"), out);
    EXPECT_EQ(out, "12");  // 3 + 2 + 1 blocks for zlib, the same for bzip2
}

// ---- random access against a plain byte array ------------------------------

TEST(ECLStream, RandomWritesAndSetSizeMatchAByteArray) {
    for (uint8_t mode : {ECLMode::ZLibFastest, ECLMode::PPMFastest, ECLMode::BZipFastest, ECLMode::Stored}) {
        SCOPED_TRACE(int(mode));
        // A fixed seed per mode makes a failing step repeatable, while each mode still gets its
        // own sequence of operations.
        std::mt19937 rng(20240 + mode);
        auto source = PixelLike(400000, 6);
        TECLMemoryStream s("", 0, mode);
        std::vector<uint8_t> model;
        for (int step = 0; step < 24; ++step) {
            // Half of the steps write, a quarter resize and a quarter read. The byte array gets
            // the same operations and is the expected result.
            uint32_t op = rng() % 4;
            if (op <= 1) {
                // May land up to 149,999 bytes past the end. The gap then has to read as zeros:
                // with 1000 bytes and a write at 50,000, bytes 1000 to 49,999 are zero in the
                // model.
                size_t pos = rng() % (model.size() + 150000);
                size_t len = 1 + rng() % 300000;
                // The source has 400,000 bytes and len is at most 300,000, so the divisor is never
                // zero.
                size_t from = rng() % (source.size() - len);
                s.SetPosition(static_cast<int64_t>(pos));
                s.WriteBuffer(source.data() + from, static_cast<int64_t>(len));
                if (model.size() < pos + len) model.resize(pos + len, 0);
                std::copy_n(source.begin() + static_cast<long>(from), len, model.begin() + static_cast<long>(pos));
                EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(pos + len));
            } else if (op == 2) {
                // Covers both shrinking and growing, and the grown part has to be zeros as well.
                size_t size = rng() % (model.size() + 200000);
                s.SetSize(static_cast<int64_t>(size));
                model.resize(size, 0);
            } else if (!model.empty()) {
                size_t pos = rng() % model.size();
                size_t asked = 1 + rng() % 200000;
                // A read that crosses the end returns only what is there, so the expected length
                // is clipped the same way.
                size_t len = std::min(asked, model.size() - pos);
                std::vector<uint8_t> got(asked);
                s.SetPosition(static_cast<int64_t>(pos));
                ASSERT_EQ(s.Read(got.data(), static_cast<int64_t>(asked)), static_cast<int64_t>(len));
                got.resize(len);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + static_cast<long>(pos)));
            }
            ASSERT_EQ(s.GetSize(), static_cast<int64_t>(model.size())) << "step " << step;
        }
        ASSERT_EQ(ReadAll(s), model);
        auto raw = Raw(s);
        // After many partial rewrites the blocks must still lie without gaps and be full except
        // for the last. Stored data has no layout to walk.
        if (mode != ECLMode::Stored) ParseLayout(raw, model.size());
        EXPECT_EQ(ReadAll(*FromRaw(raw)), model);
    }
}

// Reads of every shape, whole blocks (decoded straight into the caller's buffer) mixed with
// pieces (through the kept block), give the plain bytes in every mode.
TEST(ECLStream, ReadsOfEveryShapeGiveThePlainBytes) {
    // The last block is 1000 bytes short of full, so reads of the tail meet a partial block. The
    // read at K512 - 1 for K512 + 2 bytes takes the last byte of one block, the whole of the next
    // and the first byte of the third.
    const auto plain = PixelLike(3 * K512 - 1000, 11);
    const int64_t n = int64_t(plain.size());
    // (position, count) read in turn from one stream
    const std::vector<std::pair<int64_t, int64_t>> reads = {
        {0, n}, {100, n}, {K512, K512}, {K512 - 1, K512 + 2}, {K512 + 7, 10}, {K512, K512}, {2 * K512, K512},
        {0, 10}, {10, n}, {n - 1, 5}, {2 * K512 - 3, 3}, {0, 2 * K512}};
    for (uint8_t mode : {ECLMode::ZLibFastest, ECLMode::PPMFastest, ECLMode::BZipFastest, ECLMode::Stored}) {
        SCOPED_TRACE(int(mode));
        // One stream serves the whole list, so each read also meets the block kept from the reads
        // before it. A fresh stream per read would miss errors that come from a stale block.
        auto s = FromRaw(Raw(*Make(mode, plain)));
        for (const auto& [pos, count] : reads) {
            SCOPED_TRACE(pos);
            // The spare byte and the fill value show an overrun: the byte right after the
            // delivered data has to keep 0xAB, for short reads as well as full ones.
            std::vector<uint8_t> got(size_t(count) + 1, 0xAB);
            s->SetPosition(pos);
            const int64_t expect = std::min(count, n - pos);
            ASSERT_EQ(s->Read(got.data(), count), expect);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + expect, plain.begin() + pos));
            EXPECT_EQ(got[size_t(expect)], 0xAB);
            EXPECT_EQ(s->GetPosition(), pos + expect);
        }
    }
}

// The read of 64 bytes from 699,990 gives 10 and leaves the position at 700,000, so going back 5
// lands on 699,995. A seek to before the start stops at 0 and raises no error.
TEST(ECLStream, ReadsStopAtTheEndAndSeeksFollowTheOrigin) {
    auto plain = TextLike(700000, 7);
    auto s = Make(ECLMode::ZLibFastest, plain);
    EXPECT_EQ(s->Seek(-10, TSeekOrigin::soEnd), 699990);
    uint8_t buf[64];
    EXPECT_EQ(s->Read(buf, 64), 10);
    EXPECT_EQ(std::memcmp(buf, plain.data() + 699990, 10), 0);
    EXPECT_EQ(s->Read(buf, 64), 0);
    EXPECT_EQ(s->Seek(-5, TSeekOrigin::soCurrent), 699995);
    EXPECT_EQ(s->Seek(-1, TSeekOrigin::soBeginning), 0);
}

// ---- damaged and foreign containers ----------------------------------------

TEST(ECLStream, DamagedContainersGiveTheirErrors) {
    auto plain = PixelLike(1200000, 8);
    const auto base = Raw(*Make(ECLMode::ZLibFastest, plain));  // three blocks of 512 KB
    const auto blocks = ParseLayout(base, plain.size());
    ASSERT_EQ(blocks.size(), 3u);
    const std::string invalidBlock = "TECLStream.LoadHeaders - invalid block header.";
    const std::string invalidHeader = "TECLStream.LoadHeaders - invalid header.";
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string error;
    };
    // The offsets come from the undamaged container. LoadHeaders errors mean that the sizes and
    // positions contradict each other; LoadBlock errors appear only when a block is decoded. The
    // size 0xFFFFFFF0 is chosen because adding the 16 header bytes gives exactly 2^32, which wraps
    // to 0 in 32-bit arithmetic and would make the block seem to end where it starts. The wrong
    // mode byte names a codec with the same block size, so the header passes and the decoder has
    // to refuse.
    const Case cases[] = {
        {"compressed size beyond the data", [&](auto& r) { SetLe32(r, blocks[1].position, 0xFFFFFFF0u); },
         invalidBlock},
        {"data of the last block cut", [&](auto& r) { r.resize(r.size() - 10); }, invalidBlock},
        {"plain size above the block size", [&](auto& r) { SetLe32(r, blocks[2].position + 4, K512 + 1); },
         invalidBlock},
        {"huge plain size", [&](auto& r) { SetLe32(r, blocks[2].position + 4, 0xFFFFFFFFu); }, invalidBlock},
        {"zero plain size", [&](auto& r) { SetLe32(r, blocks[0].position + 4, 0); }, invalidBlock},
        {"short block before the last", [&](auto& r) { SetLe32(r, blocks[0].position + 4, 1000); }, invalidBlock},
        {"next position off by one", [&](auto& r) { SetLe32(r, blocks[0].position + 12, blocks[0].next + 1); },
         invalidBlock},
        {"block size field", [&](auto& r) { SetLe32(r, 4, M1); }, invalidHeader},
        {"extra header beyond the data", [&](auto& r) { SetLe32(r, 23, 0x7FFFFFFF); }, invalidHeader},
        {"enciphered", [&](auto& r) { r[22] = 1; }, "TECLStream.LoadHeaders - no password specified."},
        {"crc field", [&](auto& r) { r[blocks[1].position + 8] ^= 1; },
         "TECLStream.LoadBlock - decompression crc error."},
        {"flipped bit in the data", [&](auto& r) { r[blocks[1].position + 16 + 200] ^= 0x10; },
         "TECLStream.LoadBlock - decompression error."},
        {"wrong mode byte", [&](auto& r) { r[20] = ECLMode::BZipFastest; },
         "TECLStream.LoadBlock - decompression error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so damage does not add up and the offsets stay
        // valid.
        auto raw = base;
        c.damage(raw);
        // Loading and reading both happen inside the lambda, so the error is caught whichever of
        // the two raises it.
        EXPECT_EQ(ErrorOf([&] { ReadAll(*FromRaw(raw)); }), c.error);
    }
}

// A missing or incomplete block header ends the list quietly, and the earlier blocks stay
// readable. This differs from a complete header whose data is cut, which
// DamagedContainersGiveTheirErrors expects to fail.
TEST(ECLStream, CutTailsLoadWithTheBlocksBeforeThem) {
    auto plain = PixelLike(1200000, 9);
    const auto base = Raw(*Make(ECLMode::ZLibFastest, plain));
    const auto blocks = ParseLayout(base, plain.size());
    struct {
        const char* name;
        size_t keep;
        uint32_t declared;
        uint32_t blocksLeft;
    } const cases[] = {
        {"last block header cut short", blocks[2].position + 8, 3, 2},
        {"nothing after the second block", blocks[2].position, 3, 2},
        {"count far above the blocks", base.size(), 0xFFFFFFFFu, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = base;
        raw.resize(c.keep);
        SetLe32(raw, 12, c.declared);
        auto s = FromRaw(raw);
        // Two blocks left give 1,048,576 bytes. Three would give 1,572,864, so the plain size of
        // 1,200,000 caps it.
        uint64_t size = std::min<uint64_t>(plain.size(), c.blocksLeft * uint64_t(K512));
        ASSERT_EQ(s->GetSize(), static_cast<int64_t>(size));
        auto got = ReadAll(*s);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
        // Saving has to store the real number of blocks and drop the stray half header;
        // ParseLayout would otherwise end before the end of the data.
        auto rewritten = Raw(*s);
        EXPECT_EQ(Le32(rewritten, 12), c.blocksLeft);
        ParseLayout(rewritten, size);
    }
}

TEST(ECLStream, EveryCodecRefusesAFlippedBit) {
    // Which error appears depends on the codec and on where the bit lies: the decoder may refuse,
    // produce the wrong length, or finish with wrong bytes that only the CRC catches.
    const std::set<std::string> errors = {"TECLStream.LoadBlock - decompression error.",
                                          "TECLStream.LoadBlock - decompression error, invalid size.",
                                          "TECLStream.LoadBlock - decompression crc error."};
    auto plain = PixelLike(200000, 10);
    for (uint8_t mode = 1; mode <= 9; ++mode) {
        SCOPED_TRACE(int(mode));
        auto raw = Raw(*Make(mode, plain));
        auto blocks = ParseLayout(raw, plain.size());
        // Near the start, in the middle and near the end of the packed data. 200,000 bytes make a
        // single block in every mode, so block 0 is the whole payload.
        for (uint32_t offset : {5u, blocks[0].compressed / 2, blocks[0].compressed - 6}) {
            auto damaged = raw;
            damaged[blocks[0].position + 16 + offset] ^= 0x04;
            EXPECT_EQ(errors.count(ErrorOf([&] { ReadAll(*FromRaw(damaged)); })), 1u) << "offset " << offset;
        }
    }
    auto ppm = Raw(*Make(ECLMode::PPMFastest, plain));
    // 144 is where the payload starts. The word is little-endian, so its second byte has the
    // variant letter in the high four bits, where 6 is G and 7 is H.
    ppm[144 + 1] = 0x70;  // parameter word names variant H
    EXPECT_EQ(ErrorOf([&] { ReadAll(*FromRaw(ppm)); }), "TECLStream.LoadBlock - decompression error.");
    auto unknown = Raw(*Make(ECLMode::ZLibNormal, plain));
    unknown[20] = 10;  // a mode with no codec, same 1 MB blocks
    EXPECT_EQ(ErrorOf([&] { ReadAll(*FromRaw(unknown)); }), "TECLStream.LoadBlock - decompression error.");
}

// ---- classes -------------------------------------------------------------

class RefusingStream : public TMemoryStream {
public:
    // Accepts nothing and reports 0 bytes written, as a read-only target might. The constructor
    // has to notice the short count when it writes its header.
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(ECLClasses, CreateAndReadOnlyErrors) {
    EXPECT_EQ(ErrorOf([] { TECLStream s(nullptr, 0, 1, "", true); }), "TECLStream.Create - data stream = nil.");
    RefusingStream refusing;
    EXPECT_EQ(ErrorOf([&] { TECLStream s(&refusing, 0, 1, "", true); }),
              "TECLStream.Create - error writing to data stream. May be data stream in read only mode.");

    TMemoryStream data;
    auto plain = TextLike(1000, 11);
    {
        // The inner scope destroys the writer before the reader opens the same data. The memory
        // stream is declared outside it and outlives both.
        TECLAdvCompressedStream writer(&data, 0, ECLMode::ZLibNormal, "", true, false);
        writer.WriteBuffer(plain.data(), 1000);
    }
    TECLAdvCompressedStream reader(&data, 0, ECLMode::ZLibNormal, "", false, true);
    EXPECT_EQ(ReadAll(reader), plain);
    EXPECT_EQ(ErrorOf([&] { reader.Write("x", 1); }), "TECLAdvCompressedStream.Write - file is in read only mode.");
    EXPECT_EQ(ErrorOf([&] { reader.SetSize(0); }), "TECLAdvCompressedStream.SetSize - file is in read only mode.");
    TMemoryStream other;
    EXPECT_EQ(ErrorOf([&] { reader.LoadFromStream(other); }),
              "TECLAdvCompressedStream.LoadFromStream - file is in read only mode.");
    // The refused calls must leave the content as it was.
    EXPECT_EQ(ReadAll(reader), plain);
}

TEST(ECLClasses, OutsideChangesToTheDataStreamAreReloaded) {
    auto first = PixelLike(600000, 12), second = TextLike(90000, 13);
    auto source = Raw(*Make(ECLMode::BZipNormal, second));
    auto s = Make(ECLMode::ZLibFastest, first);
    // Reading first makes the stream hold headers and a decoded block of the old content. The
    // replacement below goes in behind its back, and the next read must not use any of that.
    EXPECT_EQ(ReadAll(*s), first);
    TMemoryStream in;
    in.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
    s->GetDataStream()->LoadFromStream(in);
    EXPECT_EQ(ReadAll(*s), second);
    EXPECT_EQ(s->GetCompressionMode(), ECLMode::BZipNormal);
    // 90,000 is the end of the new content, so this write appends. It shows that the reloaded
    // state can be written to as well as read.
    s->SetPosition(90000);
    s->WriteBuffer("tail", 4);
    second.insert(second.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(ReadAll(*FromRaw(Raw(*s))), second);
}

TEST(ECLClasses, ChangingTheModeKeepsTheContent) {
    auto plain = PixelLike(700000, 14);
    auto s = Make(ECLMode::ZLibFastest, plain);
    s->SetPosition(1234);
    // Passes through Stored on the way, so the content goes from a container to bare bytes and
    // back to a container.
    for (uint8_t mode : {ECLMode::BZipMax, ECLMode::PPMNormal, ECLMode::Stored, ECLMode::ZLibMax}) {
        SCOPED_TRACE(int(mode));
        s->SetCompressionMode(mode);
        EXPECT_EQ(s->GetCompressionMode(), mode);
        EXPECT_EQ(s->GetPosition(), 1234);
        auto raw = Raw(*s);
        if (mode == ECLMode::Stored) {
            EXPECT_EQ(raw, plain);
        } else {
            EXPECT_EQ(raw[20], mode);
            ParseLayout(raw, plain.size());
        }
        EXPECT_EQ(ReadAll(*s), plain);
        // ReadAll moved the position to the end, so it is set again for the next round's check.
        s->SetPosition(1234);
    }
    EXPECT_EQ(ErrorOf([&] { s->SetEncrypted(true); }),
              "TECLMemoryStream.SetEncrypted - enciphering is not supported.");
    EXPECT_FALSE(s->GetEncrypted());
}

TEST(ECLClasses, ProgressRunsFromZeroToHundredUnlessSuppressed) {
    auto plain = PixelLike(1200000, 15);
    TECLMemoryStream s("", 0, ECLMode::ZLibFastest);
    std::vector<double> seen;
    s.OnProgress = [&](TECLBaseStream* sender, double percent) {
        EXPECT_EQ(sender, &s);
        seen.push_back(percent);
    };
    s.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    // 1,200,000 bytes make three blocks in this mode. The test asks for at least three reports in
    // rising order, not for an exact number, and equal neighbours are allowed.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    seen.clear();
    s.SuppressProgress = true;
    s.SetPosition(0);
    s.WriteBuffer(plain.data(), 10);
    EXPECT_TRUE(seen.empty());
}

TEST(ECLClasses, FilesHoldThePlainContent) {
    test::TempFolder folder;
    const std::string& dir = folder.Path();
    auto plain = TextLike(800000, 16);
    auto s = Make(ECLMode::PPMFastest, plain);
    // The file gets the decoded bytes, not the container. Loading goes the other way and packs the
    // file's bytes with the mode of the receiving stream, which is why the last check finds
    // BZipFastest and not the PPMd mode of the source.
    s->SaveToFile(dir + "/plain.bin");
    TMemoryStream file;
    file.LoadFromFile(dir + "/plain.bin");
    EXPECT_EQ(std::vector<uint8_t>(file.Memory(), file.Memory() + file.Size()), plain);
    TECLMemoryStream back("", 0, ECLMode::BZipFastest);
    back.LoadFromFile(dir + "/plain.bin");
    EXPECT_EQ(ReadAll(back), plain);
    EXPECT_EQ(Raw(back)[20], ECLMode::BZipFastest);
}

TEST(ECLClasses, HeadersArrayGrowsByDoublingDeltas) {
    TECLHeadersArray a;
    std::vector<int> capacities;
    // The growth step starts at 100 and doubles: 100, then +200, +400 and +800 give 100, 300, 700
    // and 1500.
    for (int i = 0; i < 1000; ++i) {
        a.Add(TECLBlockHeader{uint32_t(i), 0, 0, 0}, i * 10);
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{100, 300, 700, 1500}));
    // Find divides the position by the block size and limits the result to the last entry: 99 /
    // 100 is 0, 100 / 100 is 1, and 99,999,999 / 100 is far beyond 999 and gives 999.
    EXPECT_EQ(a.Find(0, 100), 0);
    EXPECT_EQ(a.Find(99, 100), 0);
    EXPECT_EQ(a.Find(100, 100), 1);
    EXPECT_EQ(a.Find(99999999, 100), 999);
    a.SetCount(1450);
    EXPECT_EQ(a.Capacity(), 1500);  // unused part within the shrink delta: capacity kept
    // Now 1490 of the 1500 places are unused, so the memory shrinks to fit, and the entries that
    // remain must keep their positions.
    a.SetCount(10);
    EXPECT_EQ(a.Capacity(), 10);
    EXPECT_EQ(a.Position(9), 90);
}

} // namespace
} // namespace vistrel
