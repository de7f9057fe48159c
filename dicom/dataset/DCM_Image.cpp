/*
 * Builds an image from a DICOM attribute list and hands out its frames, palettes, spacing and view
 * settings. The constructor reads the pixel description, throws when a required part is missing,
 * and finds out whether item 0 of the pixel data is an offset table; GetFrame and GetFrameCount
 * rely on that shift. Frames come from the pixel data element or, while originals are kept, from
 * copies of them. DecodedLayout derives the expected sample layout, against which the usability
 * checks measure a frame's bytes. Palettes are searched from the newest to the oldest, so a later
 * region table lies over earlier ones.
 */
#include "dicom/dataset/DCM_Image.h"

#include <algorithm>
#include <atomic>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Render.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// The codes whose pixel data is uncompressed; 8195 is the one with big-endian values.
bool IsNativeSyntax(int code) { return code >= 8193 && code <= 8195; }

// An absent attribute reads as 0, so callers that must tell it from a stored 0 have to use Find or
// CountOf.
double FloatAt(TDicomAttributes& list, uint16_t group, uint16_t element, int index) {
    TDicomAttribute* a = list.Find(group, element);
    return a ? a->GetAsFloat(index) : 0;
}

int CountOf(TDicomAttributes& list, uint16_t group, uint16_t element) {
    TDicomAttribute* a = list.Find(group, element);
    return a ? a->GetCount() : 0;
}

// Pixel spacing in millimetres: (0028,0030), Imager Pixel Spacing, or the
// shared functional groups' pixel measures.
TDicomAttribute* FindPixelSpacing(TDicomAttributes& list) {
    if (TDicomAttribute* a = list.Find(0x0028, 0x0030)) return a;
    if (TDicomAttribute* a = list.Find(0x0018, 0x1164)) return a;
    TDicomAttributes* groups = list.FirstItem(0x5200, 0x9229);
    TDicomAttributes* item = groups ? groups->FirstItem(0x0028, 0x9110) : nullptr;
    return item ? item->Find(0x0028, 0x0030) : nullptr;
}

std::unique_ptr<TDicomImageObject> MakeImage(TDicomAttributes& source) {
    return std::make_unique<TDicomImage>(source);
}

// The initialiser registers the maker during static initialisation; the value itself is not used
// for any decision.
const bool MakerRegistered = (RegisterDicomImageMaker(), true);

} // namespace

// Each channel starts with 256 zero entries, but LoadPaletteLUTs may give a table another length,
// so a lookup must go by the actual size.
TDicomImagePalette::TDicomImagePalette() : Red(256), Green(256), Blue(256) {}

bool TDicomImagePalette::Covers(int column, int row) const {
    if (CoversWholeImage()) return true;
    // A region may have been drawn in either direction, so the edges are ordered first; both count
    // as inside. Left 50 and Right 10 cover columns 10 to 50.
    return column >= std::min(Region.Left, Region.Right) && column <= std::max(Region.Left, Region.Right) &&
           row >= std::min(Region.Top, Region.Bottom) && row <= std::max(Region.Top, Region.Bottom);
}

// Returned by reference, so the text can be replaced. It is compared while an image is
// constructed; images that exist already keep their planar configuration.
std::string& LibraryManufacturer() {
    static std::string text = "Vistrel";
    return text;
}

TDecodeMessageEvent& DecodeMessageBox() {
    static TDecodeMessageEvent event;
    return event;
}

void RegisterDicomImageMaker() {
    (void)MakerRegistered;
    DicomObjectFactory().CreateImage = MakeImage;
}

