/*
 * Copies settings from a presentation state data set onto an image, in a fixed order: pixel
 * spacing, window, zoom and pan, then graphic annotations. Both public entry points lead to Apply;
 * they differ in where the state comes from and in how its displayed area corner turns into a pan.
 * The image keeps a plain pointer to the data set, so the data set must live as long as the image
 * may use it. A state that names another image goes on only if the user agrees through the shared
 * hook.
 */
#include "dicom/dataset/DCM_PresentationState.h"

#include <thread>

#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id StartThread = std::this_thread::get_id();

const char* const NotForThisImage = "The PresentationSate is not for this image.Apply it anyway?";

// Without a hook, or off the starting thread, the answer is No at once, so a worker thread that
// builds an image never waits for a dialog.
bool AskUser(const std::string& text) {
    const TPresentationStateHooks& hooks = PresentationStateHooks();
    if (!hooks.Ask || std::this_thread::get_id() != StartThread) return false;
    return hooks.Ask(text);
}

TDicomAttributes* FirstItem(TDicomAttributes* list, uint16_t group, uint16_t element) {
    return list ? list->FirstItem(group, element) : nullptr;
}

// Strings count as numeric because DICOM decimal strings hold numbers as text; other kinds are
// left unscaled.
bool IsNumeric(const TDicomAttribute& a) {
    return a.ValueKind == vkString || a.ValueKind == vkInteger || a.ValueKind == vkSmallInt ||
           a.ValueKind == vkSingle || a.ValueKind == vkDouble;
}

// Points of DISPLAY units are fractions of the displayed area: x times Columns, y
// times Rows.
void ScaleDisplayPoints(TDicomAttributes& item, uint16_t units, std::initializer_list<uint16_t> points,
                        const TDicomImage& image) {
    // Values in any other unit stay as they are.
    if (UpperCase(Trim(item.GetString(0x0070, units))) != "DISPLAY") return;
    for (uint16_t element : points) {
        TDicomAttribute* a = item.Find(0x0070, element);
        if (!a || !IsNumeric(*a)) continue;
        // Values alternate x, y, so even indexes scale by Columns and odd ones by Rows: on a 512 x
        // 256 image, 0.5\0.25 becomes 256\64.
        for (int i = 0; i < a->GetCount(); ++i)
            a->SetAsFloat(i, a->GetAsFloat(i) * (i % 2 == 0 ? image.Columns : image.Rows));
    }
}

// A read-only test made first, so that the state is cloned only when some points need scaling.
bool HasDisplayUnits(TDicomAttributes& annotations) {
    TDicomAttribute* sequence = annotations.Find(0x0070, 0x0001);
    if (!sequence || sequence->ValueKind != vkSequence) return false;
    for (int i = 0; i < sequence->GetCount(); ++i) {
        TDicomAttributes* item = sequence->GetItem(i);
        TDicomAttributes* text = FirstItem(item, 0x0070, 0x0008);
        TDicomAttributes* graphic = FirstItem(item, 0x0070, 0x0009);
        for (auto [list, units] : {std::pair{text, uint16_t(0x0003)}, std::pair{text, uint16_t(0x0004)},
                                   std::pair{graphic, uint16_t(0x0005)}})
            if (list && UpperCase(Trim(list->GetString(0x0070, units))) == "DISPLAY") return true;
    }
    return false;
}

// The graphic annotations with DISPLAY-unit points turned into image pixels (a copy
// of the data set's list when any are so given).
void LoadAnnotations(TDicomImage& image, TDicomAttributes& state) {
    TDicomDrawObjects* objects = image.DrawObjects.get();
    if (!HasDisplayUnits(state)) {
        objects->LoadGraphicAnnotations(state);
        return;
    }
    // Scaling writes into the values, so it works on a clone. In the caller's data set, a second
    // application would scale the same points again.
    std::unique_ptr<TDicomAttributes> copy = state.Clone();
    // This cannot be null here: HasDisplayUnits has already found the attribute and checked that
    // it is a sequence.
    TDicomAttribute* sequence = copy->Find(0x0070, 0x0001);
    for (int i = 0; i < sequence->GetCount(); ++i) {
        TDicomAttributes* item = sequence->GetItem(i);
        if (TDicomAttributes* text = FirstItem(item, 0x0070, 0x0008)) {
            // Each unit attribute governs its own points: 0003 the two bounding box corners, 0004
            // the anchor point. One may be DISPLAY while the other is not.
            ScaleDisplayPoints(*text, 0x0003, {0x0010, 0x0011}, image);
            ScaleDisplayPoints(*text, 0x0004, {0x0014}, image);
        }
        if (TDicomAttributes* graphic = FirstItem(item, 0x0070, 0x0009))
            ScaleDisplayPoints(*graphic, 0x0005, {0x0022, 0x0014}, image);
    }
    objects->LoadGraphicAnnotations(*copy);
}

