#!/usr/bin/python3
"""Peer-tool oracles for the pixel codec tests (run with /usr/bin/python3: pydicom, numpy).

  codec_oracle.py decode OUTDIR CASEFILE
      CASEFILE lines: "name path". For each DICOM file: its encapsulated frames
      (frame<i>.bin), its attributes (meta.txt) and the pixels a peer decoded
      (oracle.bin, all frames, colour interleaved): dcmdjpeg for JPEG, dcmdrle
      for RLE, gdcmconv --raw for JPEG 2000. JPEG colour frames are decoded with
      the colour rule of our 8-bit bridge chosen from the stream's markers:
      dcmdjpeg +ca when the rule says YCbCr, +cn when it says RGB.

  codec_oracle.py make OUTDIR
      Synthetic sources and their peer-encoded copies (src_*.dcm, *.dcm): 16-bit
      lossless by dcmcjpeg +e1 and gdcmconv --jpeg, 12-bit lossy by dcmcjpeg +ee
      and 12-bit lossless by dcmcjpeg +e1.

  codec_oracle.py peer MANIFEST
      MANIFEST lines: "outfile tool tsuid rows cols spp ba bs pr pc photometric
      streamfile". Wraps our encoded stream into a DICOM file (or, for
      opj_decompress, a bare codestream) and writes the pixels the peer decoded.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

JPEG_BASELINE = "1.2.840.10008.1.2.4.50"
RLE = "1.2.840.10008.1.2.5"
J2K = ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91")
PHOTOMETRIC_CODES = {"MONOCHROME1": 0, "MONOCHROME2": 1, "RGB": 2, "ARGB": 3,
                     "YBR_FULL_422": 4, "YBR_PARTIAL_422": 5, "YBR_FULL": 6, "CMYK": 7}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def jpeg_markers(frame):
    """(components, saw JFIF, Adobe transform or None) by walking the markers."""
    i, jfif, adobe, comps = 2, False, None, 0
    while i + 4 <= len(frame):
        if frame[i] != 0xFF:
            break
        m = frame[i + 1]
        if m == 0xFF:
            i += 1
            continue
        length = (frame[i + 2] << 8) | frame[i + 3]
        body = frame[i + 4:i + 2 + length]
        if m == 0xE0 and body[:5] == b"JFIF\0":
            jfif = True
        elif m == 0xEE and body[:5] == b"Adobe" and len(body) >= 12:
            adobe = body[11]
        elif m in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            comps = body[5]
        elif m == 0xDA:
            break
        i += 2 + length
    return comps, jfif, adobe


def bridge_says_ycc(ds, frame):
    """The 8-bit bridge's colour rule, in terms of the file."""
    comps, jfif, adobe = jpeg_markers(frame)
    if comps != 3:
        return False
    photometric = str(ds.PhotometricInterpretation)
    if ds.file_meta.TransferSyntaxUID == JPEG_BASELINE and photometric == "RGB":
        code = -1
    else:
        code = PHOTOMETRIC_CODES.get(photometric, 0)
    if code in (4, 5, 6, 8, 9):
        return True
    if code == 2:
        return False
    return jfif or (adobe is not None and adobe != 0)


def interleaved_pixels(path):
    ds = pydicom.dcmread(path)
    spp = int(ds.get("SamplesPerPixel", 1))
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    bps = (int(ds.BitsAllocated) + 7) // 8
    data = ds.PixelData[:frames * spp * ds.Rows * ds.Columns * bps]  # without the pad byte
    if spp == 3 and int(ds.get("PlanarConfiguration", 0)) == 1:
        a = np.frombuffer(data, np.uint8)
        a = a.reshape(frames, 3, ds.Rows * ds.Columns, bps).transpose(0, 2, 1, 3)
        data = a.tobytes()
    return data, ds


def peer_decode(ts, ycc, path, decoded):
    if ts in J2K:
        run("gdcmconv", "--raw", path, decoded)
    elif ts == RLE:
        run("dcmdrle", path, decoded)
    else:
        run("dcmdjpeg", "+ca" if ycc else "+cn", path, decoded)