// The counter is shared by all images and atomic, so two threads or two images do not get the same
// number. The first one is 1.
uint64_t TDicomImage::NextChangeCount() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// The list is kept by address and read again later for palettes, spacing and the image plane, so
// it must stay alive as long as the image uses it.
TDicomImage::TDicomImage(TDicomAttributes& attributes) : Attributes(&attributes) {
    TDicomAttributes& a = attributes;
    FloatMode = a.FloatMode != 0;

    // Asking Find first lets an absent attribute keep the member's default.
    if (a.Find(0x0028, 0x0002)) SamplesPerPixel = a.GetInteger(0x0028, 0x0002);
    if (a.Find(0x0028, 0x0004)) PhotometricInterpretation = Trim(a.GetString(0x0028, 0x0004));
    if (!a.Find(0x0028, 0x0010)) throw EDicomImageError("Rows Attribute not found");
    Rows = a.GetInteger(0x0028, 0x0010);
    if (!a.Find(0x0028, 0x0011)) throw EDicomImageError("Columns Attribute not found");
    Columns = a.GetInteger(0x0028, 0x0011);
    if (TDicomAttribute* aspect = a.Find(0x0028, 0x0034)) {
        // The ratio is the first value over the second: 4\3 gives 1.333. A zero divisor leaves the
        // default ratio.
        if (aspect->GetCount() >= 2 && aspect->GetAsFloat(1) != 0)
            AspectRatio = aspect->GetAsFloat(0) / aspect->GetAsFloat(1);
        AspectOnRows = aspect->GetCount() > 2 && aspect->GetAsFloat(2) != 0;
    }
    if (!a.Find(0x0028, 0x0100)) throw EDicomImageError("Bits Allocated Attribute not found");
    BitsAllocated = a.GetInteger(0x0028, 0x0100);
    BitsStored = a.GetInteger(0x0028, 0x0101);
    // the intercept keeps its fraction (-1024.5 stays -1024.5)
    RescaleIntercept = FloatAt(a, 0x0028, 0x1052, 0);
    // A missing or zero slope keeps the default, since multiplying by 0 would flatten every value.
    if (double slope = FloatAt(a, 0x0028, 0x1053, 0); slope != 0) RescaleSlope = slope;

    // The private window comes before the standard one. A 0 counts as not set, for centre and
    // width separately, so the two may come from different groups.
    WindowCenter = a.GetInteger(0x2809, 0x2000);
    if (WindowCenter == 0) WindowCenter = a.GetInteger(0x0028, 0x1050);
    WindowWidth = a.GetInteger(0x2809, 0x2001);
    if (WindowWidth == 0) WindowWidth = a.GetInteger(0x0028, 0x1051);

    PixelPaddingValue = a.GetInteger(0x0028, 0x0120);
    IsUnsigned = a.GetInteger(0x0028, 0x0103) == 0;
    PlanarConfiguration = a.GetInteger(0x0028, 0x0006);
    // The library's own files hold B, G, R colour frames. The value 2, outside the standard's 0
    // and 1, marks them and overrides the attribute read above.
    if (a.Find(0x0008, 0x0070) && Trim(a.GetString(0x0008, 0x0070)) == LibraryManufacturer())
        PlanarConfiguration = 2;
    // a Number of Frames below 1 names no frame count
    if (a.Find(0x0028, 0x0008)) FrameCount = std::max(1, a.GetInteger(0x0028, 0x0008));

    Frames = a.Find(0x7FE0, 0x0010);
    if (!Frames || Frames->ValueKind != vkPixelData || Frames->GetCount() < 1 || !Frames->GetFrame(0))
        throw EDicomImageError("none pixel data");
    // A short item 0 of encapsulated data is a basic offset table: at most one
    // entry a frame named and a frame item after it (a Number of Frames that
    // lies must not make frame 0 look like one). Native pixel data has none,
    // however small its one frame is.
    TDicomImageData* first = Frames->GetFrame(0);
    // With 10 frames in 11 items, a first item of up to 40 bytes is a table. With 1000 frames
    // claimed but 3 items present, the limit is 4 * 2 = 8 bytes.
    const int64_t tableEntries = std::min<int64_t>(FrameCount, Frames->GetCount() - 1);
    OffsetTableShift = !IsNativeSyntax(first->TransferSyntax) && 4 * tableEntries >= first->Size ? 1 : 0;
    BigEndianValues = first->TransferSyntax == 8195;
    // Comes after the shift is known, as the table item is no frame: 10 frames claimed with 6
    // items and a table leave 5.
    FrameCount = std::min(FrameCount, Frames->GetCount() - OffsetTableShift);

    ImageNumber = a.GetInteger(0x0020, 0x0013);
    if (ImageNumber == 0) ImageNumber = a.GetInteger(0x0020, 0x0012);
    ReadPixelSpacing();

    // The orientation attribute holds six cosines, the row direction first and the column
    // direction after it; missing values become 0.
    for (int i = 0; i < 3; ++i) {
        ImagePosition[i] = FloatAt(a, 0x0020, 0x0032, i);
        RowVector[i] = FloatAt(a, 0x0020, 0x0037, i);
        ColumnVector[i] = FloatAt(a, 0x0020, 0x0037, i + 3);
    }
    // Row x column: for the row (1, 0, 0) and the column (0, 1, 0) the normal is (0, 0, 1).
    NormalVector = {RowVector[1] * ColumnVector[2] - RowVector[2] * ColumnVector[1],
                    RowVector[2] * ColumnVector[0] - RowVector[0] * ColumnVector[2],
                    RowVector[0] * ColumnVector[1] - RowVector[1] * ColumnVector[0]};

    // Must exist before the draw objects, which are given its pointer.
    CoordZoom = std::make_unique<TCoodZoom>();
    AnnotationFont.Color = clRed32;
    DrawObjects = std::make_unique<TDicomDrawObjects>(this, CoordZoom.get());
    // The handlers capture this, so the image must stay at its address while the draw objects can
    // call them.
    DrawObjects->OnInitDrawObject = [this](TObject*, TDicomDrawObject* o) { InitDrawObject(*o); };
    DrawObjects->OnNewObject = [this](TObject*, TDicomDrawObject* o) { MeasureText(*o); };
    DrawObjects->OnObjectSized = [this](TObject*, TDicomDrawObject* o) { MeasureText(*o); };
    DrawObjects->OnObjectMoved = [this](TObject*, TDicomDrawObject* o) { StatisticsText(*o); };
    // Runs last because it is handed the image itself and needs the members and draw objects set
    // up above.
    ApplyEmbeddedPresentationState(*this);
}

