// The attribute list: tag order, duplicates, lookups, typed access, copies,
// selection marks and the lazily made image object.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomObjectFactory.h"

using namespace vistrel;

namespace {

// Packs group and element into one number per element, in list position order. Duplicates stay in
// the result, so comparing it with a literal vector checks order and count at once.
std::vector<uint32_t> Order(const TDicomAttributes& list) {
    std::vector<uint32_t> tags;
    for (int i = 0; i < list.GetCount(); ++i) tags.push_back(list.GetItem(i)->Tag());
    return tags;
}

// The element is made without an owner. The list's Add takes the unique_ptr over and makes itself
// the owner.
std::unique_ptr<TDicomAttribute> Text(uint16_t g, uint16_t e, const std::string& text) {
    auto a = TDicomAttribute::CreateTag(nullptr, g, e);
    a->AddString(text);
    return a;
}

// A stand-in image object: the list asks it only for frames and window.
class FakeImage : public TDicomImageObject {
public:
    FakeImage(int frames, int center, int width) : frames_(frames), center_(center), width_(width) {}
    int GetFrameCount() override { return frames_; }
    int GetWindowCenter() override { return center_; }
    int GetWindowWidth() override { return width_; }

private:
    int frames_, center_, width_;
};

// Registers an image maker for one test and counts its calls.
class DicomAttributesImage : public ::testing::Test {
protected:
    // The copy has to be taken before CreateImage is replaced, since TearDown puts it back. The
    // new maker captures this fixture, so it must not stay registered once the fixture is gone.
    void SetUp() override {
        saved = DicomObjectFactory();
        DicomObjectFactory().CreateImage = [this](TDicomAttributes& source) {
            ++made;
            // A missing or zero (0028,0008) reads as 0 and counts as one frame. The window is
            // fixed at 40/400, which the window tests below rely on.
            return std::make_unique<FakeImage>(source.GetInteger(0x0028, 0x0008) ? source.GetInteger(0x0028, 0x0008) : 1,
                                               40, 400);
        };
    }
    // the makers registered at start come back for the tests after this one
    void TearDown() override { DicomObjectFactory() = saved; }
    TDicomObjectFactory saved;
    int made = 0;
};

// A distinct type lets the copy test see by dynamic_cast whether new lists come from NewInstance
// or are plain TDicomAttributes.
class DerivedList : public TDicomAttributes {
public:
    std::unique_ptr<TDicomAttributes> NewInstance() const override { return std::make_unique<DerivedList>(); }
};

} // namespace

// Tags from 0x80000000 up are the point here: compared as signed 32-bit numbers, 0x80000010 and
// 0xFFFAFFFA would be negative and come first instead of last.
TEST(DicomAttributesOrder, ElementsAreKeptInUnsignedTagOrder) {
    // oracle: the unsigned order of group << 16 | element
    const std::vector<uint32_t> expected = {0x00080005, 0x00080016, 0x00280010, 0x7FE00010,
                                            0x80000010, 0xFFFAFFFA};
    TDicomAttributes made;
    // The high half of t is the group and the cast keeps the low half as the element: 0x7FE00010
    // becomes (7FE0,0010).
    for (uint32_t t : {0x00280010u, 0x00080016u, 0x7FE00010u, 0xFFFAFFFAu, 0x80000010u, 0x00080005u})
        made.FindOrAdd(static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t));
    EXPECT_EQ(Order(made), expected);
    EXPECT_FALSE(made.IsUnsorted());

    TDicomAttributes appended;
    for (uint32_t t : {0x00280010u, 0x00080016u, 0x7FE00010u, 0xFFFAFFFAu, 0x80000010u, 0x00080005u})
        appended.Add(TDicomAttribute::CreateTag(nullptr, static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t)));
    // Add only appends and leaves the list marked unsorted, while FindOrAdd above put each element
    // in its place at once.
    EXPECT_TRUE(appended.IsUnsorted());
    EXPECT_NE(appended.Find(0x0008, 0x0005), nullptr);  // a lookup sorts first
    EXPECT_EQ(Order(appended), expected);
    EXPECT_EQ(appended.GetItem(0)->Owner, &appended);
    // Six elements occupy positions 0 to 5, so both 6 and -1 are out of range and give null rather
    // than raising.
    EXPECT_EQ(appended.GetItem(6), nullptr);
    EXPECT_EQ(appended.GetItem(-1), nullptr);
}

