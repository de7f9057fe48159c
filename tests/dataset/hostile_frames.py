#!/usr/bin/env python3
"""Frames whose attributes or streams lie, made from pydicom's sample files.

hostile_frames.py FOLDER writes one file per case into FOLDER and prints one line
per case: "name source honest", where source is the untouched file the case was made
from and honest the largest decoded buffer the stored stream can give (bytes):
- RLE: each segment gives at most 128 bytes a stored byte, up to its plane;
- JPEG: the frame header's width x height x components x bytes per sample;
- JPEG 2000: the SIZ segment's size and components, likewise;
- container: what its blocks really inflate to (0 when the first block is bad);
- native: the bytes present.
"""
import os
import struct
import subprocess
import sys
import zlib

import pydicom
from pydicom.encaps import encapsulate, generate_pixel_data_frame

BASE = os.path.join(os.path.dirname(pydicom.__file__), 'data', 'test_files')
LIE_ROWS, LIE_COLUMNS = 21845, 32767
ZLIB_NORMAL = '1.2.840.10008.1.2.5.7'
JPEG_BASELINE = '1.2.840.10008.1.2.4.50'


def source(name):
    return os.path.join(BASE, name)


def first_frame(ds):
    return next(generate_pixel_data_frame(ds.PixelData))


def save(ds, path):
    private = ds.file_meta.TransferSyntaxUID == ZLIB_NORMAL
    if private:
        # pydicom knows no private syntax: written as JPEG baseline (a UID of the same
        # padded length), then renamed
        ds.file_meta.TransferSyntaxUID = JPEG_BASELINE
    ds.save_as(path, write_like_original=False)
    if private:
        with open(path, 'rb') as f:
            data = f.read()
        with open(path, 'wb') as f:
            f.write(data.replace(JPEG_BASELINE.encode(), ZLIB_NORMAL.encode() + b'\0', 1))


def lie(ds, rows=LIE_ROWS, columns=LIE_COLUMNS, samples=None):
    ds.Rows = rows
    ds.Columns = columns
    if samples is not None:
        ds.SamplesPerPixel = samples


def jpeg_header_bytes(stream):
    """width x height x components x bytes per sample of the first start of frame."""
    i = 2
    while i + 4 <= len(stream):
        marker = stream[i + 1]
        length = stream[i + 2] << 8 | stream[i + 3]
        if stream[i] == 0xFF and marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB,
                                             0xCD, 0xCE, 0xCF):
            precision = stream[i + 4]
            height, width = struct.unpack('>HH', stream[i + 5:i + 9])
            components = stream[i + 9]
            return width * height * components * (1 if precision <= 8 else 2)
        i += 2 + length
    raise SystemExit('no start of frame')


def siz_bytes(stream):
    """The SIZ segment's image: width x height x components x bytes per sample."""
    at = stream.find(b'\xff\x4f\xff\x51')
    siz = stream[at + 4:]
    x1, y1, x0, y0 = struct.unpack('>IIII', siz[4:20])
    components = struct.unpack('>H', siz[36:38])[0]
    precision = (siz[38] & 0x7F) + 1
    return (x1 - x0) * (y1 - y0) * components * (1 if precision <= 8 else 2)


def rle_bytes(ds, frame):
    """What the segments can give: 128 bytes per stored byte, up to each plane."""
    count = struct.unpack('<I', frame[:4])[0]
    offsets = list(struct.unpack('<15I', frame[4:64])[:count]) + [len(frame)]
    plane = ds.Rows * ds.Columns
    return sum(min(plane, 128 * (offsets[k + 1] - offsets[k])) for k in range(count))


def crc(data):
    # the reflected CRC-32 started from 0, without the final inversion
    return ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF


def container(blocks, block_size=1 << 20, mode=2):
    """An AACS container: blocks are (plain size, crc, compressed bytes)."""
    head = bytearray(128)
    head[0:4] = b'AACS'
    struct.pack_into('<IIIf', head, 4, block_size, 0, len(blocks), 3.54)
    head[20] = mode
    body = bytearray()
    pos = 128
    for plain, check, packed in blocks:
        pos += 16 + len(packed)
        body += struct.pack('<IIII', len(packed), plain, check, pos) + packed
    return bytes(head + body)


