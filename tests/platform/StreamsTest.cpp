/*
 * Exercises the memory stream and the file stream through the same kinds of calls: write, read,
 * seek, resize and close. The memory stream is pinned down first with small literal cases, and
 * then serves as the model that a file stream must match step by step. The remaining tests cover
 * what a file adds: which names may be opened, the exact error texts, permissions, and write
 * errors that surface late. Several tests put a file stream in an inner block so that it is closed
 * before the file is examined. Those that change the umask, the file size limit or a signal
 * handler put it back, because these belong to the whole process.
 */
#include "platform/runtime/Streams.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace vistrel;

TEST(MemoryStream, WritesGrowAndReadsStopAtTheEnd) {
    TMemoryStream s;
    const char text[] = "abcdef";
    s.WriteBuffer(text, 6);
    s.SetPosition(10);  // writing past the end fills the gap with zeros
    s.WriteValue<uint8_t>(0x7f);
    // One byte written at position 10 makes the size 11; bytes 6 to 9 are the gap.
    EXPECT_EQ(s.GetSize(), 11);
    EXPECT_EQ(s.Memory()[8], 0);

    s.SetPosition(4);
    char out[8] = {};
    // From position 4 of 11 there are 7 bytes left, so asking for 8 is a short read and not an
    // error.
    EXPECT_EQ(s.Read(out, 8), 7);
    // The position is now at the end. ReadBuffer promises the full count, so even one byte too
    // many throws where Read would return a smaller count.
    EXPECT_THROW(s.ReadBuffer(out, 1), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(s.ReadBuffer(out, 12), EReadError);
}

TEST(MemoryStream, SetSizeShrinksAndGrowsWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("xyz", 3);
    s.SetSize(1);
    // The position was 3 after the write; shrinking to 1 pulls it back to the new end.
    EXPECT_EQ(s.GetPosition(), 1);
    s.SetSize(4);
    // The text is built with an explicit length because the zeros would otherwise end it after
    // "x". It also shows that the old 'y' and 'z' do not come back.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 4), std::string("x\0\0\0", 4));
    EXPECT_THROW(s.SetSize(-1), EStreamError);

    // Shrink, then write past the end: the gap must not show the old bytes.
    TMemoryStream t;
    // Bytes 2 to 5 held "cdef" before the shrink. The write at position 5 must clear 2 to 4 again,
    // even if the memory was kept, and the size becomes 6.
    t.WriteBuffer("abcdef", 6);
    t.SetSize(2);
    t.SetPosition(5);
    t.WriteBuffer("Z", 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.Memory()), 6), std::string("ab\0\0\0Z", 6));
}

TEST(FileStream, RoundTripAndClearErrors) {
    test::TempFolder dir;
    const std::string path = dir / "stream.bin";
    {
        // The block closes the file, so its buffered bytes are on disk before LoadFromFile reads
        // them.
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteValue<uint32_t>(0x01020304);
        f.WriteBuffer("tail", 4);
    }
    TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.GetSize(), 8);
    // Works without a SetPosition because loading leaves the position at the start.
    EXPECT_EQ(m.ReadValue<uint32_t>(), 0x01020304u);
    // The same missing folder gives a different exception type depending on the mode: open errors
    // and create errors can be caught apart.
    EXPECT_THROW(TFileStream("/nonexistent/dir/file", TFileMode::fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream("/nonexistent/dir/file", TFileMode::fmCreate), EFCreateError);
}