def decode_case(outdir, name, path):
    ds = pydicom.dcmread(path)
    ts = str(ds.file_meta.TransferSyntaxUID)
    nframes = int(ds.get("NumberOfFrames", 1) or 1)
    case = os.path.join(outdir, name)
    os.makedirs(case, exist_ok=True)
    frames = list(generate_pixel_data_frame(ds.PixelData, nframes))
    for i, f in enumerate(frames):
        with open(os.path.join(case, "frame%d.bin" % i), "wb") as fh:
            fh.write(f)
    decoded = os.path.join(case, "peer.dcm")
    ycc = ts not in J2K and ts != RLE and bridge_says_ycc(ds, frames[0])
    try:
        peer_decode(ts, ycc, path, decoded)
    except subprocess.CalledProcessError:
        # A data set in the wrong VR encoding for its transfer syntax (the peers
        # refuse it): rewritten by pydicom, frames untouched.
        clean = os.path.join(case, "clean.dcm")
        copy = new_dataset(ds.Rows, ds.Columns, int(ds.SamplesPerPixel), int(ds.BitsAllocated),
                           int(ds.BitsStored), int(ds.PixelRepresentation),
                           int(ds.get("PlanarConfiguration", 0)), str(ds.PhotometricInterpretation), ts)
        wrap_frames(copy, frames)
        copy.save_as(clean, write_like_original=False)
        try:
            peer_decode(ts, ycc, clean, decoded)
        except subprocess.CalledProcessError:
            decoded = None  # the peer cannot decode it either: no oracle.bin
    if decoded:
        pixels, _ = interleaved_pixels(decoded)
        with open(os.path.join(case, "oracle.bin"), "wb") as fh:
            fh.write(pixels)
    photometric = str(ds.PhotometricInterpretation)
    with open(os.path.join(case, "meta.txt"), "w") as fh:
        fh.write("%d %d %d %d %d %d %d %d %d %s %d\n" % (
            ds.Rows, ds.Columns, int(ds.SamplesPerPixel), int(ds.BitsAllocated),
            int(ds.BitsStored), int(ds.PixelRepresentation), int(ds.get("PlanarConfiguration", 0)),
            PHOTOMETRIC_CODES.get(photometric, 0), len(frames), ts, int(ycc)))


def new_dataset(rows, cols, spp, ba, bs, pr, pc, photometric, ts):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ts
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "OT"
    ds.PatientName = "Codec^Test"
    ds.PatientID = "1"
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = spp
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = ba, bs, bs - 1
    ds.PixelRepresentation = pr
    ds.PhotometricInterpretation = photometric
    if spp > 1:
        ds.PlanarConfiguration = pc
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    return ds


def wrap_frames(ds, frames):
    ds.PixelData = encapsulate(frames)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    if len(frames) > 1:
        ds.NumberOfFrames = len(frames)


def write_native(path, pixels, rows, cols, spp, ba, bs, pr, photometric):
    ds = new_dataset(rows, cols, spp, ba, bs, pr, 0, photometric, ExplicitVRLittleEndian)
    ds.PixelData = pixels
    ds.save_as(path, write_like_original=False)