TDicomImage::~TDicomImage() = default;

int TDicomImage::FrameItemCount() const { return Frames ? Frames->GetCount() : 0; }

TDicomImageData* TDicomImage::FrameItem(int index) const { return Frames ? Frames->GetFrame(index) : nullptr; }

// The index counts frames without the offset table, or only the selected ones when
// SelectedFramesOnly is on. With frames 2 and 5 selected, index 1 gives frame 5; an index outside
// the selection gives the first frame. Without a selection, an index out of range gives null.
TDicomImageData* TDicomImage::GetFrame(int index) {
    const bool original = KeepOriginal && HasOriginalFrames;
    const int count = original ? static_cast<int>(OriginalFrames.size()) : FrameItemCount();
    // Takes an item position that already includes the shift. The kept copies are addressed by the
    // same positions as the element's items.
    auto item = [&](int i) -> TDicomImageData* {
        if (i < 0 || i >= count) return nullptr;
        return original ? OriginalFrames[static_cast<size_t>(i)].get() : FrameItem(i);
    };
    if (SelectedFramesOnly && FrameItemCount() > 1) {
        // the selection marks live on the frames of the element
        int seen = 0;
        for (int i = OffsetTableShift; i < FrameItemCount(); ++i) {
            TDicomImageData* frame = FrameItem(i);
            // The counter advances only at selected frames, because the tests before it cut the
            // expression short.
            if (frame && frame->Selected && seen++ == index) return item(i);
        }
        return item(OffsetTableShift);
    }
    if (index < 0) return nullptr;
    return item(index + OffsetTableShift);
}

// May be 0 when selection is on and no frame is marked, although GetFrame still returns the first
// frame then.
int TDicomImage::GetFrameCount() {
    if (SelectedFramesOnly && FrameItemCount() > 1) {
        int selected = 0;
        for (int i = OffsetTableShift; i < FrameItemCount(); ++i)
            if (TDicomImageData* frame = FrameItem(i); frame && frame->Selected) ++selected;
        return selected;
    }
    return FrameCount;
}

int64_t TDicomImage::FrameBytes(int samples, int bytesPerSample) const {
    // Widened before multiplying: 50000 x 50000 pixels with 3 samples make 7.5 billion bytes,
    // beyond 32 bits.
    return int64_t(Columns) * Rows * samples * bytesPerSample;
}

