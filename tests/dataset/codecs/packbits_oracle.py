"""PackBits as the codec's rules state them, byte by byte: for every NAME.in in the folder
(step as the first byte, then the bytes), NAME.out holds the coded segment of the bytes
taken every step bytes."""
import pathlib
import sys


def packbits(data):
    out = bytearray()
    lits = []
    run_byte, run = 0, 0

    def write_lits():
        if lits:
            out.append(len(lits) - 1)
            out.extend(lits)
            lits.clear()

    def write_run():
        nonlocal run
        if run:
            out.append((257 - run) & 0xFF)
            out.append(run_byte)
            run = 0

    for b in data:
        if not lits:
            if run == 0:
                run_byte, run = b, 1
            elif b == run_byte:
                run += 1
                if run == 128:
                    write_run()
            elif run <= 2:
                lits.extend([run_byte] * run)
                run = 0
                lits.append(b)
            else:
                write_run()
                run_byte, run = b, 1
        elif run:
            if b == run_byte:
                run += 1
                if run == 128:
                    write_lits()
                    write_run()
            else:
                write_lits()
                write_run()
                run_byte, run = b, 1
        elif b == lits[-1]:
            lits.pop()
            run_byte, run = b, 2
        else:
            lits.append(b)
            if len(lits) == 128:
                write_lits()
    write_lits()
    write_run()
    return bytes(out)


for case in sorted(pathlib.Path(sys.argv[1]).glob("*.in")):
    raw = case.read_bytes()
    step, data = raw[0], raw[1:]
    case.with_suffix(".out").write_bytes(packbits(data[::step]))
