#!/usr/bin/python3
"""Waveform oracle: pydicom's reading of item 0 of the Waveform Sequence.

Prints one "key value" line per field, channels as "channel i baseline
factor skew units source" (factor "absent" when (003A,0212) is missing),
and the Waveform Data size with its CRC-32."""
import sys
import zlib

import pydicom


def main(path):
    ds = pydicom.dcmread(path)
    item = ds.WaveformSequence[0]
    print("samples", int(item.NumberOfWaveformSamples))
    print("channels", int(item.NumberOfWaveformChannels))
    print("frequency", repr(float(item.SamplingFrequency)))
    print("bits", int(item.WaveformBitsAllocated))
    for i, ch in enumerate(item.get("ChannelDefinitionSequence", [])):
        factor = repr(float(ch.ChannelSensitivityCorrectionFactor)) if "ChannelSensitivityCorrectionFactor" in ch else "absent"
        units = ch.ChannelSensitivityUnitsSequence[0].CodeValue if "ChannelSensitivityUnitsSequence" in ch else ""
        source = ch.ChannelSourceSequence[0].CodeMeaning if "ChannelSourceSequence" in ch else ""
        print("channel", i, repr(float(ch.get("ChannelBaseline", 0))), factor,
              repr(float(ch.get("ChannelTimeSkew", 0))), units.replace(" ", "_") or "-",
              source.replace(" ", "_") or "-")
    data = item.WaveformData
    print("data", len(data), zlib.crc32(data))


def make_variant(source, target):
    """pydicom's ECG with distinct channel values, a channel without (003A,0212)
    and one without Channel Source Sequence."""
    ds = pydicom.dcmread(source)
    item = ds.WaveformSequence[0]
    for i, ch in enumerate(item.ChannelDefinitionSequence):
        ch.ChannelBaseline = str(-2.5 + i)
        ch.ChannelTimeSkew = str(0.125 * i)
        ch.ChannelSensitivityCorrectionFactor = str(1 + i / 8)
    del item.ChannelDefinitionSequence[1].ChannelSensitivityCorrectionFactor
    del item.ChannelDefinitionSequence[2].ChannelSourceSequence
    del item.ChannelDefinitionSequence[3].ChannelSensitivityUnitsSequence
    item.SamplingFrequency = "499.75"
    ds.save_as(target, write_like_original=False)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make_variant(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1])
