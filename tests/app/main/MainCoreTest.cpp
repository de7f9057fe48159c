// The main window's Qt-free parts: the colour-table store, the unit's routines and the
// status-bar texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/LutStore.h"
#include "app/core/MainStatus.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Each byte is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17 and so on. Since 7 is odd, the
// pattern repeats only after 256 bytes, which makes shifted or cut data show up. Two different
// seeds differ at every position.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

TEST(LutStore, OnlyTheFilesPresentInTheTablesOrder) {
    TempFolder dir;
    // written out of order, with a file the table does not name and a folder named like one
    for (const char* name : {"x_rain.lut", "gold.lut", "blackbdy.lut", "nih_ice.lut", "other.lut"})
        test::WriteFile(dir / name, Bytes(768, uint8_t(name[0])));
    // A folder must not count as a file: if this one did, LoadFolder would return 5 instead of 4
    // and a Flow row would appear.
    fs::create_directory(dir / "flow.lut");
    TLutStore store;
    EXPECT_EQ(store.LoadFolder(dir.Path()), 4);
    ASSERT_TRUE(store.Active());
    // oracle: the order of the file table (blackbdy, ..., gold, ..., nih_ice, ..., x_rain)
    const std::vector<std::string> expected = {"Blackbdy", "Gold", "Nih_Ice", "X_Rain"};
    // Fatal on a mismatch, because the loop below runs to RowCount and would index past the end of
    // expected if there were extra rows.
    ASSERT_EQ(store.RowCount(), int(expected.size()));
    for (int i = 0; i < store.RowCount(); ++i) {
        EXPECT_EQ(store.Row(i)->LUT_NAME, expected[size_t(i)]);
        ASSERT_TRUE(store.Row(i)->LUT_DATA);
    }
    // The seed was the first letter of the file name, so this fails if a row's name gets paired
    // with another file's bytes.
    EXPECT_EQ(*store.FindByName("Gold")->LUT_DATA, Bytes(768, 'g'));
    EXPECT_EQ(store.FindByName("Flow"), nullptr);
    // Index 4 is one past the last of the four rows. An index out of range on either side gives
    // null, not an exception.
    EXPECT_EQ(store.Row(4), nullptr);
    EXPECT_EQ(store.Row(-1), nullptr);
}

TEST(LutStore, FileSizes) {
    // oracle: the colour table is read as its first 768 bytes; an empty blob reads as null
    struct Case {
        size_t Size;
        size_t Kept;
    };
    // The sizes cover empty, short, exact, one byte over and 10 MiB. Short data is kept at its own
    // length, not padded to 768.
    const Case cases[] = {{0, 0}, {100, 100}, {768, 768}, {769, 768}, {10u << 20, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        // A new folder and store for each case keep the expected count at 1, whatever the earlier
        // cases wrote.
        TempFolder dir;
        const std::vector<uint8_t> bytes = Bytes(c.Size, 3);
        test::WriteFile(dir / "cardiac.lut", bytes);
        TLutStore store;
        // An empty file still counts as a row; only its data is null.
        ASSERT_EQ(store.LoadFolder(dir.Path()), 1);
        const TLutRow* row = store.Row(0);
        EXPECT_EQ(row->LUT_NAME, "Cardiac");
        if (c.Kept == 0) {
            EXPECT_FALSE(row->LUT_DATA);
        } else {
            ASSERT_TRUE(row->LUT_DATA);
            EXPECT_EQ(*row->LUT_DATA, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.Kept)));
        }
    }
}

TEST(LutStore, NamesAreKeptTo40CharactersAndAClosedStoreRefusesRows) {
    TLutStore store;
    // This must come before Open, since the refusal depends on the store still being closed.
    EXPECT_EQ(test::ErrorOf([&] { store.Append("x", {}); }), "Cannot perform this operation on a closed dataset");
    store.Open();
    // A name that is too long is cut without an error: 50 letters go in and the first 40 stay.
    store.Append(std::string(50, 'a'), {1});
    EXPECT_EQ(store.Row(0)->LUT_NAME, std::string(40, 'a'));
    store.Close();
    // RowCount may be called on a closed store and gives 0, so the row appended above is no longer
    // counted.
    EXPECT_EQ(store.RowCount(), 0);
    EXPECT_FALSE(store.Active());
}