void Apply(TDicomImage& image, TDicomDataset& dataset, bool embedded) {
    if (!image.Attributes) throw EPresentationStateError("No Image display now");
    image.PresentationState = &dataset;
    TDicomAttributes* state = dataset.Attributes.get();
    if (!state || Trim(state->GetString(0x0008, 0x0060)) != "PR")
        throw EPresentationStateError("The dataset assigned PresentationSate is not Presentation Sate data");
    TDicomAttributes& own = *image.Attributes;

    // An empty Pixel Spacing is not added when the state has none to give: it would
    // hide Imager Pixel Spacing from later reads.
    if (TDicomAttribute* spacing = state->Find(0x0028, 0x0030)) {
        // Both numbers are read before the target is cleared, so the order holds even if source
        // and target were the same attribute.
        const double rowSpacing = spacing->GetAsFloat(0), columnSpacing = spacing->GetAsFloat(1);
        TDicomAttribute* target = own.FindOrAdd(0x0028, 0x0030);
        target->ClearValues();
        target->SetAsFloat(0, rowSpacing);
        target->SetAsFloat(1, columnSpacing);
        // DICOM gives millimetres with the row spacing first, while the image keeps centimetres:
        // 0.5\0.25 becomes Y 0.05 and X 0.025.
        image.PixelSpacingY = rowSpacing / 10;
        image.PixelSpacingX = columnSpacing / 10;
        image.ApplyPixelSpacing(image.PixelSpacingX);
    }

    if (TDicomAttributes* voi = FirstItem(state, 0x0028, 0x3110)) {
        // A VOI item without references applies to every image of the state.
        if (TDicomAttributes* reference = FirstItem(voi, 0x0008, 0x1140)) {
            const std::string referenced = Trim(reference->GetString(0x0008, 0x1155));
            // A refusal ends the whole application, not just the window: zoom, pan and annotations
            // are skipped too, while the spacing set above stays.
            if (referenced != Trim(own.GetString(0x0008, 0x0018)) && !AskUser(NotForThisImage)) return;
        }
        image.SetWindowCenter(voi->GetInteger(0x0028, 0x1050));
        image.SetWindowWidth(voi->GetInteger(0x0028, 0x1051));
    }

    if (TDicomAttributes* area = FirstItem(state, 0x0070, 0x005A)) {
        // A missing or zero ratio leaves the current zoom alone.
        if (TDicomAttribute* ratio = area->Find(0x0070, 0x0103); ratio && ratio->GetAsFloat(0) != 0)
            SetZoom(image, ratio->GetAsFloat(0));
        if (TDicomAttribute* corner = area->Find(0x0070, 0x0052); corner && corner->GetCount() >= 2) {
            // An embedded state gives the pan itself, vertical value first, and is used unchanged.
            // Otherwise the corner is a pixel position that has to move to the origin, so 101\51
            // gives a pan of -100 and -50.
            if (embedded) {
                SetPanY(image, corner->GetAsFloat(0));
                SetPanX(image, corner->GetAsFloat(1));
            } else {
                // column\row, counted from 1
                SetPanX(image, -(corner->GetAsFloat(0) - 1));
                SetPanY(image, -(corner->GetAsFloat(1) - 1));
            }
        }
    }

    LoadAnnotations(image, *state);
}

} // namespace

TPresentationStateHooks& PresentationStateHooks() {
    static TPresentationStateHooks hooks;
    return hooks;
}

// Attributes is an owning pointer in the base class, here lent a list that belongs to someone
// else.
TDicomDatasetView::TDicomDatasetView(TDicomAttributes& attributes) { Attributes.reset(&attributes); }

// Letting go of the pointer here, before the base class destroys its members, keeps the borrowed
// list from being deleted.
TDicomDatasetView::~TDicomDatasetView() { (void)Attributes.release(); }

void ApplyPresentationState(TDicomImage& image, TDicomDataset& dataset) { Apply(image, dataset, false); }

void ApplyEmbeddedPresentationState(TDicomImage& image) {
    // An image without attributes yields no item and returns quietly, so the "No Image display
    // now" error cannot arise on this path.
    TDicomAttributes* item = FirstItem(image.Attributes, 0x2813, 0x2000);
    if (!item) return;
    // The image owns the view because Apply stores its address in PresentationState; a local view
    // would leave that pointer dangling.
    image.EmbeddedPresentationState = std::make_unique<TDicomDatasetView>(*item);
    Apply(image, *image.EmbeddedPresentationState, true);
}

} // namespace vistrel