// The file stream keeps its own position; a memory stream given the same calls
// is the model: every position, size and byte read must match, and the file
// must end up holding the model's bytes.
TEST(FileStream, MixedReadsWritesAndSeeksMatchAMemoryStream) {
    enum TOp { Write, Read, Seek, SeekCurrent, SeekEnd, Size, Truncate };
    // Value is a byte count for Write and Read, an offset for the three seeks and the new size for
    // Truncate; Size ignores it.
    struct TStep {
        TOp Op;
        int64_t Value;
    };
    // Reads and writes follow each other without a seek between them, where stdio alone would
    // demand one. Other steps read past the end, leave a gap and shrink below the position: the
    // 400-byte read at position 22 gets 278 of the first 300 bytes, the write at 400 leaves a gap
    // after byte 330, and Truncate 100 comes while the position is 404.
    const TStep steps[] = {
        {Write, 300}, {Seek, 10}, {Read, 5}, {Write, 7}, {SeekCurrent, 0}, {Read, 400}, {Size, 0},
        {Seek, 290}, {Write, 40}, {Size, 0}, {SeekEnd, -20}, {Read, 3}, {Write, 2}, {Seek, 0},
        {Read, 1}, {Read, 1}, {SeekCurrent, 5}, {Write, 1}, {Read, 8}, {Seek, 400}, {Write, 4},
        {Size, 0}, {Truncate, 100}, {SeekCurrent, 0}, {Seek, 50}, {Truncate, 60}, {Read, 20},
        {SeekEnd, 0}, {Write, 9}, {Seek, 55}, {Read, 100}, {Size, 0},
    };
    test::TempFolder dir;
    const std::string path = dir / "mixed.bin";
    TMemoryStream model;
    // Counts on across writes and wraps from 255 to 0, so neighbouring bytes differ and data
    // landing one place off is noticed.
    uint8_t next = 1;
    {
        TFileStream file(path, TFileMode::fmCreate);
        for (size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const TStep& s = steps[i];
            switch (s.Op) {
            case Write: {
                std::vector<uint8_t> bytes(size_t(s.Value));
                for (uint8_t& b : bytes) b = next++;
                EXPECT_EQ(file.Write(bytes.data(), s.Value), model.Write(bytes.data(), s.Value));
                break;
            }
            case Read: {
                std::vector<uint8_t> a(size_t(s.Value)), b(size_t(s.Value));
                const int64_t got = file.Read(a.data(), s.Value);
                // Fatal, because the count is used below to resize both buffers.
                ASSERT_EQ(got, model.Read(b.data(), s.Value));
                a.resize(size_t(got)), b.resize(size_t(got));
                EXPECT_EQ(a, b);
                break;
            }
            case Seek:
            case SeekCurrent:
            case SeekEnd: {
                const TSeekOrigin origin = s.Op == Seek         ? TSeekOrigin::soBeginning
                                           : s.Op == SeekCurrent ? TSeekOrigin::soCurrent
                                                                 : TSeekOrigin::soEnd;
                EXPECT_EQ(file.Seek(s.Value, origin), model.Seek(s.Value, origin));
                break;
            }
            case Size: EXPECT_EQ(file.GetSize(), model.GetSize()); break;
            case Truncate:
                file.SetSize(s.Value);
                model.SetSize(s.Value);
                EXPECT_EQ(file.GetSize(), model.GetSize());
                break;
            }
            // Checked after every step, so a GetSize or SetSize that moves one stream's position
            // differently is caught at once and not some steps later.
            EXPECT_EQ(file.GetPosition(), model.GetPosition());
        }
    }
    // Read back through stdio, not through the class under test.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than the model holds: the steps end at 69 bytes, so a file that is too long
    // gives 70 and fails the comparison.
    std::vector<uint8_t> onDisk(size_t(model.GetSize()) + 1);
    const size_t n = std::fread(onDisk.data(), 1, onDisk.size(), f);
    std::fclose(f);
    onDisk.resize(n);
    EXPECT_EQ(onDisk, std::vector<uint8_t>(model.Memory(), model.Memory() + model.GetSize()));
}

