/*
 * Runs libtiff on top of a TStream and turns its error reports into C++ exceptions. libtiff
 * reaches the stream through the procedures below, which swallow exceptions and return failure
 * values, and its messages go to handlers that keep the first error and the first important
 * warning in the TTiffStream. After a libtiff call, Check throws what was kept. Writers should
 * call Close, because the destructor cannot report a failed last write. The user tags are
 * registered once per process, before the first file is opened.
 */
#include "dicom/pictures/TiffStream.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string_view>

#include <tiffio.h>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// ---- the stream procedures: no exception may reach libtiff

TStream& StreamOf(thandle_t handle) { return *static_cast<TStream*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) noexcept {
    try {
        return static_cast<tmsize_t>(StreamOf(handle).Read(buffer, static_cast<int64_t>(size)));
    } catch (...) {
        return -1;
    }
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) noexcept {
    try {
        return static_cast<tmsize_t>(StreamOf(handle).Write(buffer, static_cast<int64_t>(size)));
    } catch (...) {
        return -1;
    }
}

// toff_t is unsigned, so a backward step arrives as a huge number; the cast to int64_t makes it
// negative again. Failure is reported as all bits set.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) noexcept {
    try {
        TSeekOrigin origin = TSeekOrigin::soBeginning;
        if (whence == SEEK_CUR) origin = TSeekOrigin::soCurrent;
        if (whence == SEEK_END) origin = TSeekOrigin::soEnd;
        const int64_t position = StreamOf(handle).Seek(static_cast<int64_t>(offset), origin);
        return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
    } catch (...) {
        return static_cast<toff_t>(-1);
    }
}

toff_t SizeProc(thandle_t handle) noexcept {
    try {
        return static_cast<toff_t>(StreamOf(handle).GetSize());
    } catch (...) {
        return 0;
    }
}

// The stream belongs to the caller.
int CloseProc(thandle_t) noexcept { return 0; }

// Returning 0 says that no mapping is available, so data goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) noexcept { return 0; }

void UnmapProc(thandle_t, void*, toff_t) noexcept {}

// Can run while the constructor is still opening the file, so it relies on the user pointer and
// not on the TIFF handle. Text beyond 1023 characters is cut.
int ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) noexcept {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<TTiffStream*>(user)->KeepError(module, text);
    return 1;  // not the process-wide handler
}

int WarningHandler(TIFF*, void* user, const char* module, const char* format, va_list args) noexcept {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<TTiffStream*>(user)->KeepWarning(module, text);
    return 1;
}

// The tags whose values decide which pixels are read and how.
constexpr std::string_view PixelTags[] = {
    "ImageWidth",     "ImageLength",  "BitsPerSample",   "Compression",     "Photometric",  "FillOrder",
    "StripOffsets",   "RowsPerStrip", "StripByteCounts", "SamplesPerPixel", "PlanarConfig", "Group3Options",
    "Group4Options",  "ColorMap",     "Colormap",        "TileWidth",       "TileLength",   "TileOffsets",
    "TileByteCounts", "ExtraSamples", "SampleFormat",    "Predictor",       "JPEGTables",   "YCbCrSubsampling",
};

// Warnings naming no tag that leave the pixels as the file has them.
constexpr std::string_view HarmlessWarnings[] = {
    "Unknown field with tag", "tags are not sorted in ascending order", "Nonstandard tile", "Assuming 8-bit colormap",
    "Ignoring ",
};

// A warning about a tag (named in double quotes) matters when the tag shapes the
// pixels; any other warning matters (a guessed layout, data that does not decode)
// unless it is one of the harmless ones.
bool ChangesWhatIsRead(std::string_view text) {
    // Every quoted name is examined: a text quoting "DateTime" and then "StripOffsets" returns
    // true at the second. An unpaired quote ends the search.
    bool namesTag = false;
    for (size_t open = text.find('"'); open != std::string_view::npos;) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        namesTag = true;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        for (std::string_view tag : PixelTags)
            if (name == tag) return true;
        open = text.find('"', close + 1);
    }
    // Only tags that do not shape the pixels were named, so the phrases below need not match.
    if (namesTag) return false;
    for (std::string_view harmless : HarmlessWarnings)
        if (text.find(harmless) != std::string_view::npos) return false;
    return true;
}

// ---- the user tags

TIFFExtendProc previousExtender = nullptr;
// Static because libtiff keeps pointers to the names; 12 bytes hold "UserTag20" and its
// terminator.
char userTagNames[UserTagCount][12];
TIFFFieldInfo userTagInfos[UserTagCount];

// libtiff calls this for each TIFF it opens. The extender installed earlier is called too, so its
// tags keep working.
void ExtendTags(TIFF* tiff) noexcept {
    TIFFMergeFieldInfo(tiff, userTagInfos, UserTagCount);
    if (previousExtender) previousExtender(tiff);
}