TEST(DicomAttributesOrder, RandomBuildsStaySortedWithoutResorting) {
    std::vector<uint32_t> tags;
    // Gives 5000 distinct tags spread over groups 0010, 1010 and 2010. The largest offset, 4999 *
    // 7 = 34993, fits in 16 bits, so it never carries into the group. For i = 4 the tag is
    // 0x1010001C.
    for (uint32_t i = 0; i < 5000; ++i) tags.push_back(0x00100000u + i * 7 + (i % 3) * 0x10000000u);
    // The fixed seed repeats the same insertion order on each run with the same library, so a
    // failure can be reproduced.
    std::mt19937 rng(7);
    std::shuffle(tags.begin(), tags.end(), rng);
    TDicomAttributes list;
    for (uint32_t t : tags) {
        TDicomAttribute* a = list.FindOrAdd(static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t));
        // Checked after each insertion, not just at the end, so that an append followed by a later
        // sort would fail here.
        EXPECT_FALSE(list.IsUnsorted());
        EXPECT_EQ(list.FindOrAdd(a->Group, a->Element), a);  // found, not added twice
    }
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(Order(list), tags);
}

TEST(DicomAttributesOrder, DuplicatesAreKeptAndTheFirstReadIsFound) {
    TDicomAttributes list;
    list.Add(Text(0x0010, 0x0010, "first"));
    list.Add(Text(0x0008, 0x0016, "1.2"));
    list.Add(Text(0x0010, 0x0010, "second"));
    list.Add(Text(0x0008, 0x0005, "ISO_IR 100"));
    // This lookup sorts the list, and the sort must keep equal tags in the order they were added.
    // The result is 0008,0005, then 0008,0016, then "first", then "second".
    EXPECT_EQ(list.GetString(0x0010, 0x0010), "first");
    EXPECT_EQ(list.GetCount(), 4);
    int index = 0;
    ASSERT_TRUE(list.IndexOfTag(0x0010, 0x0010, index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list.GetItem(3)->GetAsString(0), "second");
    EXPECT_EQ(list.FindOrAdd(0x0010, 0x0010)->GetAsString(0), "first");
    // Delete removes one element, the first with the tag, so the next duplicate becomes the one
    // that lookups find.
    list.Delete(0x0010, 0x0010);
    EXPECT_EQ(list.GetString(0x0010, 0x0010), "second");
    list.Delete(0x0010, 0x0010);
    EXPECT_EQ(list.Find(0x0010, 0x0010), nullptr);
    EXPECT_FALSE(list.IndexOfTag(0x0010, 0x0010, index));
    // A failed search overwrites the caller's index with -1; the 2 from the earlier hit does not
    // survive.
    EXPECT_EQ(index, -1);
    list.Delete(0x0010, 0x0010);  // absent: nothing happens
    EXPECT_EQ(list.GetCount(), 2);

    // an element made by FindOrAdd precedes one with its tag appended later
    TDicomAttributes mixed;
    // The second FindOrAdd goes in front of this element, and Add then puts its duplicate at the
    // end. After sorting, "made" is at position 1 and "appended" at position 2.
    mixed.FindOrAdd(0x0010, 0x0020)->SetAsString(0, "made");
    mixed.FindOrAdd(0x0008, 0x0060)->SetAsString(0, "CT");
    mixed.Add(Text(0x0010, 0x0020, "appended"));
    EXPECT_EQ(mixed.GetCount(), 3);
    EXPECT_EQ(mixed.GetString(0x0010, 0x0020), "made");
    EXPECT_EQ(Order(mixed), (std::vector<uint32_t>{0x00080060, 0x00100020, 0x00100020}));
    EXPECT_EQ(mixed.GetItem(2)->GetAsString(0), "appended");
}

TEST(DicomAttributesAccess, TypedAccessByTag) {
    TDicomAttributes list;
    // Reading an absent tag gives 0 or an empty string and does not raise.
    EXPECT_EQ(list.GetInteger(0x0028, 0x0010), 0);
    EXPECT_EQ(list.GetString(0x0010, 0x0010), "");
    list.SetString(0x0010, 0x0010, "X");
    TDicomAttribute* pn = list.Find(0x0010, 0x0010);
    ASSERT_NE(pn, nullptr);
    // SetString was given no type, so the new element takes its type from the tag: (0010,0010)
    // becomes PN.
    EXPECT_EQ(pn->TypeCode, vrPN);
    EXPECT_EQ(pn->Owner, &list);
    list.SetInteger(0x0028, 0x0010, 512);
    EXPECT_EQ(list.GetInteger(0x0028, 0x0010), 512);
    EXPECT_EQ(list.GetString(0x0028, 0x0010), "512");

    // Image Type with a padded third value: joined by "\", the pad removed
    auto type = TDicomAttribute::CreateTag(nullptr, 0x0008, 0x0008);
    type->AddTextValues("ORIGINAL\\PRIMARY\\LOCALIZER ");
    list.Add(std::move(type));
    EXPECT_EQ(list.GetString(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\LOCALIZER");
    // an element with no values
    list.FindOrAdd(0x0008, 0x0020);
    EXPECT_EQ(list.GetString(0x0008, 0x0020), "");

    // setters pass the element's refusals on
    list.FindOrAdd(0x0008, 0x1140);
    // (0008,1140) holds items, as the copy test below shows, so it cannot take a number. The list
    // lets the element's exception through to the caller.
    EXPECT_THROW(list.SetInteger(0x0008, 0x1140, 1), EDicomAttributeError);
}

TEST(DicomAttributesAccess, TypedAccessByAttributeNumber) {
    TDicomAttributes list;
    // Attribute numbers are another key to the same elements: 63 stands for (0008,0018) and 430
    // for (0020,0013). What is set by number can be read by tag and the other way round.
    list.SetStringByIndex(63, "1.2.3.4");
    EXPECT_EQ(list.GetString(0x0008, 0x0018), "1.2.3.4");
    EXPECT_EQ(list.GetStringByIndex(63), "1.2.3.4");
    list.SetIntegerByIndex(430, 7);
    EXPECT_EQ(list.GetInteger(0x0020, 0x0013), 7);
    EXPECT_EQ(list.GetIntegerByIndex(430), 7);
    EXPECT_EQ(list.FindByIndex(430), list.Find(0x0020, 0x0013));
    EXPECT_EQ(list.FindByIndex(62), nullptr);
    int index = 5;
    EXPECT_TRUE(list.IndexOfDictIndex(63, index));
    EXPECT_FALSE(list.IndexOfDictIndex(1189, index));
    // numbers the dictionary does not hold read nothing and set nothing
    EXPECT_EQ(list.GetStringByIndex(1189), "");
    EXPECT_EQ(list.GetIntegerByIndex(-1), 0);
    EXPECT_THROW(list.SetStringByIndex(1189, "x"), EDicomAttributeError);
    EXPECT_THROW(list.SetIntegerByIndex(5000, 1), EDicomAttributeError);
    // Only the two successful setters left elements behind. Reads and refused writes must not add
    // any.
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(DicomAttributesCopy, AssignAppendsDeepCopiesWithoutFrames) {
    DerivedList source;
    source.SetString(0x0010, 0x0010, "DOE^JOHN");
    // The value has more decimals than DicomFloatToStr writes, which would give -77.204063.
    // Getting the full text back from the copy shows that the text itself was copied and not
    // formatted again.
    auto ds = TDicomAttribute::CreateTag(nullptr, 0x0020, 0x1041);
    ds->AddTextValues("-77.2040634155");
    source.Add(std::move(ds));
    auto item = std::make_unique<DerivedList>();
    item->SetString(0x0008, 0x1155, "1.2.3");
    source.FindOrAdd(0x0008, 0x1140)->AddValue(std::move(item));
    source.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8193, std::vector<uint8_t>(8, 7)));

    TDicomAttributes target;
    target.SetString(0x0008, 0x0060, "CT");
    target.Assign(source);
    // One element of its own plus four from the source: Assign does not clear the target first.
    EXPECT_EQ(target.GetCount(), 5);
    EXPECT_EQ(target.GetString(0x0008, 0x0060), "CT");
    EXPECT_EQ(target.GetString(0x0010, 0x0010), "DOE^JOHN");
    EXPECT_EQ(target.Find(0x0020, 0x1041)->GetDicomText(), "-77.2040634155");
    TDicomAttributes* copiedItem = target.Find(0x0008, 0x1140)->GetItem(0);
    ASSERT_NE(copiedItem, nullptr);
    EXPECT_NE(dynamic_cast<DerivedList*>(copiedItem), nullptr);  // made through the virtual creation
    EXPECT_EQ(copiedItem->GetString(0x0008, 0x1155), "1.2.3");
    // The pixel data element is copied with its kind but without its frame, so it is present and
    // empty. Clone, below, copies the frames too.
    EXPECT_EQ(target.Find(0x7FE0, 0x0010)->ValueKind, vkPixelData);
    EXPECT_EQ(target.Find(0x7FE0, 0x0010)->GetCount(), 0);

    auto clone = source.Clone();
    EXPECT_NE(dynamic_cast<DerivedList*>(clone.get()), nullptr);
    ASSERT_EQ(clone->Find(0x7FE0, 0x0010)->GetCount(), 1);
    TDicomImageData* frame = clone->Find(0x7FE0, 0x0010)->GetFrame(0);
    // A different address with equal bytes means the clone owns its own frame. Clearing the source
    // later must therefore leave the clone readable.
    EXPECT_NE(frame, source.Find(0x7FE0, 0x0010)->GetFrame(0));
    EXPECT_EQ(frame->Data, std::vector<uint8_t>(8, 7));
    // A sequence has no text of its own, so GetString answers with this fixed wording.
    EXPECT_EQ(clone->GetString(0x0008, 0x1140), "Sequence Data");
    source.Clear();
    EXPECT_EQ(source.GetCount(), 0);
    EXPECT_EQ(clone->GetString(0x0010, 0x0010), "DOE^JOHN");
}

// The marks exist twice: as elements of group 2809 and as ImageIsSelected members.
// ReadSelectionFlags brings the members in line with the elements, and the setters change the
// members alone.
TEST(DicomAttributesMarks, SelectionFlagsOfGroup2809) {
    TDicomAttributes list;
    EXPECT_FALSE(list.ReadSelectionFlags());
    list.SetInteger(0x2809, 0x001D, 1);
    list.SetInteger(0x2809, 0x001F, 3);
    EXPECT_TRUE(list.ReadSelectionFlags());  // the last of the four
    EXPECT_FALSE(list.ImageIsSelected0);
    EXPECT_TRUE(list.ImageIsSelected1);
    EXPECT_FALSE(list.ImageIsSelected2);
    // The stored value is 3, so a mark is on for numbers other than 1 too.
    EXPECT_TRUE(list.ImageIsSelected3);
    EXPECT_EQ(list.Find(0x2809, 0x001D)->TypeCode, vrIS);

    TDicomAttributes other;
    other.SetInteger(0x2809, 0x001B, 1);
    other.CopySelectionFlags(list);
    // The source has no (2809,001B), and the copy writes 0 over the 1 set here instead of leaving
    // it.
    EXPECT_EQ(other.GetInteger(0x2809, 0x001B), 0);
    // The number is copied as it stands, 3, not reduced to 1.
    EXPECT_EQ(other.GetInteger(0x2809, 0x001F), 3);
    EXPECT_TRUE(other.ImageIsSelected1);
    EXPECT_FALSE(other.GetImageIsSelected0());

    std::vector<int> flags;
    TObject* sender = nullptr;
    list.SetImageIsSelected0(true);  // no hook: nothing called
    list.OnFlagChange = [&](TObject* s, int flag) {
        sender = s;
        flags.push_back(flag);
    };
    list.SetImageIsSelected0(false);
    list.SetImageIsSelected1(false);
    list.SetImageIsSelected3(true);
    // The hook receives the mark's position plus one, so setters 0, 1 and 3 report 1, 2 and 4.
    // Mark 3 was already on, which shows that the hook is called even when the value stays the
    // same.
    EXPECT_EQ(flags, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(sender, &list);
    EXPECT_FALSE(list.GetImageIsSelected0());
    EXPECT_EQ(list.GetInteger(0x2809, 0x001D), 1);  // marks are set in memory only
}

TEST_F(DicomAttributesImage, ImageIsMadeOnceAndOnlyWithPixelData) {
    TDicomAttributes list;
    EXPECT_EQ(list.GetImageObject(), nullptr);
    EXPECT_FALSE(list.HasSelectedImage());
    EXPECT_EQ(made, 0);
    // The element has no frames; its presence alone is enough for the list to ask for an image.
    list.FindOrAdd(0x7FE0, 0x0010);
    TDicomImageObject* image = list.GetImageObject();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(list.GetImageObject(), image);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(list.WaveForm<TDicomWaveFormObject>(), nullptr);  // no waveform maker, no (5400,0100)
}

TEST_F(DicomAttributesImage, AnImageThatCannotBeMadeIsNoImage) {
    // Replaces the maker from SetUp; TearDown still restores the saved one. The return type must
    // be written out because a body that only throws would be deduced as void.
    DicomObjectFactory().CreateImage = [this](TDicomAttributes&) -> std::unique_ptr<TDicomImageObject> {
        ++made;
        throw Exception("Rows Attribute not found");
    };
    TDicomAttributes list;
    list.FindOrAdd(0x7FE0, 0x0010);
    // With a working maker, this key mark and the matching 40/400 window would make both checks
    // below true. Their false results can therefore come only from the failed image.
    list.ImageIsSelected1 = true;
    list.SetString(0x0028, 0x1050, "40");
    list.SetString(0x0028, 0x1051, "400");
    // GetImageObject passes the maker's exception on, while the three calls after it catch the
    // failure and answer null or false.
    EXPECT_THROW(list.GetImageObject(), Exception);
    EXPECT_EQ(list.FindImageObject(), nullptr);
    EXPECT_FALSE(list.HasSelectedImage());
    EXPECT_FALSE(list.WindowMatchesImage());
    EXPECT_EQ(made, 4);  // tried again at every request
}

TEST_F(DicomAttributesImage, KeyImagesAndWindowCheck) {
    // An image counts as selected when it has the key mark or more than one frame. Only the single
    // unmarked frame is left out.
    struct Case { int frames; bool keyMark; bool selected; } cases[] = {
        {1, false, false}, {1, true, true}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        TDicomAttributes list;
        list.SetInteger(0x0028, 0x0008, c.frames);
        list.FindOrAdd(0x7FE0, 0x0010);
        list.ImageIsSelected1 = c.keyMark;
        EXPECT_EQ(list.HasSelectedImage(), c.selected) << c.frames << c.keyMark;
    }
    TDicomAttributes list;
    list.FindOrAdd(0x7FE0, 0x0010);
    EXPECT_TRUE(list.WindowMatchesImage());  // no window in the data set
    list.SetString(0x0028, 0x1050, "40");
    EXPECT_TRUE(list.WindowMatchesImage());  // width missing
    list.SetString(0x0028, 0x1051, "400");
    // The image was made at the first check, yet its answer follows the elements as they are now:
    // width 400 matches the fake image and 350 does not.
    EXPECT_TRUE(list.WindowMatchesImage());
    list.SetString(0x0028, 0x1051, "350");
    EXPECT_FALSE(list.WindowMatchesImage());
}