bool TDicomImage::FrameUsable(TDicomImageData* frame, int samples, int bytesPerSample) {
    if (!frame || Columns <= 0 || Rows <= 0 || samples <= 0 || bytesPerSample <= 0) return false;
    // The data is requested before its size is read. The buffer must agree with the recorded Size
    // and may be longer than the pixels need, as with a padding byte.
    if (!frame->GetData()) return false;
    const int64_t size = static_cast<int64_t>(frame->Data.size());
    return size == frame->Size && size >= FrameBytes(samples, bytesPerSample);
}

// Gives the layout a decoded frame is expected to have. The defaults describe one sample a pixel,
// in the smallest of 1, 2, 4 or 8 bytes that holds BitsAllocated.
void TDicomImage::DecodedLayout(TDicomImageData* frame, int& samples, int& bytesPerSample) const {
    const int64_t pixels = int64_t(Columns) * Rows;
    samples = 1;
    bytesPerSample = BitsAllocated > 32 ? 8 : BitsAllocated > 16 ? 4 : BitsAllocated > 8 ? 2 : 1;
    if (SamplesPerPixel >= 3) {
        samples = 3;
        bytesPerSample = ColourSampleBytes(frame);
    } else if (PhotometricInterpretation == "PALETTE COLOR" && frame && frame->ColourConverted &&
               pixels > 0 && frame->Size == pixels * 3) {
        // a palette image turned into colour pixels by ConvertColourToRGB
        samples = 3;
        bytesPerSample = 1;
    }
}

int TDicomImage::ColourSampleBytes(const TDicomImageData* frame) const {
    const int64_t pixels = int64_t(Columns) * Rows;
    // Colour conversion leaves one byte a sample whatever BitsAllocated says. At 100 x 100 pixels
    // and 16 bits, a converted frame of 30000 bytes gives 1, an unconverted one 2.
    if (BitsAllocated <= 8 || (frame && frame->ColourConverted && pixels > 0 && frame->Size == pixels * 3)) return 1;
    return BitsAllocated <= 16 ? 2 : BitsAllocated <= 32 ? 4 : 8;
}

int TDicomImage::ColourSampleBits(const TDicomImageData* frame) const {
    const int bytes = ColourSampleBytes(frame);
    if (bytes == 1) return 8;
    const int width = std::min(BitsAllocated, 8 * bytes);
    // BitsStored counts only if it fits the sample: 12 stored in 16 allocated gives 12, while 0 or
    // 20 stored gives 16.
    return BitsStored > 0 && BitsStored <= width ? BitsStored : width;
}

TFloatSamples TDicomImage::FloatSamples(TDicomImageData* frame) {
    if (!FloatFrames() || !frame || !frame->Decoded || !FrameUsable(frame, 1, 2)) return nullptr;
    // FrameBytes(1, 1) serves as the pixel count here. The frame must already be decoded, as this
    // method does not start a decode.
    return FloatSamplesOf(*frame, FrameBytes(1, 1), {!IsUnsigned, RescaleSlope, RescaleIntercept});
}

bool TDicomImage::DecodedFrameUsable(TDicomImageData* frame) {
    int samples = 1;
    int bytes = 1;
    DecodedLayout(frame, samples, bytes);
    return FrameUsable(frame, samples, bytes);
}

// The stream holds 256 red, then 256 green, then 256 blue bytes. A null stream removes the
// palettes instead.
void TDicomImage::LoadPalette(TStream* stream) {
    if (!Frames) return;
    MarkImageChanged();
    if (!stream) {
        ClearPalettes();
        return;
    }
    // a whole-image table replaces everything; region tables accumulate
    if (!Palettes.empty() && Palettes.front()->Region.Left == Palettes.front()->Region.Right) ClearPalettes();
    auto palette = std::make_unique<TDicomImagePalette>();
    uint8_t bytes[768] = {};
    stream->SetPosition(0);
    int64_t got = 0;
    // A read may return less than asked, so it is repeated until the table is full or the stream
    // ends; entries not reached stay 0.
    while (got < 768) {
        const int64_t n = stream->Read(bytes + got, 768 - got);
        if (n <= 0) break;
        got += n;
    }
    for (int i = 0; i < 256; ++i) {
        palette->Red[i] = bytes[i];
        palette->Green[i] = bytes[256 + i];
        palette->Blue[i] = bytes[512 + i];
    }
    TRect region;
    // A selected region limits the table to that part of the image; otherwise Region keeps its
    // default.
    if (DrawObjects->GetSelectedRegion(region)) palette->Region = region;
    Palettes.push_back(std::move(palette));
    ++PaletteSerial;
}

