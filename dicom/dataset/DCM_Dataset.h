#pragma once
// TDicomDataset: one DICOM object as read from and written to a Part 10 file,
// a bare data set or a DICOMDIR: the data-set list, the file meta list (group
// 0002), and the source stream that deferred frames are read from.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Settings written into file meta information: the implementation class UID
// (0002,0012), the implementation name (0002,0013)/(0002,0016) and the root
// under which UIDs that the library makes are generated.
std::string& DefaultImplementationClassUID();
std::string& DefaultImplementationVersionName();
std::string& DefaultImplementationUIDRoot();
// A new UID under DefaultImplementationUIDRoot (at most 64 characters).
std::string GenerateDicomUID();
// A UID as DICOM writes it: after its padding (trailing NULs and blanks) 1 to 64
// characters, runs of digits separated by single dots.
bool IsValidUI(std::string_view uid);

class TDicomDataset : public TObject {
public:
    // Both lists made; their read hooks relay to OnReadAttribute (this object
    // as sender) and the data-set list's load-frame hooks to OnLoadFrame and
    // OnLoadFrameFinish.
    TDicomDataset();
    // Adopts a ready data-set list and makes an empty meta list; no relays.
    static std::unique_ptr<TDicomDataset> CreateWithAttributes(std::unique_ptr<TDicomAttributes> attributes);
    // Frees both lists; then the kept source stream, deleting FileName when
    // DeleteOnFree is set.
    ~TDicomDataset() override;
    TDicomDataset(const TDicomDataset&) = delete;
    TDicomDataset& operator=(const TDicomDataset&) = delete;

    // A new empty data-set list; the previous one goes to the caller.
    std::unique_ptr<TDicomAttributes> DetachAttributes();
    // A different previous source stream is freed.
    void SetSourceStream(std::unique_ptr<TStream> stream, const std::string& fileName, bool deleteOnFree);
    TStream* GetSourceStream() const { return SourceStream.get(); }

    // "DICM" at byte 128.
    static bool IsPart10(TStream& stream);

    // Reads a Part 10 file or a bare data set. An input that ends early, or
    // whose reading stops before its end, keeps what was read and raises
    // EDicomTruncated; other read errors of a Part 10 file clear the data set.
    // An empty input, or one that starts with neither "DICM" at 128 nor a data
    // element, is refused at once.
    bool LoadFromStream(TStream& stream, bool keepStream, bool threaded);
    // The transfer syntax the last LoadFromStream read the data set with (-1 before).
    std::int32_t LoadedSyntax = -1;
    // keepStream: the file stays the source of deferred frames, kept by its name
    // (TKeptFileStream) and closed once read.
    bool LoadFromFile(const std::string& fileName, bool keepStream = false, bool threaded = false);

    // frameIndex >= 0 writes only that frame (Number of Frames 1 in the output).
    void SaveToStream(TStream& stream, bool writePreamble, std::int32_t transferSyntax, int quality = 100,
                      bool rebind = false, int frameIndex = -1);
    // Writes a temporary file beside the target and renames it over the target
    // on success; a failed save leaves the old file as it was. keepStream: the
    // written file, kept by its name, is the source of the frames afterwards.
    void SaveToFile(const std::string& fileName, bool writePreamble, std::int32_t transferSyntax,
                    int quality = 100, bool keepStream = false, bool rememberFileName = false);

    // Fills the meta list; returns the code named in (0002,0010).
    std::int32_t BuildMetaHeader(std::int32_t transferSyntax);

    // The data set as a DICOMDIR, with the directory record offsets filled in.
    void SaveAsDicomDir(const std::string& fileName);
    void WriteDicomDir(TStream& stream);

    // Stores the mode and gives it to the annotation list of the data set's image,
    // when it has one.
    void SetLabelMode(TDrawLabelMode mode);
    TDrawLabelMode GetLabelMode() const { return LabelMode; }
    // The glyph of the data set in the series pop-up menu's image list; nothing changes it.
    int GetImageIndex() const { return ImageIndex; }

    void SetLoadFrameHook(TNotifyEvent hook) { OnLoadFrame = std::move(hook); }
    void SetLoadFrameFinishHook(TNotifyEvent hook) { OnLoadFrameFinish = std::move(hook); }

    bool Modified = false;
    std::unique_ptr<TDicomAttributes> Attributes;
    std::unique_ptr<TDicomAttributes> MetaAttributes;
    std::string FileName;
    bool DeleteOnFree = false;
    TOnReadAttributeEvent OnReadAttribute;
    TNotifyEvent OnLoadFrame;
    TNotifyEvent OnLoadFrameFinish;
    int ListIndex = -1;

private:
    void InstallRelays(TDicomAttributes& list, bool withFrames);
    void LoadDeferredFrames(TStream* source);
    // Frames reading from `from` read from `to` (nullptr: from nothing).
    void RebindFrames(TStream* from, TStream* to);

    std::unique_ptr<TStream> SourceStream;
    TDrawLabelMode LabelMode = dlmFirstPoint;
    int ImageIndex = 0;
};

// The Part 10 meta read: checks "DICM", then reads group 0002 (explicit VR
// little endian) into meta; returns the position where the data set begins.
std::int64_t ReadMetaHeader(TDicomAttributes& meta, TStream& stream);

// Joins the fragments of a pixel-data element into one frame (an offset table
// with an entry per remaining item, and items too small to be fragments, are
// left out).
void MergeFragments(TDicomAttribute& pixelData);

} // namespace vistrel