def with_container(ds, data):
    ds.file_meta.TransferSyntaxUID = ZLIB_NORMAL
    ds.PixelData = encapsulate([data])
    ds['PixelData'].VR = 'OB'
    ds.is_implicit_VR = False
    ds.is_little_endian = True


def main(folder):
    os.makedirs(folder, exist_ok=True)
    cases = []

    def case(name, ds, src, honest):
        save(ds, os.path.join(folder, name + '.dcm'))
        cases.append((name, src, honest))

    # RLE: RGB and 16-bit frames claiming 21845 x 32767, and 65535 samples
    for name, src in (('rle_rgb_lie', 'SC_rgb_rle.dcm'), ('rle_words_lie', 'MR_small_RLE.dcm')):
        ds = pydicom.dcmread(source(src))
        frame = first_frame(ds)
        lie(ds)
        case(name, ds, source(src), rle_bytes(ds, frame))
    ds = pydicom.dcmread(source('MR_small_RLE.dcm'))
    lie(ds, 100, 100, 65535)
    case('rle_samples_lie', ds, source('MR_small_RLE.dcm'), 0)

    # JPEG through the 8-, 12- and 16-bit builds
    lossless = os.path.join(folder, 'lossless16.src')
    subprocess.run(['dcmcjpeg', '+e1', source('MR_small.dcm'), lossless], check=True)
    for name, src in (('jpeg8_lie', source('SC_rgb_jpeg_dcmtk.dcm')), ('jpeg12_lie', source('JPEG-lossy.dcm')),
                      ('jpeg16_lie', lossless)):
        ds = pydicom.dcmread(src)
        honest = jpeg_header_bytes(first_frame(ds))
        lie(ds)
        case(name, ds, src, honest)
    ds = pydicom.dcmread(source('SC_rgb_jpeg_dcmtk.dcm'))
    honest = jpeg_header_bytes(first_frame(ds))
    lie(ds, 100, 100, 65535)
    case('jpeg8_samples_lie', ds, source('SC_rgb_jpeg_dcmtk.dcm'), honest)

    # JPEG 2000: a codestream and a JP2 file
    for name, src in (('j2k_lie', 'MR_small_jp2klossless.dcm'), ('jp2_lie', 'GDCMJ2K_TextGBR.dcm')):
        ds = pydicom.dcmread(source(src))
        honest = siz_bytes(first_frame(ds))
        lie(ds)
        case(name, ds, source(src), honest)

    # container: 1000 blocks declared 1 MB each over a few bytes, under a lying and an
    # honest geometry; the honest twin holds the frame itself
    ds = pydicom.dcmread(source('MR_small.dcm'))
    plain = ds.PixelData
    honest_container = container([(len(plain), crc(plain), zlib.compress(plain, 5))])
    twin = pydicom.dcmread(source('MR_small.dcm'))
    with_container(twin, honest_container)
    twin_path = os.path.join(folder, 'container.src')
    save(twin, twin_path)
    empty = container([(1 << 20, 0, b'\x78')] * 1000)
    for name, lying in (('container_lie', True), ('container_declared', False)):
        ds = pydicom.dcmread(source('MR_small.dcm'))
        with_container(ds, empty)
        if lying:
            lie(ds)
        case(name, ds, twin_path, 0)

    # native: 8 KB of pixels under a 21845 x 32767 claim, and under 65535 samples
    ds = pydicom.dcmread(source('MR_small.dcm'))
    lie(ds)
    case('native_lie', ds, source('MR_small.dcm'), len(ds.PixelData))
    ds = pydicom.dcmread(source('MR_small.dcm'))
    lie(ds, 64, 64, 65535)
    case('native_samples_lie', ds, source('MR_small.dcm'), len(ds.PixelData))

    for name, src, honest in cases:
        print(name, src, honest)


if __name__ == '__main__':
    main(sys.argv[1])