TEST(LutStore, AMissingFolderGivesAnOpenEmptyStore) {
    TLutStore store;
    // The store is opened even when there is nothing to read, so Active does not tell a caller
    // whether tables were found; the returned count does.
    EXPECT_EQ(store.LoadFolder("/nonexistent/vistrel/folder"), 0);
    EXPECT_TRUE(store.Active());
}

TEST(UnitRoutines, PadNumberWithZeros) {
    // oracle: printf's zero padding ("%0*d"), written out
    struct Case {
        int64_t Number;
        int Width;
        const char* Text;
    };
    // The width counts every character of the number's text, the sign included: "-5" has two, so
    // width 4 puts two zeros in front and gives "00-5". Width is a minimum, so 12345 is not cut at
    // 4, and 0 or -3 adds nothing.
    const Case cases[] = {{0, 4, "0000"}, {7, 4, "0007"}, {1234, 4, "1234"}, {12345, 4, "12345"},
                          {5, 0, "5"},    {5, -3, "5"},   {-5, 4, "00-5"},  {42, 1, "42"}};
    for (const Case& c : cases) EXPECT_EQ(PadNumberWithZeros(c.Number, c.Width), c.Text) << c.Number;
}

TEST(UnitRoutines, AddTrailingBackslashAndFolderOfFile) {
    struct Case {
        const char* In;
        const char* Trailing;
        const char* Folder;
    };
    // The separator added is '/', and only to a non-empty path that does not already end in one.
    // The folder is everything up to and including the last '/', so "name" has none and "/a/b/" is
    // its own folder.
    const Case cases[] = {{"", "", ""},
                          {"/", "/", "/"},
                          {"/a/b", "/a/b/", "/a/"},
                          {"/a/b/", "/a/b/", "/a/b/"},
                          {"name", "name/", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(AddTrailingBackslash(c.In), c.Trailing) << c.In;
        EXPECT_EQ(FolderOfFile(c.In), c.Folder) << c.In;
    }
}

TEST(UnitRoutines, TheProgramFolderIsTheBinarysFolder) {
    // oracle: test binaries land in the build tree's bin/
    const std::string folder = GetProgramFolder();
    // Fatal, because calling back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Both sides are made canonical so that symbolic links or the trailing slash cannot make the
    // same folder compare unequal.
    EXPECT_EQ(fs::canonical(folder), fs::canonical(std::string(VISTREL_BINARY_DIR) + "/bin"));
    EXPECT_EQ(FolderOfFile(GetProgramFile()), folder);
}

TEST(UnitRoutines, OpenUrlErrorTexts) {
    EXPECT_EQ(OpenUrlErrorText(0), "Memória insuficiente para acessar a URL.");
    EXPECT_EQ(OpenUrlErrorText(2), "Endereço URL não encontrado.");
    EXPECT_EQ(OpenUrlErrorText(3), "Diretório não encontrado.");
    EXPECT_EQ(OpenUrlErrorText(11), "Formato inválido de arquivo.");
    // A code without a text of its own gives an empty string, not a general message.
    for (int code : {1, 4, 5, 10, 12, 31, 32, 33}) EXPECT_EQ(OpenUrlErrorText(code), "") << code;
}

TEST(StatusTexts, CountCaptionsAndDate) {
    EXPECT_EQ(LoadingCaption(0), "Lendo: 0");
    EXPECT_EQ(LoadingCaption(300), "Lendo: 300");
    EXPECT_EQ(std::string(LoadedCaption), "Carregamento OK");
    // The format settings are shared by the whole process, so they are saved here and put back at
    // the end; otherwise later tests would run with the viewer's formats.
    TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    // oracle: the calendar, written out; month names "jan" .. "dez"
    struct Case {
        int Y, M, D, H, N;
        const char* Text;
    };
    const Case cases[] = {{2026, 12, 21, 9, 5, "21/dez/2026 09:05"},
                          {2027, 1, 1, 0, 0, "01/jan/2027 00:00"},
                          {2024, 2, 29, 23, 59, "29/fev/2024 23:59"},
                          {2026, 5, 3, 12, 30, "03/mai/2026 12:30"}};
    // The check is non-fatal, so a wrong text still lets the test reach the line that restores the
    // settings.
    for (const Case& c : cases)
        EXPECT_EQ(StatusDateText(EncodeDate(c.Y, c.M, c.D) + EncodeTime(c.H, c.N, 0, 0)), c.Text);
    FormatSettings() = saved;
}

TEST(StatusTexts, DiskGauge) {
    // oracle: p = floor(used * 100 / total), computed by hand
    struct Case {
        int64_t Total, Free;
        int Percent;
    };
    // Percent is the free share, 100 - p. As p is rounded down, the free share is rounded up: 333
    // free of 1000 shows 34. In the last case used * 100 is 2^61 * 100, which does not fit in 64
    // bits, so a plain int64_t product would fail here.
    const Case cases[] = {{100, 100, 100},
                          {100, 0, 0},
                          {1000, 333, 34},  // used 667 -> p 66
                          {3, 1, 34},       // used 2 -> p 66
                          {int64_t(1) << 62, int64_t(1) << 61, 50}};
    for (const Case& c : cases) {
        const auto gauge = DiskGaugeOf(c.Total, c.Free);
        ASSERT_TRUE(gauge) << c.Total;
        EXPECT_EQ(gauge->Percent, c.Percent) << c.Total;
        EXPECT_EQ(gauge->TotalParts, c.Total);
        EXPECT_EQ(gauge->Hint, "Espaço Livre em Disco: " + std::to_string(c.Percent) + "%");
    }
    // no division by a total of 0; free space outside the total is no reading
    EXPECT_FALSE(DiskGaugeOf(0, 0));
    EXPECT_FALSE(DiskGaugeOf(-1, 0));
    // Free space of 101 in 100 would make the used part -1.
    EXPECT_FALSE(DiskGaugeOf(100, 101));
    EXPECT_FALSE(DiskGaugeOf(100, -1));
}

TEST(StatusTexts, FreeMemoryFromMeminfo) {
    // oracle: MemAvailable * 100 / MemTotal, integer part, by hand
    const std::string fixture = "MemTotal:       16303840 kB\n"
                                "MemFree:         1234567 kB\n"
                                "MemAvailable:    8151920 kB\n"
                                "Buffers:          100000 kB\n";
    // 8151920 is exactly half of 16303840. Reading MemFree by mistake would give 7, so the fixture
    // tells the two fields apart.
    EXPECT_EQ(FreeMemoryPercent(fixture), 50);
    EXPECT_EQ(FreeMemoryPercent("MemTotal: 3 kB\nMemAvailable: 2 kB\n"), 66);
    // The fields may come in either order, and the last line needs no newline.
    EXPECT_EQ(FreeMemoryPercent("MemAvailable: 2 kB\nMemTotal: 3 kB"), 66);
    // 9 of 3 would be 300 percent; the result is capped at 100.
    EXPECT_EQ(FreeMemoryPercent("MemTotal: 3 kB\nMemAvailable: 9 kB\n"), 100);
    // MemFree is not used as a substitute: without MemAvailable there is no reading.
    EXPECT_FALSE(FreeMemoryPercent("MemTotal: 3 kB\nMemFree: 2 kB\n"));
    EXPECT_FALSE(FreeMemoryPercent("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
    EXPECT_FALSE(FreeMemoryPercent("MemTotal: x kB\nMemAvailable: 1 kB\n"));
    EXPECT_FALSE(FreeMemoryPercent(""));
    TempFolder dir;
    test::WriteText(dir / "meminfo", fixture);
    EXPECT_EQ(FreeMemoryPercentOfFile(dir / "meminfo"), 50);
    // An unreadable file gives no value, which a caller can tell apart from 0 percent free.
    EXPECT_FALSE(FreeMemoryPercentOfFile(dir / "missing"));
    // the machine's own file reads
    const auto own = FreeMemoryPercentOfFile("/proc/meminfo");
    ASSERT_TRUE(own);
    // The live value changes from run to run, so only its range can be checked.
    EXPECT_GE(*own, 0);
    EXPECT_LE(*own, 100);
}

} // namespace
} // namespace vistrel