// Fills the first palette from the data set's lookup tables, creating it if there is none. The red
// channel decides between plain and segmented tables, and green and blue must then be of the same
// kind.
void TDicomImage::LoadPaletteLUTs() {
    static constexpr uint16_t DataTags[3] = {0x1201, 0x1202, 0x1203};
    static constexpr uint16_t SegmentedTags[3] = {0x1221, 0x1222, 0x1223};
    static constexpr uint16_t DescriptorTags[3] = {0x1101, 0x1102, 0x1103};
    bool segmented = false;
    for (int c = 0; c < 3; ++c) {
        TDicomAttribute* data = nullptr;
        if (c == 0) {
            data = Attributes->Find(0x0028, DataTags[0]);
            if (!data) {
                data = Attributes->Find(0x0028, SegmentedTags[0]);
                segmented = data != nullptr;
            }
        } else {
            data = Attributes->Find(0x0028, segmented ? SegmentedTags[c] : DataTags[c]);
        }
        // A missing channel ends the loading; channels read before it keep their new tables.
        if (!data) return;
        TDicomAttribute* descriptor = Attributes->Find(0x0028, DescriptorTags[c]);
        // a count of 0 means 65536; a US count read as signed wraps back
        int entries = descriptor ? descriptor->GetAsInteger(0) : 0;
        // A count of 65535 read as -1 becomes 65535 again, and 0 becomes 65536.
        if (entries <= 0) entries += 65536;
        const int bits = descriptor ? descriptor->GetAsInteger(2) : 8;

        // Without a stream the size stays 0, so the branches below copy nothing and never read
        // through the null pointer.
        const uint8_t* bytes = nullptr;
        int64_t size = 0;
        if (TOBStream* stream = data->GetStream(0)) {
            bytes = stream->Memory();
            size = stream->Size();
        }
        // 8-bit entries written one to a 16-bit word, as many files do
        const bool entryWords = !segmented && bits <= 8 && size >= 2 * int64_t(entries);
        // the tables are read as little-endian words; big-endian OW words hold 8-bit
        // entries two to a word, the first in the low byte, as well
        std::vector<uint8_t> swapped;
        // Swapped in a copy, which leaves the attribute's own bytes as they are. OB data is a byte
        // sequence without word order; an odd last byte is dropped.
        if (BigEndianValues && bytes && data->TypeCode != vrOB) {
            swapped.assign(bytes, bytes + size - size % 2);
            for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
            bytes = swapped.data();
            size = int64_t(swapped.size());
        }
        if (Palettes.empty()) Palettes.push_back(std::make_unique<TDicomImagePalette>());
        ++PaletteSerial;
        TDicomImagePalette& palette = *Palettes.front();
        std::vector<uint8_t>& table = c == 0 ? palette.Red : c == 1 ? palette.Green : palette.Blue;
        if (segmented) {
            // One zeroed entry for each value of the given bit width, 256 for 8 bits and 65536 for
            // 16. The clamp keeps the shift within that range.
            table.assign(size_t(1) << std::clamp(bits, 1, 16), 0);
            if (bytes) ExpandSegmentedLUT(bytes, size, table.data(), static_cast<int64_t>(table.size()), bits);
        } else if (bits > 8) {
            // 16-bit entries: the high byte of each word, as far as the data goes
            const int64_t n = std::min<int64_t>(entries, size / 2);
            table.resize(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) table[size_t(i)] = bytes[2 * i + 1];
        } else if (entryWords) {
            // the low byte of each word, as DCMTK shows them
            table.resize(static_cast<size_t>(entries));
            for (int64_t i = 0; i < entries; ++i) table[size_t(i)] = bytes[2 * i];
        } else {
            const int64_t n = std::min<int64_t>(entries, size);
            table.assign(bytes, bytes + n);
        }
    }
}

TDicomImagePalette* TDicomImage::PaletteAt(int column, int row) const {
    for (auto it = Palettes.rbegin(); it != Palettes.rend(); ++it)
        if ((*it)->Covers(column, row)) return it->get();
    return nullptr;
}