const char* ModeText(TTiffOpenMode mode) {
    switch (mode) {
    case TTiffOpenMode::tmRead: return "rcm";  // strips as the file has them
    case TTiffOpenMode::tmWrite: return "wm";
    case TTiffOpenMode::tmAppend: return "am";
    }
    return "r";
}

} // namespace

// The static initializer runs once even with several threads. A second installation would get
// ExtendTags back as the previous extender, and it would then call itself without end.
void InstallTiffTagExtender() {
    static const bool once = [] {
        for (int i = 0; i < UserTagCount; ++i) {
            std::snprintf(userTagNames[i], sizeof userTagNames[i], "UserTag%d", i + 1);
            // The 0 means no count is passed with the value, which is why SetTextField hands over
            // just the string.
            userTagInfos[i] = TIFFFieldInfo{static_cast<ttag_t>(FirstUserTag + i), TIFF_VARIABLE, TIFF_VARIABLE,
                                            TIFF_ASCII, FIELD_CUSTOM, 1, 0, userTagNames[i]};
        }
        previousExtender = TIFFSetTagExtender(ExtendTags);
        return true;
    }();
    (void)once;
}

// A constructor that throws gets no destructor call, so the handle is closed here before Check
// throws. An error reported during opening counts as failure even when a handle came back.
TTiffStream::TTiffStream(TStream& stream, TTiffOpenMode mode)
    : stream_(stream), reading_(mode == TTiffOpenMode::tmRead) {
    InstallTiffTagExtender();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw EOutOfResources("Out of resources");
    TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, this);
    // No single buffer of libtiff's may grow beyond what a picture may hold.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MaxImageBytes));
    tiff_ = TIFFClientOpenExt("", ModeText(mode), &stream_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (tiff_ && !failed_) return;
    if (tiff_) TIFFClose(tiff_);
    tiff_ = nullptr;
    Check(false, "TIFFOpen");
}

// Errors raised while closing are kept but never thrown. Closing may still write, so the stream
// must outlive this object.
TTiffStream::~TTiffStream() {
    if (tiff_) TIFFClose(tiff_);
}

// Flushing first lets a failed write throw while tiff_ is still set, leaving the destructor to
// close it. TIFFClose returns nothing, so its errors show only through the handler. A second call
// does nothing.
void TTiffStream::Close() {
    if (!tiff_) return;
    const bool flushed = TIFFFlush(tiff_) != 0;
    Check(flushed, "TIFFFlush");
    TIFFClose(tiff_);
    tiff_ = nullptr;
    CheckError();
}

// Later errors are usually consequences, so the first stays. If storing the text runs out of
// memory, the failure is still marked.
void TTiffStream::KeepError(const char* module, const char* text) noexcept {
    if (failed_) return;
    try {
        error_ = module && *module ? std::string(module) + ": " + text : std::string(text);
    } catch (...) {
    }
    failed_ = true;
}

// Warnings count only when reading, and only the first that affects the pixels is kept.
void TTiffStream::KeepWarning(const char* module, const char* text) noexcept {
    if (!reading_ || warned_ || !text || !ChangesWhatIsRead(text)) return;
    try {
        warning_ = module && *module ? std::string(module) + ": " + text : std::string(text);
    } catch (...) {
    }
    warned_ = true;
}

void TTiffStream::DropWarnings() {
    warning_.clear();
    warned_ = false;
}

// A kept error comes before the fallback, and a kept warning throws even when the call succeeded.
// Each flag is cleared before its throw, so one report is thrown once.
void TTiffStream::Check(bool ok, const std::string& fallback) {
    if (failed_) {
        failed_ = false;
        throw ETiffError(std::move(error_));
    }
    if (!ok) throw ETiffError(fallback);
    if (warned_) {
        warned_ = false;
        throw ETiffError(std::move(warning_));
    }
}

void TTiffStream::SetIntField(uint32_t tag, uint32_t value) {
    Check(TIFFSetField(tiff_, tag, value) != 0, "TIFFSetIntField: Tag = " + IntToStr(static_cast<int64_t>(tag)));
}

// TIFFSetField is variadic and cannot convert its arguments, so floating-point tags need a double
// and must not go through SetIntField.
void TTiffStream::SetFloatField(uint32_t tag, double value) {
    Check(TIFFSetField(tiff_, tag, value) != 0, "TIFFSetFloatField: Tag = " + IntToStr(static_cast<int64_t>(tag)));
}

void TTiffStream::SetTextField(uint32_t tag, const std::string& value) {
    Check(TIFFSetField(tiff_, tag, value.c_str()) != 0, "TIFFSetField: Tag = " + IntToStr(static_cast<int64_t>(tag)));
}

// The pointer belongs to libtiff, hence the copy. A missing tag and an empty one both give an
// empty string.
std::string TTiffStream::TextField(uint32_t tag) {
    char* value = nullptr;
    const bool present = TIFFGetField(tiff_, tag, &value) != 0 && value;
    CheckError();
    return present ? std::string(value) : std::string();
}

} // namespace vistrel