def make(outdir):
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:96, 0:80]
    full16 = ((x * 811 + y * 397) % 65536).astype(np.uint16)
    full16[::7, ::5] = rng.integers(0, 65536, full16[::7, ::5].shape, dtype=np.uint16)
    ct = (x * 37 - y * 29 - 1024 + rng.integers(-40, 40, x.shape)).astype(np.int16)
    ct[10:20, 10:30] = -32768
    ct[30:40, 10:30] = 32767
    twelve = ((x * 41 + y * 23) % 4096).astype(np.uint16)
    write_native(os.path.join(outdir, "src_u16.dcm"), full16.tobytes(), 96, 80, 1, 16, 16, 0, "MONOCHROME2")
    write_native(os.path.join(outdir, "src_ct.dcm"), ct.tobytes(), 96, 80, 1, 16, 16, 1, "MONOCHROME2")
    write_native(os.path.join(outdir, "src_u12.dcm"), twelve.tobytes(), 96, 80, 1, 16, 12, 0, "MONOCHROME2")
    run("dcmcjpeg", "+e1", os.path.join(outdir, "src_u16.dcm"), os.path.join(outdir, "dcmtk_e1_u16.dcm"))
    run("dcmcjpeg", "+e1", os.path.join(outdir, "src_ct.dcm"), os.path.join(outdir, "dcmtk_e1_ct.dcm"))
    run("gdcmconv", "--jpeg", os.path.join(outdir, "src_u16.dcm"), os.path.join(outdir, "gdcm_jpeg_u16.dcm"))
    run("gdcmconv", "--jpeg", os.path.join(outdir, "src_ct.dcm"), os.path.join(outdir, "gdcm_jpeg_ct.dcm"))
    run("dcmcjpeg", "+ee", os.path.join(outdir, "src_u12.dcm"), os.path.join(outdir, "dcmtk_ee_u12.dcm"))
    run("dcmcjpeg", "+e1", os.path.join(outdir, "src_u12.dcm"), os.path.join(outdir, "dcmtk_e1_u12.dcm"))


def peer(manifest):
    with open(manifest) as fh:
        lines = [l.split() for l in fh if l.strip()]
    for (outfile, tool, ts, rows, cols, spp, ba, bs, pr, pc, photometric, streamfile) in lines:
        rows, cols, spp, ba, bs, pr, pc = map(int, (rows, cols, spp, ba, bs, pr, pc))
        with open(streamfile, "rb") as fh:
            stream = fh.read()
        if tool == "opj_decompress":
            j2k = streamfile + ".j2k"
            raw = streamfile + ".rawl"
            with open(j2k, "wb") as fh:
                fh.write(stream)
            run("opj_decompress", "-quiet", "-i", j2k, "-o", raw)
            a = np.fromfile(raw, np.int16 if pr else np.uint16) if bs > 8 else \
                np.fromfile(raw, np.uint8)
            if pr and 8 < bs < 16:  # opj_decompress writes the low Bits Stored bits
                a = ((a.astype(np.int32) & ((1 << bs) - 1)) ^ (1 << (bs - 1))) - (1 << (bs - 1))
            if spp == 3:  # one plane per component
                a = a.reshape(3, -1).T
            with open(outfile, "wb") as fh:
                fh.write(a.astype(np.int16 if pr else np.uint16).tobytes() if bs > 8 else a.tobytes())
            continue
        ds = new_dataset(rows, cols, spp, ba, bs, pr, pc, photometric, ts)
        wrap_frames(ds, [stream])
        wrapped = streamfile + ".dcm"
        decoded = streamfile + ".peer.dcm"
        ds.save_as(wrapped, write_like_original=False)
        if tool == "dcmdjpeg":
            run("dcmdjpeg", "+cn", wrapped, decoded)
        elif tool == "dcmdjpeg+ca":
            run("dcmdjpeg", "+ca", wrapped, decoded)
        elif tool == "dcmdrle":
            run("dcmdrle", wrapped, decoded)
        else:
            run("gdcmconv", "--raw", wrapped, decoded)
        pixels, _ = interleaved_pixels(decoded)
        with open(outfile, "wb") as fh:
            fh.write(pixels)


def main():
    cmd = sys.argv[1]
    try:
        if cmd == "decode":
            outdir = sys.argv[2]
            with open(sys.argv[3]) as fh:
                for line in fh:
                    if line.strip():
                        name, path = line.split()
                        decode_case(outdir, name, path)
        elif cmd == "make":
            make(sys.argv[2])
        elif cmd == "peer":
            peer(sys.argv[2])
        else:
            raise SystemExit("unknown command " + cmd)
    except subprocess.CalledProcessError as e:
        sys.stderr.write("%s failed: %s\n" % (" ".join(e.cmd), e.stderr.decode(errors="replace")))
        raise SystemExit(1)


if __name__ == "__main__":
    main()