// Position and orientation count only with exactly 3 and 6 values; otherwise their vectors stay
// zero. A zero normal sends IntersectPlanes into its parallel branch.
void TDicomImage::GetImagePlane(TImagePlane& plane) {
    plane = TImagePlane{};
    auto vector = [this](uint16_t element, int first) {
        return TVector3{FloatAt(*Attributes, 0x0020, element, first), FloatAt(*Attributes, 0x0020, element, first + 1),
                        FloatAt(*Attributes, 0x0020, element, first + 2)};
    };
    if (CountOf(*Attributes, 0x0020, 0x0032) == 3) plane.Origin = vector(0x0032, 0);
    if (CountOf(*Attributes, 0x0020, 0x0037) == 6) {
        plane.RowDirection = vector(0x0037, 0);
        plane.ColumnDirection = vector(0x0037, 3);
        plane.Normal = Vec3Cross(plane.RowDirection, plane.ColumnDirection);
    }
}

void TDicomImage::ReadPixelSpacing() {
    if (TDicomAttribute* spacing = FindPixelSpacing(*Attributes)) {
        // Spacing is kept in centimetres: 0.5 mm becomes 0.05. The first value is the distance
        // between rows, hence Y.
        PixelSpacingY = spacing->GetAsFloat(0) / 10;
        PixelSpacingX = spacing->GetAsFloat(1) / 10;
    }
}

void TDicomImage::SetViewMapping(const TRect& screen, const TRect& source, double pixelSpacing, double zoom) {
    CoordZoom->SetMapping(screen, source, pixelSpacing, zoom, Columns, Rows, FlipHorizontal, FlipVertical, Rotation);
}

// The new spacing is stored even without a measuring handler. With one, the objects are marked
// modified and their labels rewritten, except those of calibration objects.
void TDicomImage::ApplyPixelSpacing(double spacing) {
    CoordZoom->PixelSpacing = spacing;
    if (!OnMeasureText) return;
    // the labels are written again
    if (DrawObjects->GetCount() > 0) DrawObjects->SetModified(true);
    for (int i = 0; i < DrawObjects->GetCount(); ++i)
        if (TDicomDrawObject* object = DrawObjects->GetItem(i); object->Kind != dkCalibration)
            OnMeasureText(*this, *object);
}

void TDicomImage::InitDrawObject(TDicomDrawObject& object) {
    object.SetUnitMM(MeasureUnitMM);
    object.Color = AnnotationColor;
    object.SetFont(AnnotationFont);
    // Fired after the image's defaults are set, so that a handler can override them.
    Fire(OnInitDrawObject, *this, object);
}

void TDicomImage::SetWindowCenter(int value) {
    // An unchanged value leaves the image unmarked; SetWindowWidth and SetInvert work the same
    // way.
    if (value == WindowCenter) return;
    WindowCenter = value;
    MarkImageChanged();
}

void TDicomImage::SetWindowWidth(int value) {
    if (value == WindowWidth) return;
    WindowWidth = value;
    MarkImageChanged();
}

void TDicomImage::SetInvert(bool value) {
    if (value == Invert) return;
    Invert = value;
    MarkImageChanged();
}

// Turning this on copies the items as they are at that moment, so it must come before any change
// that is to be undone. The offset table item is copied too, which keeps positions equal to the
// element's.
void TDicomImage::SetKeepOriginal(bool value) {
    if (value == KeepOriginal) return;
    KeepOriginal = value;
    if (value) {
        if (HasOriginalFrames) return;
        for (int i = 0; i < FrameItemCount(); ++i)
            if (TDicomImageData* frame = FrameItem(i)) OriginalFrames.push_back(TDicomImageData::CreateCopy(*frame));
        HasOriginalFrames = true;
    } else {
        OriginalFrames.clear();
        // Clearing alone would keep the vector's capacity; this asks for that memory back as well.
        OriginalFrames.shrink_to_fit();
        HasOriginalFrames = false;
    }
}

// Does nothing during cine playback. Only frames with a source stream are unloaded, as the others
// have no stream to be read from again.
void TDicomImage::UnloadFrames() {
    if (CinePlaying) return;
    for (int i = 0; i < FrameItemCount(); ++i)
        if (TDicomImageData* frame = FrameItem(i); frame && frame->SourceStream) frame->Unload();
    CurrentFrame = 0;
}

} // namespace vistrel
