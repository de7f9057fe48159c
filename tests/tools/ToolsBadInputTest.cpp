// Every tool and sub-command given what is not its input: a directory, a FIFO nobody
// writes, an empty file, a file of another format, a missing file, and absurd numbers.
// Each must end within the time limit (no wait on the FIFO) with its exit code and one
// line on stderr, and no crash (the sanitized tree runs its own copies of the tools).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

// The bad inputs, made once: folder.*, fifo.*, empty.*, png.* (a PNG under other
// extensions), huge.dcm (65535 x 65535 claimed over one small frame), zero.dcm (0 x 0),
// one/ holding a copy of CT_small, and junk/ holding fifo.dcm, empty.dcm, png.dcm and
// a folder dir.dcm.
const std::string& Inputs() {
    // The folder is built by a lambda that initialises a function-local static, so the work
    // happens on the first call and later calls only return the path. The lambda returns a string,
    // so a failed step can only be recorded with ADD_FAILURE: the fatal ASSERT macros need a
    // function returning void. The path comes back even then, and the tests carry on with whatever
    // was made.
    static const std::string folder = [] {
        const std::string f = ProcessFolder("bad-input");
        // The same kind of bad input is needed under several extensions because the extension can
        // decide the answer: vistrel-picture info refuses folder.dcm for its extension, but
        // folder.png for being a directory.
        for (const char* ext : {"png", "tif", "dcm", "sql"}) {
            std::filesystem::create_directory(f + "/folder." + ext);
            // Nothing ever opens the other end of these FIFOs, so a plain blocking open would wait
            // until the time limit. The directory must exist already, which ProcessFolder has seen
            // to.
            if (mkfifo((f + "/fifo." + ext).c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
        }
        // These must be written before the shell command below, which copies empty.dcm into junk/.
        for (const char* ext : {"png", "tif", "jpg", "ppm", "dcm", "sql"}) WriteText(f + "/empty." + ext, "");
        const std::string ct = PydicomTestFiles() + "CT_small.dcm";
        // The steps are chained with && so that the command stops at a failed link and passes on
        // its exit code. The parentheses gather the standard error of the whole chain into Output,
        // which is the text of the failure reported below. The here-document's quoted EOF keeps
        // the shell from expanding anything in the Python text. Python changes only Rows and
        // Columns, so huge.dcm and zero.dcm keep the pixel data of CT_small.
        const CommandResult made = RunCommand(
            "cd " + Quote(f) + " && (convert-im6.q16 rose: ppm:- | pnmtopng > rose.png && for e in tif jpg ppm dcm sql; "
            "do cp rose.png png.$e; done && mkdir one junk junk/dir.dcm && cp " + Quote(ct) +
            " one/ && cp empty.dcm junk/ && cp rose.png junk/png.dcm && mkfifo junk/fifo.dcm && " + PythonCommand() +
            " - <<'EOF'\nimport pydicom\n"
            "for name, size in (('huge', 65535), ('zero', 0)):\n"
            "    d = pydicom.dcmread('" + ct + "')\n    d.Rows = d.Columns = size\n    d.save_as(name + '.dcm')\n"
            "EOF\n) 2>&1");
        if (made.ExitCode != 0) ADD_FAILURE() << made.Output;
        return f;
    }();
    return folder;
}

// This only joins a path and does not look whether the file is there, which is how the missing.*
// rows get their names. The first call also creates the inputs, through Inputs().
std::string In(const std::string& name) { return Inputs() + "/" + name; }

// In the last case -h stands where OUT belongs, after two valid-looking operands, and must still
// win: the expected exit code is 0 although nothing here creates file.dcm.
TEST(ToolsHelp, TheSingleCommandToolsPrintTheirUsage) {
    // --help is asked for, not a file of that name
    ExpectHelp("vistrel-dump", {"--help"}, "usage: vistrel-dump FILE");
    ExpectHelp("vistrel-pixels", {"--help"}, "usage: vistrel-pixels FILE FRAME OUT");
    ExpectHelp("vistrel-pixels", {"file.dcm", "0", "-h"}, "usage: vistrel-pixels FILE FRAME OUT");
}

// Runs each row of the table as its own process and compares the exit code, standard error and
// standard output. Code 1 stands for a command line that was understood but whose file or value
// will not do, code 2 for arguments refused as such. For example, --quant 99 is a number the
// encoder rejects and gives 1, while --quant 1e3 does not pass as a number and gives 2.
TEST(ToolsBadInput, OneLineAndTheExitCodeWithinTheTimeLimit) {
    struct TCase {
        const char* Tool;
        std::vector<std::string> Args;
        int ExitCode;
        // Compared as a prefix, so a row may stop before text that varies. An empty string matches
        // whatever the line says, and such a row still demands one non-empty line and the exit
        // code.
        std::string Says;  // how the line starts
    };
    // The outputs that could be created are directed into this folder, and it also serves as the
    // cache folder of the cache rows. It has to be empty again after the last row, so a tool that
    // leaves a partial o.png or o.mpg, or a cache entry for a refused file, fails the test.
    const TempFolder out;
    const std::string png = out / "o.png";
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    // The In() calls run while this array is being built, so the inputs exist before the first
    // tool starts. The frame numbers sit on the edges of a 32-bit int: 2147483647 and -2147483648
    // parse and are then out of range (exit 1), while 2147483648 does not fit and is a usage error
    // (exit 2). The same huge.dcm is refused in different words by from-dicom, mpeg and avi,
    // because each meets the size at a different point.
    const TCase cases[] = {
        {"vistrel-picture", {"info", In("folder.png")}, 1, "Cannot open file \"" + In("folder.png") + "\". A directory"},
        {"vistrel-picture", {"info", In("fifo.tif")}, 1, "Cannot open file \"" + In("fifo.tif") + "\". A FIFO"},
        {"vistrel-picture", {"info", In("missing.png")}, 1, "Cannot open file \"" + In("missing.png") + "\"."},
        {"vistrel-picture", {"info", In("folder.dcm")}, 1, "No picture format for the extension \".dcm\""},
        {"vistrel-picture", {"info", In("empty.png")}, 1, "PNG file is not valid or corrupted"},
        {"vistrel-picture", {"info", In("empty.tif")}, 1, "ETiffError "},
        {"vistrel-picture", {"info", In("empty.jpg")}, 1, ""},
        {"vistrel-picture", {"info", In("empty.ppm")}, 1, "Not a valid PPM file"},
        {"vistrel-picture", {"info", In("png.tif")}, 1, "ETiffError "},
        {"vistrel-picture", {"info", In("png.jpg")}, 1, ""},
        {"vistrel-picture", {"info", In("png.ppm")}, 1, "Not a valid PPM file"},
        {"vistrel-picture", {"convert", In("fifo.png"), png}, 1, "Cannot open file \"" + In("fifo.png") + "\". A FIFO"},
        {"vistrel-picture", {"convert", In("rose.png"), In("folder.png")}, 1, "Cannot create file \"" + In("folder.png")},
        {"vistrel-picture", {"convert", In("rose.png"), In("fifo.png")}, 1, "Cannot create file \"" + In("fifo.png")},
        {"vistrel-picture", {"convert", In("rose.png"), out / "no/such/o.png"}, 1, "Cannot create file"},
        {"vistrel-picture", {"convert", In("rose.png"), png, "--quality", "1000"}, 2, "vistrel-picture: "},
        {"vistrel-picture", {"from-dicom", In("folder.dcm"), "0", png}, 1, "Cannot open file \"" + In("folder.dcm")},
        {"vistrel-picture", {"from-dicom", In("fifo.dcm"), "0", png}, 1, "Cannot open file \"" + In("fifo.dcm")},
        {"vistrel-picture", {"from-dicom", In("empty.dcm"), "0", png}, 1, "Not a valid Dicom-file: the file is empty"},
        {"vistrel-picture", {"from-dicom", In("png.dcm"), "0", png}, 1, "DicomDataset LoadFromStream"},
        {"vistrel-picture", {"from-dicom", In("huge.dcm"), "0", png}, 1, "Frame 0 does not render"},
        {"vistrel-picture", {"from-dicom", In("zero.dcm"), "0", png}, 1, "Frame 0 does not render"},
        {"vistrel-picture", {"from-dicom", ct, "2147483647", png}, 1, "Frame 2147483647 out of range"},
        {"vistrel-picture", {"from-dicom", ct, "-2147483648", png}, 1, "Frame -2147483648 out of range"},
        {"vistrel-picture", {"from-dicom", ct, "2147483648", png}, 2, "vistrel-picture: "},
        {"vistrel-picture", {"from-dicom", ct, "0", In("fifo.png")}, 1, "Cannot create file \"" + In("fifo.png")},
        {"vistrel-movie", {"mpeg", In("folder.dcm"), out / "o.mpg"}, 1, "Cannot open file \"" + In("folder.dcm")},
        {"vistrel-movie", {"mpeg", In("fifo.dcm"), out / "o.mpg"}, 1, "Cannot open file \"" + In("fifo.dcm")},
        {"vistrel-movie", {"mpeg", In("missing.dcm"), out / "o.mpg"}, 1, "Cannot open file \"" + In("missing.dcm")},
        {"vistrel-movie", {"mpeg", In("empty.dcm"), out / "o.mpg"}, 1, "Not a valid Dicom-file: the file is empty"},
        {"vistrel-movie", {"mpeg", In("png.dcm"), out / "o.mpg"}, 1, "DicomDataset LoadFromStream"},
        {"vistrel-movie", {"mpeg", In("huge.dcm"), out / "o.mpg"}, 1, "Bitmap too large"},
        {"vistrel-movie", {"mpeg", In("zero.dcm"), out / "o.mpg"}, 1, "Kelvrin initialization failed."},
        {"vistrel-movie", {"mpeg", ct, In("folder.dcm")}, 1, ""},
        {"vistrel-movie", {"mpeg", ct, out / "o.mpg", "--quant", "99"}, 1, "Kelvrin initialization failed."},
        {"vistrel-movie", {"mpeg", ct, out / "o.mpg", "--quant", "-2147483648"}, 1, "Kelvrin initialization failed."},
        {"vistrel-movie", {"mpeg", ct, out / "o.mpg", "--quant", "1e3"}, 2, "vistrel-movie: "},
        {"vistrel-movie", {"avi", In("folder.dcm"), out / "o.avi"}, 1, "Cannot open file \"" + In("folder.dcm")},
        {"vistrel-movie", {"avi", In("fifo.dcm"), out / "o.avi"}, 1, "Cannot open file \"" + In("fifo.dcm")},
        {"vistrel-movie", {"avi", In("empty.dcm"), out / "o.avi"}, 1, "Not a valid Dicom-file: the file is empty"},
        {"vistrel-movie", {"avi", In("png.dcm"), out / "o.avi"}, 1, "DicomDataset LoadFromStream"},
        {"vistrel-movie", {"avi", In("huge.dcm"), out / "o.avi"}, 1, "The frame width must be from 1 to 8192, not 65535"},
        {"vistrel-movie", {"avi", In("zero.dcm"), out / "o.avi"}, 1, "The frame width must be from 1 to 8192, not 0"},
        {"vistrel-movie", {"avi", ct, out / "o.avi", "--height", "0"}, 1, "The frame height must be from 1 to 8192"},
        {"vistrel-movie", {"avi", ct, out / "o.avi", "--width", "1e3"}, 2, "vistrel-movie: "},
        {"vistrel-table", {"parse", In("folder.sql")}, 1, "Cannot open file \"" + In("folder.sql") + "\". A directory"},
        {"vistrel-table", {"parse", In("fifo.sql")}, 1, "Cannot open file \"" + In("fifo.sql") + "\". A FIFO"},
        {"vistrel-table", {"parse", In("missing.sql")}, 1, "Cannot open file \"" + In("missing.sql") + "\"."},
        {"vistrel-table", {"parse", In("empty.sql")}, 1, "Empty Source"},
        {"vistrel-table", {"ddb", In("folder.sql")}, 1, "Cannot open file \"" + In("folder.sql") + "\". A directory"},
        {"vistrel-table", {"ddb", In("fifo.sql")}, 1, "Cannot open file \"" + In("fifo.sql") + "\". A FIFO"},
        {"vistrel-table", {"ddb", In("missing.sql")}, 1, "Cannot open file \"" + In("missing.sql") + "\"."},
        {"vistrel-table", {"ddb", In("empty.sql")}, 1, "Not a valid Dicom-file: the file is empty"},
        {"vistrel-table", {"ddb", In("png.sql")}, 1, "DicomDataset LoadFromStream"},
        {"vistrel-table", {"ddb", ct}, 1, "No field descriptors (2813,0100) in " + ct},
        {"vistrel-table", {"cache", out.Path(), "add", In("folder.dcm")}, 1,
         "Cannot open file \"" + In("folder.dcm") + "\". A directory"},
        {"vistrel-table", {"cache", out.Path(), "add", In("fifo.dcm")}, 1,
         "Cannot open file \"" + In("fifo.dcm") + "\". A FIFO"},
        {"vistrel-table", {"cache", out.Path(), "add", In("empty.dcm")}, 1, "Not a valid Dicom-file: the file is empty"},
        {"vistrel-table", {"cache", out.Path(), "add", In("png.dcm")}, 1, "DicomDataset LoadFromStream"},
        {"vistrel-table", {"cache", In("fifo.dcm"), "list"}, 1, "Not a study cache folder: " + In("fifo.dcm")},
        {"vistrel-export", {"dicomdir", In("fifo.dcm"), out / "o"}, 1, "Not a folder: " + In("fifo.dcm")},
        {"vistrel-export", {"html", In("missing"), out / "o"}, 1, "Not a folder: " + In("missing")},
        {"vistrel-export", {"html", In("empty.dcm"), out / "o"}, 1, "Not a folder: " + In("empty.dcm")},
        {"vistrel-export", {"dicomdir", In("folder.png"), out / "o"}, 1, "No DICOM data sets in " + In("folder.png")},
        // a FIFO, an empty file, a PNG and a folder, each named .dcm: nothing to read, no wait
        {"vistrel-export", {"html", In("junk"), out / "o"}, 1, "No DICOM data sets in " + In("junk")},
        {"vistrel-export", {"dicomdir", In("one"), In("fifo.png")}, 1, "Cannot create folder \"" + In("fifo.png")},
        {"vistrel-export", {"html", In("one"), In("empty.png")}, 1, "Cannot create folder \"" + In("empty.png")},
    };
    for (const TCase& c : cases) {
        // The command line is rebuilt as text for the trace, which gtest prints only with a
        // failure; without it a failing row could not be told from its neighbours.
        std::string line = c.Tool;
        for (const std::string& a : c.Args) line += " " + a;
        SCOPED_TRACE(line);
        // 30 is in seconds of the optimised tree, and RunTool multiplies it by the tree's factor.
        // A tool stuck on a FIFO is killed and comes back with 124, which matches neither 1 nor 2.
        const TToolRun run = RunTool(c.Tool, c.Args, 30);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        const std::vector<std::string> lines = TextLines(run.Err);
        // This has to be an ASSERT, since lines[0] is read next and would not exist if standard
        // error were empty. It leaves the whole test, so the rows after a failing one are not run.
        ASSERT_EQ(lines.size(), 1u) << run.Err;
        // A lone line end also counts as one line in TextLines, an empty one, so the size check
        // does not prove that there is a message. Rows with an empty Says depend on this.
        EXPECT_FALSE(lines[0].empty());
        // rfind with position 0 can match only at the very start, so it is a starts-with test.
        EXPECT_EQ(lines[0].rfind(c.Says, 0), 0u) << lines[0];
        EXPECT_EQ(run.Out, "");
    }
    // nothing half-made is left behind
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

} // namespace
} // namespace vistrel::test