// Only regular files open, and nothing waits for a peer: a FIFO without a
// writer, a folder and a device are refused at once in every mode, with what
// the name was found to be (the texts of the file-open and file-create errors).
TEST(FileStream, OpensRegularFilesOnlyWithoutWaiting) {
    test::TempFolder dir;
    // Opening a FIFO for reading normally waits for a writer, so a stream that did not guard
    // against this would hang the test instead of failing it.
    const std::string fifo = dir / "fifo.dcm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A folder gives two texts: opening it read-only succeeds at the system level, so the stream
    // has to notice what it got, while creating over it is refused by the system with its own "Is
    // a directory".
    const struct {
        std::string Path;
        TFileMode Mode;
        std::string Message;
    } cases[] = {
        {fifo, TFileMode::fmOpenRead, "Cannot open file \"" + fifo + "\". A FIFO, not a file"},
        {fifo, TFileMode::fmOpenReadWrite, "Cannot open file \"" + fifo + "\". A FIFO, not a file"},
        {fifo, TFileMode::fmCreate, "Cannot create file \"" + fifo + "\". A FIFO, not a file"},
        {dir.Path(), TFileMode::fmOpenRead, "Cannot open file \"" + dir.Path() + "\". A directory, not a file"},
        {dir.Path(), TFileMode::fmCreate, "Cannot create file \"" + dir.Path() + "\". Is a directory"},
        {"/dev/zero", TFileMode::fmOpenRead, "Cannot open file \"/dev/zero\". A device, not a file"},
        {dir / "missing", TFileMode::fmOpenRead, "Cannot open file \"" + dir / "missing" + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(test::ErrorOf<EStreamError>([&] { TFileStream f(c.Path, c.Mode); }), c.Message);
    }
}

// A new private file or nothing: existing names and links there fail, their targets as
// they were.
TEST(FileStream, CreateExclusiveMakesOnlyNewPrivateFiles) {
    test::TempFolder dir;
    // With nothing masked out, the 0600 checked below must come from the stream's own request and
    // not from the user's umask.
    const mode_t saved = umask(0);
    {
        TFileStream f(dir / "new.dcm", TFileMode::fmCreateExclusive);
        f.WriteBuffer("abc", 3);
        // Going back and reading shows that this mode opens the file for reading as well as
        // writing.
        f.SetPosition(0);
        char back[3] = {};
        f.ReadBuffer(back, 3);
        EXPECT_EQ(std::string(back, 3), "abc");
    }
    struct stat st {};
    // lstat does not follow links, so this sees the name itself.
    ASSERT_EQ(lstat((dir / "new.dcm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    test::WriteText(dir / "old.dcm", "old");
    test::WriteText(dir / "target.dcm", "target");
    ASSERT_EQ(symlink((dir / "target.dcm").c_str(), (dir / "link.dcm").c_str()), 0);
    // The dangling link is the telling case: an ordinary create would follow it and make
    // absent.dcm, which is checked for at the end.
    ASSERT_EQ(symlink((dir / "absent.dcm").c_str(), (dir / "dangling.dcm").c_str()), 0);
    // new.dcm was made by this same mode above; a second attempt must fail like any other existing
    // name.
    for (const char* name : {"old.dcm", "new.dcm", "link.dcm", "dangling.dcm"}) {
        SCOPED_TRACE(name);
        const std::string message =
            test::ErrorOf<EFCreateError>([&] { TFileStream f(dir / name, TFileMode::fmCreateExclusive); });
        EXPECT_EQ(message, "Cannot create file \"" + (dir / name) + "\". File exists");
    }
    umask(saved);
    EXPECT_EQ(test::ReadText(dir / "old.dcm"), "old");
    EXPECT_EQ(test::ReadText(dir / "new.dcm"), "abc");
    EXPECT_EQ(test::ReadText(dir / "target.dcm"), "target");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.dcm"));
    EXPECT_THROW(TFileStream(dir / "missing/x.dcm", TFileMode::fmCreateExclusive), EFCreateError);
}

TEST(FileStream, AWriteThatFailsOnlyWhenTheBufferGoesOutIsReported) {
    // a size limit below the file's size: stdio's buffer takes the bytes, the
    // flush at the close is refused (EFBIG)
    test::TempFolder dir;
    TMemoryStream data;
    const std::vector<char> bytes(3000, 'x');
    data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, the oversized write returns an
    // error that the stream can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered, since an unprivileged process could not raise the hard limit
    // again.
    struct rlimit capped = saved;
    // One byte less than the 3000 that are written.
    capped.rlim_cur = 2999;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    // SaveToFile has to pass on the error of the final flush; otherwise a cut file would look
    // saved.
    EXPECT_THROW(data.SaveToFile(dir / "memory.bin"), EWriteError);
    {
        TFileStream f(dir / "file.bin", TFileMode::fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Closed by hand because the error has to reach the caller, and an exception leaving a
        // destructor would normally end the program.
        EXPECT_THROW(f.Close(), EWriteError);
        f.Close();  // a second close does nothing
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    TFileStream f(dir / "fits.bin", TFileMode::fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The stream is still open when the size is read, so the 3000 bytes are there thanks to Flush
    // and not to a close.
    f.Flush();
    EXPECT_EQ(std::filesystem::file_size(dir / "fits.bin"), 3000u);
}
