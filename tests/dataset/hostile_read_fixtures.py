#!/usr/bin/python3
"""Hostile inputs for the reader, made by byte surgery on pydicom's test files.

hostile_read_fixtures.py FOLDER
    Writes one file (or folder, FIFO, link) per case into FOLDER, named after
    the case; the test that runs vistrel-dump over them holds what each one
    must give.
"""
import os
import struct
import sys

from pydicom.data import get_testdata_file


def source(name):
    with open(get_testdata_file(name), "rb") as f:
        return f.read()


def at(data, pattern):
    i = data.find(pattern)
    if i < 0:
        sys.exit("pattern not found: " + pattern.hex())
    return i


def replaced(data, offset, new, old_length):
    return data[:offset] + new + data[offset + old_length:]


def explicit_short(tag_group, tag_element, vr, value):
    return struct.pack("<HH", tag_group, tag_element) + vr + struct.pack("<H", len(value)) + value


def written(dataset, implicit=False):
    from pydicom.filebase import DicomBytesIO
    from pydicom.filewriter import dcmwrite
    from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian
    dataset.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    dataset.is_implicit_VR, dataset.is_little_endian = implicit, True
    out = DicomBytesIO()
    dcmwrite(out, dataset, write_like_original=False)
    return out.getvalue()


def us2(value):
    return struct.pack("<H", value)


