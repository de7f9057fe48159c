"""Presentation-state fixtures, written into OUTDIR (argument 1).

image.dcm is pydicom's CT_small with the window 100/1000. ps.dcm is the presentation
state DCMTK's dcmpsmk makes for the same image with the window 40/400, checked by
dcmpschk; the other ps_*.dcm are pydicom edits of it. embedded*.dcm carry a state in
item 0 of the private sequence (2813,2000)."""
import copy
import os
import subprocess
import sys

import pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence

FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
out_dir = sys.argv[1]


def path(name):
    return os.path.join(out_dir, name)


ct = pydicom.dcmread(os.path.join(FILES, "CT_small.dcm"))
image = copy.deepcopy(ct)
image.WindowCenter, image.WindowWidth = "100", "1000"
image.save_as(path("image.dcm"), write_like_original=False)
source = copy.deepcopy(ct)
source.WindowCenter, source.WindowWidth = "40", "400"
source.save_as(path("source.dcm"), write_like_original=False)
subprocess.run(["dcmpsmk", "-q", "+Vw", path("source.dcm"), path("ps.dcm")], check=True)
check = subprocess.run(["dcmpschk", path("ps.dcm")], capture_output=True, text=True)
if "Test passed" not in check.stdout + check.stderr:
    sys.exit("dcmpschk: " + check.stdout + check.stderr)
ps = pydicom.dcmread(path("ps.dcm"))


def edit(name, change):
    d = copy.deepcopy(ps)
    change(d)
    d.save_as(path(name), write_like_original=False)


def magnify(ratio, corner):
    def change(d):
        area = d.DisplayedAreaSelectionSequence[0]
        area.PresentationSizeMode = "MAGNIFY"
        area.PresentationPixelMagnificationRatio = ratio
        area.DisplayedAreaTopLeftHandCorner = corner
    return change


edit("ps_zoom.dcm", magnify(2.5, [11, 21]))
edit("ps_zoom0.dcm", magnify(0.0, [1, 1]))
edit("ps_zoom200.dcm", magnify(200.0, [1, 1]))


def other_uid(d):
    d.SoftcopyVOILUTSequence[0].ReferencedImageSequence[0].ReferencedSOPInstanceUID = "1.2.3.4.5"
    magnify(2.5, [11, 21])(d)
    graphics(d)


def graphic(kind, units, data, text=""):
    g = Dataset()
    g.GraphicAnnotationUnits = units
    g.GraphicDimensions = 2
    g.NumberOfGraphicPoints = len(data) // 2
    g.GraphicData = data
    g.GraphicType = kind
    g.GraphicFilled = "N"
    if text:
        g.add_new(0x00700006, "ST", text)
    return g


def text_object(units, tlhc, brhc, text):
    t = Dataset()
    t.BoundingBoxAnnotationUnits = units
    t.UnformattedTextValue = text
    t.BoundingBoxTopLeftHandCorner = tlhc
    t.BoundingBoxBottomRightHandCorner = brhc
    t.BoundingBoxTextHorizontalJustification = "LEFT"
    return t


def graphics(d):
    items = []
    for content in (
            ("text", text_object("PIXEL", [10.0, 12.0], [60.0, 30.0], "Lesion")),
            ("graphic", graphic("POLYLINE", "PIXEL", [5.0, 6.0, 40.0, 6.0, 40.0, 50.0])),
            ("graphic", graphic("POLYLINE", "DISPLAY", [0.25, 0.5, 0.75, 0.125])),
            ("text", text_object("DISPLAY", [0.5, 0.25], [0.75, 0.5], "Scaled"))):
        item = Dataset()
        item.GraphicLayer = "LAYER1"
        if content[0] == "text":
            item.TextObjectSequence = Sequence([content[1]])
        else:
            item.GraphicObjectSequence = Sequence([content[1]])
        items.append(item)
    d.GraphicAnnotationSequence = Sequence(items)
    layer = Dataset()
    layer.GraphicLayer = "LAYER1"
    layer.GraphicLayerOrder = 1
    d.GraphicLayerSequence = Sequence([layer])


edit("ps_other.dcm", other_uid)
edit("ps_graphics.dcm", graphics)


def not_pr(d):
    d.Modality = "CT"


edit("ps_ct.dcm", not_pr)


def spacing(d):
    d.PixelSpacing = ["0.5", "0.25"]


edit("ps_spacing.dcm", spacing)


def no_sequences(d):
    for keyword in ("SoftcopyVOILUTSequence", "DisplayedAreaSelectionSequence"):
        delattr(d, keyword)


edit("ps_bare.dcm", no_sequences)


def garbage(d):
    d.SoftcopyVOILUTSequence[0].WindowCenter = "40"
    d.SoftcopyVOILUTSequence[0].ReferencedImageSequence = Sequence([])
    area = d.DisplayedAreaSelectionSequence[0]
    area.DisplayedAreaTopLeftHandCorner = [5]
    d.GraphicAnnotationSequence = Sequence([Dataset(), Dataset()])


edit("ps_garbage.dcm", garbage)
with open(path("ps_garbage.dcm"), "rb") as f:
    data = f.read()
with open(path("ps_garbage.dcm"), "wb") as f:  # a window centre no DS parser takes
    f.write(data.replace(b"\x50\x10DS\x02\x0040", b"\x50\x10DS\x02\x00x!"))


def embedded(name, modality, corner):
    d = copy.deepcopy(image)
    state = Dataset()
    state.Modality = modality
    voi = Dataset()
    ref = Dataset()
    ref.ReferencedSOPClassUID = ct.SOPClassUID
    ref.ReferencedSOPInstanceUID = ct.SOPInstanceUID
    voi.ReferencedImageSequence = Sequence([ref])
    voi.WindowCenter, voi.WindowWidth = "55", "555"
    state.SoftcopyVOILUTSequence = Sequence([voi])
    area = Dataset()
    area.DisplayedAreaTopLeftHandCorner = corner
    area.PresentationSizeMode = "MAGNIFY"
    area.PresentationPixelMagnificationRatio = 1.5
    state.DisplayedAreaSelectionSequence = Sequence([area])
    d.add_new(0x28130020, "LO", "VISTREL")
    d.add_new(0x28132000, "SQ", Sequence([state]))
    d.save_as(path(name), write_like_original=False)


embedded("embedded.dcm", "PR", [7, 9])
embedded("embedded_ct.dcm", "CT", [7, 9])