def path_cases(folder):
    import subprocess
    import tempfile
    import pydicom
    from pydicom.dataset import Dataset
    files = {}

    # implicit VR, Pixel Representation 1: (0028,0120) cut in its value, and of length 3
    ct = written(pydicom.dcmread(get_testdata_file("CT_small.dcm")), implicit=True)
    padding = at(ct, b"\x28\x00\x20\x01\x02\x00\x00\x00")
    files["usss_cut.dcm"] = ct[:padding + 9]
    files["usss_length_3.dcm"] = replaced(ct, padding + 4, struct.pack("<I", 3), 4)

    # three 1-bit frames of 5 x 7 (14 bytes of bits)
    bits = Dataset()
    bits.file_meta = pydicom.dataset.FileMetaDataset()
    bits.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.2"
    bits.file_meta.MediaStorageSOPInstanceUID = "1.2.3.4"
    bits.SOPClassUID, bits.SOPInstanceUID = bits.file_meta.MediaStorageSOPClassUID, "1.2.3.4"
    bits.SamplesPerPixel, bits.PhotometricInterpretation = 1, "MONOCHROME2"
    bits.NumberOfFrames, bits.Rows, bits.Columns = 3, 5, 7
    bits.BitsAllocated, bits.BitsStored, bits.HighBit, bits.PixelRepresentation = 1, 1, 0, 0
    bits.PixelData = bytes(range(0x55, 0x55 + 14))
    bits["PixelData"].VR = "OB"
    one_bit = written(bits)
    value = at(one_bit, b"\xe0\x7f\x10\x00OB\x00\x00")
    files["bits1_cut.dcm"] = one_bit[:value + 12 + 7]
    # 13 bytes hold two whole frames of 35 bits
    files["bits1_odd.dcm"] = replaced(one_bit, value + 8, struct.pack("<I", 13), 4)[:-1]
    for name, element, new in (("bits1_rows_0", 0x0010, 0), ("bits1_columns_65535", 0x0011, 65535),
                               ("bits1_bits_allocated_0", 0x0100, 0),
                               ("bits1_bits_allocated_65535", 0x0100, 65535)):
        where = at(one_bit, struct.pack("<HH", 0x0028, element) + b"US\x02\x00")
        files[name + ".dcm"] = replaced(one_bit, where + 8, us2(new), 2)

    # ten RLE frames of 16 x 16 under a Number of Frames of a million
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source")
        ten = bits.copy()
        ten.NumberOfFrames, ten.Rows, ten.Columns = 10, 16, 16
        ten.BitsAllocated, ten.BitsStored, ten.HighBit = 8, 8, 7
        ten.PixelData = bytes((i * 7) & 0xFF for i in range(2560))
        with open(source, "wb") as f:
            f.write(written(ten))
        subprocess.run(["dcmcrle", source, source + ".rle"], check=True)
        with open(source + ".rle", "rb") as f:
            rle = f.read()
    frames = at(rle, b"\x28\x00\x08\x00IS\x02\x0010")
    rle = replaced(rle, frames, explicit_short(0x0028, 0x0008, b"IS", b"1000000 "), 10)
    files["rle_lying_cut.dcm"] = rle[:len(rle) * 2 // 3]
    for name, element, new in (("rle_lying_rows_0", 0x0010, 0), ("rle_lying_columns_65535", 0x0011, 65535),
                               ("rle_lying_bits_allocated_0", 0x0100, 0)):
        where = at(rle, struct.pack("<HH", 0x0028, element) + b"US\x02\x00")
        files[name + ".dcm"] = replaced(rle, where + 8, us2(new), 2)
    # the last fragment one byte short, of odd length
    last = rle.rfind(b"\xfe\xff\x00\xe0")
    length = struct.unpack("<I", rle[last + 4:last + 8])[0]
    odd = replaced(rle, last + 4, struct.pack("<I", length - 1), 4)
    files["rle_lying_odd.dcm"] = odd[:last + 8 + length - 1] + odd[last + 8 + length:]

    # an empty item of undefined length cut before its delimiter; an empty item of length 3
    item = b"\xfe\xff\x00\xe0"
    head = written(ct_head())
    sequence = at(head, b"\x08\x00\x15\x11SQ\x00\x00")
    files["empty_item_cut.dcm"] = head[:sequence + 12] + item + b"\xff\xff\xff\xff"
    files["empty_item_length_3.dcm"] = (head[:sequence + 12] + item + struct.pack("<I", 3) + b"\x00" * 3 +
                                        b"\xfe\xff\xdd\xe0\x00\x00\x00\x00" + explicit_short(0x0010, 0x0010, b"PN", b"AFTER "))
    return files


def ct_head():
    """A small data set whose last element is (0008,1115) of undefined length."""
    import pydicom
    from pydicom.dataset import Dataset
    from pydicom.sequence import Sequence
    ds = Dataset()
    ds.file_meta = pydicom.dataset.FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = "1.2.3.5"
    ds.SOPClassUID, ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPClassUID, "1.2.3.5"
    ds.ReferencedSeriesSequence = Sequence([])
    ds["ReferencedSeriesSequence"].is_undefined_length = True
    return ds


def main():
    out = sys.argv[1]
    files = {}
    ct = source("CT_small.dcm")

    # (0028,0010) US of length 3: the read stops there
    rows = at(ct, b"\x28\x00\x10\x00US\x02\x00")
    files["rows_length_3.dcm"] = replaced(ct, rows + 6, b"\x03\x00", 2)

    # native pixel data OW of undefined length: no item follows
    pixels = at(ct, b"\xe0\x7f\x10\x00OW\x00\x00")
    files["native_pixels_undefined.dcm"] = replaced(ct, pixels + 8, b"\xff\xff\xff\xff", 4)

    # a text element of undefined length (implicit VR): (0010,0010) Patient's Name
    mr = source("MR_small_implicit.dcm")
    name = at(mr, b"\x10\x00\x10\x00")
    files["text_undefined.dcm"] = replaced(mr, name + 4, b"\xff\xff\xff\xff", 4)

    # rtplan cut at an element boundary inside its first item, and inside the
    # header of that element
    plan = source("rtplan.dcm")
    item = at(plan, b"\xfe\xff\x00\xe0")
    first_length = struct.unpack("<I", plan[item + 12:item + 16])[0]
    files["cut_in_sequence.dcm"] = plan[:item + 16 + first_length]
    files["cut_in_header.dcm"] = plan[:item + 8 + 3]

    # encapsulated frames under a Number of Frames of a million: the fragments
    # behind the offset table are no offset tables
    rle = source("SC_rgb_rle_2frame.dcm")
    frames = at(rle, b"\x28\x00\x08\x00IS\x02\x002 ")
    files["frames_million.dcm"] = replaced(rle, frames, explicit_short(0x0028, 0x0008, b"IS", b"1000000 "), 10)

    # not DICOM: empty, zeros
    files["empty.dcm"] = b""
    files["zeros.dcm"] = bytes(65536)

    # a transfer syntax UID of 64 KB (its meta group length follows it)
    uid = at(ct, b"\x02\x00\x10\x00UI")
    old_length = struct.unpack("<H", ct[uid + 6:uid + 8])[0]
    long_uid = b"1.2." + b"3" * 65000
    meta = replaced(ct, uid, explicit_short(0x0002, 0x0010, b"UI", long_uid), 8 + old_length)
    group_length = at(meta, b"\x02\x00\x00\x00UL\x04\x00")
    old_group = struct.unpack("<I", meta[group_length + 8:group_length + 12])[0]
    files["long_uid.dcm"] = replaced(meta, group_length + 8,
                                     struct.pack("<I", old_group + len(long_uid) - old_length), 4)

    # VR letters replaced by a line break and a control character
    modality = at(ct, b"\x08\x00\x60\x00CS")
    files["vr_line_break.dcm"] = replaced(ct, modality + 4, b"\n\x01", 2)

    # the paths of "US or SS" values, 1-bit frames, frames under a lying count and empty
    # items, each cut short, with an odd length and with absurd geometry
    files.update(path_cases(out))

    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    # names that are no regular files
    os.mkdir(os.path.join(out, "folder.dcm"))
    os.mkfifo(os.path.join(out, "fifo.dcm"))
    os.symlink("fifo.dcm", os.path.join(out, "fifo_link.dcm"))
    os.symlink("/dev/zero", os.path.join(out, "device_link.dcm"))


main()
