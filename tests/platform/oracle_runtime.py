#!/usr/bin/python3
"""Expected values for the runtime tables, computed independently with
Python's decimal, fractions and datetime modules.

Number texts: the double is taken to 18 significant digits (correctly rounded,
as repr-style formatting does), then rounded ROUND_HALF_UP (halves away from
zero) at the requested place.

Usage: oracle_runtime.py [output.inc]   (stdout without an argument)
"""
import datetime
import math
import random
import sys
from decimal import Decimal, ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN
from decimal import getcontext
from fractions import Fraction

getcontext().prec = 800

INT64_MAX, INT64_MIN = 2**63 - 1, -2**63
INT_MAX, INT_MIN = 2**31 - 1, -2**31


def c_double(x):
    if math.isnan(x):
        return "kNaN"
    if math.isinf(x):
        return "kInf" if x > 0 else "-kInf"
    return x.hex()


def c_str(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += "\\" + ch
        elif 32 <= ord(ch) < 127:
            out += ch
        else:
            out += "\\x%02x" % ord(ch)
    return out + '"'


# ---------------------------------------------------------------- rounding

def to_int(x, mode):
    if math.isnan(x):
        return None
    if math.isinf(x):
        return math.inf if x > 0 else -math.inf
    return int(Decimal(x).to_integral_value(rounding=mode))


def clamp(v, lo, hi):
    if v is None:
        return 0
    return lo if v < lo else hi if v > hi else v


ROUND_VALUES = [0.0, -0.0, 0.4, 0.5, 1.5, 2.5, 6.5, 7.5, -0.5, -1.5, -2.5, -7.5,
                0.49999999999999994, -0.49999999999999994, 1.4999999999999998,
                4503599627370495.5, -4503599627370495.5, 4503599627370497.0,
                2147483647.5, 2147483646.5, -2147483648.5, -2147483649.5, 3e9, -3e9,
                9.2233720368547748e18, 9.223372036854775808e18, -9.223372036854775808e18,
                -9.2233720368547779e18, 1e300, -1e300, 5e-324, -5e-324,
                math.inf, -math.inf, math.nan]


def rounding_table():
    rows = []
    for x in ROUND_VALUES:
        r = [clamp(to_int(x, m), INT64_MIN, INT64_MAX) for m in (ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_DOWN)]
        i = [clamp(to_int(x, m), INT_MIN, INT_MAX) for m in (ROUND_HALF_EVEN, ROUND_DOWN, ROUND_FLOOR, ROUND_CEILING)]
        vals = ", ".join(("INT64_MIN" if v == INT64_MIN else "%dLL" % v) for v in r)
        ivals = ", ".join(("INT_MIN" if v == INT_MIN else "%d" % v) for v in i)
        rows.append("    {%s, %s, %s},  // %r" % (c_double(x), vals, ivals, x))
    return rows


MULDIV_CASES = [(10, 10, 3), (10, 10, 4), (5, 1, 2), (-5, 1, 2), (5, -1, 2), (-5, -1, 2), (7, 1, -2),
                (3, 1, 2), (-3, 1, 2), (1, 1, 3), (2, 1, 3), (-2, 1, 3), (0, 5, 7), (5, 5, 0),
                (INT_MAX, INT_MAX, INT_MAX), (INT_MAX, 2, 1), (INT_MIN, 1, 1), (INT_MIN, 1, -1),
                (INT_MIN + 1, 1, 1), (INT_MIN, INT_MIN, INT_MIN), (100000, 100000, 7),
                (-100000, 100000, 7), (46341, 46341, 1), (1 << 20, 1 << 20, 1 << 10)]


def muldiv(a, b, c):
    if c == 0:
        return -1
    q = Fraction(a * b, c)
    n = math.floor(abs(q) + Fraction(1, 2))
    n = n if q >= 0 else -n
    return -1 if abs(n) > INT_MAX else n


def muldiv_table():
    def lit(v):
        return "INT_MIN" if v == INT_MIN else str(v)
    return ["    {%s, %s, %s, %s}," % (lit(a), lit(b), lit(c), lit(muldiv(a, b, c))) for a, b, c in MULDIV_CASES]


# ---------------------------------------------------------------- numbers

def d18(x):
    """The double to 18 significant digits, correctly rounded."""
    return Decimal(format(x, ".17e"))


def unsigned_zero(s):
    # Texts of values that round to zero carry no sign.
    return s[1:] if s.startswith("-") and not any(ch in "123456789" for ch in s) else s


def quantize_place(d, exp, rounding=ROUND_HALF_UP):
    return d.quantize(Decimal(1).scaleb(exp), rounding=rounding)


def sig_round(d, prec):
    """d rounded half up to prec significant digits."""
    if d == 0:
        return Decimal(0)
    return quantize_place(d, d.adjusted() - prec + 1)


def exp_text(e, min_digits, plus):
    sign = "-" if e < 0 else ("+" if plus else "")
    return "E" + sign + str(abs(e)).rjust(min_digits, "0")


def general(x, prec, exp_digits):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INF" if x > 0 else "-INF"
    d = sig_round(d18(x), prec)
    if d == 0:
        return "0"
    digits = "".join(map(str, abs(d).normalize().as_tuple().digits))
    point = d.adjusted() + 1  # digits before the point
    sign = "-" if d < 0 else ""
    if point > prec or point < -3:
        mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return sign + mant + exp_text(point - 1, exp_digits, False)
    return sign + format(abs(d).normalize(), "f")


def exponent(x, prec, exp_digits):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INF" if x > 0 else "-INF"
    d = sig_round(d18(x), prec)
    sign = "-" if d < 0 else ""
    if d == 0:
        return sign + "0" + ("." + "0" * (prec - 1) if prec > 1 else "") + exp_text(0, exp_digits, True)
    e = d.adjusted()
    mant = format(abs(d).scaleb(-e), ".%df" % (prec - 1))
    return sign + mant + exp_text(e, exp_digits, True)


def fixed(x, prec, digits, grouping):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INF" if x > 0 else "-INF"
    d18x = d18(x)
    place = -digits if d18x == 0 else max(-digits, d18x.adjusted() - prec + 1)
    q = quantize_place(d18x, place)
    if q != 0 and q.adjusted() + 1 > prec:
        return general(x, prec, 0)
    q = quantize_place(q, -digits)
    return unsigned_zero(format(q, (",." if grouping else ".") + "%df" % digits))


def swap_separators(s, comma):
    if not comma:
        return s
    return s.translate(str.maketrans({",": ".", ".": ","}))


def pattern_text(pattern, x):
    """FormatFloat for the patterns the tables use."""
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INF" if x > 0 else "-INF"
    d = d18(x)
    if pattern in ("###,##0.00", "###,###.00", "0.00", "#,##0.00;(#,##0.00);Zero"):
        q = quantize_place(d, -2)
        if pattern == "#,##0.00;(#,##0.00);Zero":
            if q == 0:
                return "Zero"
            t = format(abs(q), ",.2f")
            return "(" + t + ")" if q < 0 else t
        t = unsigned_zero(format(q, ",.2f" if "," in pattern else ".2f"))
        if pattern == "###,###.00":
            t = t.replace("0.", ".", 1) if abs(q) < 1 else t
        return t
    if pattern in ("0", "#"):
        q = quantize_place(d, 0)
        t = unsigned_zero(format(q, ".0f"))
        return "" if pattern == "#" and q == 0 else t
    if pattern == "0.###":
        q = quantize_place(d, -3)
        t = unsigned_zero(format(q, ".3f")).rstrip("0").rstrip(".")
        return t
    if pattern == "0.00E+00":
        q = sig_round(d, 3)
        if q == 0:
            return "0.00E+00"
        e = q.adjusted()
        return ("-" if q < 0 else "") + format(abs(q).scaleb(-e), ".2f") + exp_text(e, 2, True)
    raise ValueError(pattern)


FLOAT_VALUES = [0.0, -0.0, 0.125, -0.125, 0.5, 1.5, 2.5, -2.5, 0.005, 0.015, 0.045, 1.005, 2.675,
                1.115, 99.995, 999.995, 1234567.891, -1234567.891, 0.1 + 0.2, 1 / 3, -2 / 3, -0.001,
                0.049999999999999996, 1e-5, 0.0001, 123456789.0, 1e15, 1e16, 123456789012345678.0,
                1e20, 1.7976931348623157e308, 5e-324, math.nan, math.inf, -math.inf]

FORMAT_SPECS = ["%f", "%.0f", "%.3f", "%4.2f", "%6.1f", "%15.2f", "%-9.1f|", "%e", "%.4e", "%g", "%n", "%.1n"]


def format_float_spec(specifier, x):
    # "%" [-] [width] [.prec] type [tail]
    body = specifier[1:]
    tail = ""
    if body.endswith("|"):
        body, tail = body[:-1], "|"
    left = body.startswith("-")
    body = body.lstrip("-")
    t = body[-1]
    body = body[:-1]
    width, _, prec = body.partition(".")
    width = int(width) if width else 0
    prec = int(prec) if prec else None
    if t == "f":
        s = fixed(x, 18, 2 if prec is None else prec, False)
    elif t == "n":
        s = fixed(x, 18, 2 if prec is None else prec, True)
    elif t == "e":
        s = exponent(x, 15 if prec is None else prec, 3)
    elif t == "g":
        s = general(x, 15 if prec is None else prec, 3)
    s = s.ljust(width) if left else s.rjust(width)
    return s + tail


FLOATTOSTRF = [("ffFixed", 15, 2), ("ffFixed", 14, 6), ("ffFixed", 4, 2), ("ffNumber", 15, 2),
               ("ffGeneral", 15, 0), ("ffGeneral", 6, 2), ("ffExponent", 6, 2)]

PATTERNS = ["###,##0.00", "###,###.00", "0.00", "0", "#", "0.###", "0.00E+00", "#,##0.00;(#,##0.00);Zero"]


def float_table():
    rows = []
    for comma in (True, False):
        for x in FLOAT_VALUES:
            for specifier in FORMAT_SPECS:
                rows.append(("Format", specifier, 0, 0, x, comma, swap_separators(format_float_spec(specifier, x), comma)))
            if not comma:
                continue  # the "." settings: Format only
            for kind, prec, digits in FLOATTOSTRF:
                if kind == "ffGeneral":
                    s = general(x, prec, digits)
                elif kind == "ffExponent":
                    s = exponent(x, prec, digits)
                else:
                    s = fixed(x, prec, digits, kind == "ffNumber")
                rows.append(("FloatToStrF", kind, prec, digits, x, comma, swap_separators(s, comma)))
            for pattern in PATTERNS:
                rows.append(("FormatFloat", pattern, 0, 0, x, comma, swap_separators(pattern_text(pattern, x), comma)))
    out = []
    for api, specifier, prec, digits, x, comma, expected in rows:
        out.append("    {%s, %s, %d, %d, %s, %s, %s},  // %r" % (
            c_str(api), c_str(specifier), prec, digits, c_double(x), "true" if comma else "false",
            c_str(expected), x))
    return out


# ---------------------------------------------------------------- integers and strings through Format

INT_SPECS = [("%d", 0), ("%d", -7), ("%d", 2147483647), ("%d", INT_MIN), ("%5d", 42), ("%5d", -42),
             ("%-5d|", 42), ("%.3d", 7), ("%.3d", -7), ("%8.3d", -7), ("%d", 9223372036854775807),
             ("%x", 255), ("%.4x", 255), ("%x", 0), ("%.4x", 0x12345), ("%u", 42), ("%%%d%%", 5)]
STR_SPECS = [("%s", "abc"), ("%5s", "abc"), ("%-5s|", "abc"), ("%.2s", "abc"), ("%5.1s", "abc"),
             ("%s", ""), ("[%s]", "a b")]


def int_format_rows():
    rows = []
    for specifier, v in INT_SPECS:
        py = specifier.replace("x", "X").replace("u", "d")
        rows.append("    {%s, %dLL, %s}," % (c_str(specifier), v, c_str(py % v)) if v != -2**31 else
                    "    {%s, INT_MIN, %s}," % (c_str(specifier), c_str(py % v)))
    return rows


def str_format_rows():
    return ["    {%s, %s, %s}," % (c_str(specifier), c_str(v), c_str(specifier % v)) for specifier, v in STR_SPECS]


# ---------------------------------------------------------------- dates

EPOCH = datetime.datetime(1899, 12, 30)

DATES = [(1899, 12, 30), (1899, 12, 29), (1800, 1, 1), (1, 1, 1), (9999, 12, 31), (1900, 2, 28),
         (1900, 3, 1), (2000, 2, 29), (2004, 2, 29), (1600, 2, 29), (2005, 3, 1), (2024, 12, 31),
         (2005, 2, 30), (1900, 2, 29), (2001, 2, 29), (2001, 13, 1), (2001, 0, 1), (2004, 4, 31),
         (2004, 1, 0), (0, 1, 1), (10000, 1, 1), (2100, 2, 29)]


def encode_date_rows():
    rows = []
    for y, m, d in DATES:
        try:
            serial = (datetime.datetime(y, m, d) - EPOCH).days
            rows.append("    {%d, %d, %d, true, %d.0}," % (y, m, d, serial))
        except ValueError:
            rows.append("    {%d, %d, %d, false, 0.0}," % (y, m, d))
    return rows


def decode(serial):
    whole = math.trunc(serial)
    ms = round(abs(serial - whole) * 86400000.0)  # half to even, like the platform's Round
    days = whole
    if ms >= 86400000:
        ms -= 86400000
        days += 1
    t = EPOCH + datetime.timedelta(days=days, milliseconds=ms)
    return t


def serials():
    out = [0.0, 1.0, -1.0, -1.25, -0.5, 0.5, 2.0, 60.0, 61.0, 36585.0, 36585.75,
           38412.999999995, 38412.99999999, 38412.9999999, -1.999999999999, -693593.0,
           2958465.999, 1.0 / 86400000.0, 0.5 / 86400000.0, 1.5 / 86400000.0,
           (12 * 3600000 + 34 * 60000 + 56 * 1000 + 789) / 86400000.0 + 40000]
    rng = random.Random(1899)
    out += [rng.uniform(-693593.0, 2958465.0) for _ in range(12)]
    out += [rng.uniform(-3000.0, 60000.0) for _ in range(12)]
    return out


def decode_rows():
    rows = []
    for s in serials():
        t = decode(s)
        # Day of week: 1 = Sunday.
        dow = (t.isoweekday() % 7) + 1
        text = "%04d-%02d-%02d %02d:%02d:%02d.%03d" % (t.year, t.month, t.day, t.hour, t.minute,
                                                       t.second, t.microsecond // 1000)
        brief = "%d/%d/%02d %d:%02d" % (t.day, t.month, t.year % 100, t.hour, t.minute)
        stamp = "%04d%02d%02d|" % (t.year, t.month, t.day) + "%02d%02d%02d.%03d" % (t.hour, t.minute, t.second, t.microsecond // 1000)
        short = "%02d/%02d/%04d" % (t.day, t.month, t.year)
        full = short + (" %02d:%02d:%02d" % (t.hour, t.minute, t.second) if t.time() != datetime.time(0) else "")
        rows.append("    {%s, %d, %d, %d, %d, %d, %d, %d, %d, %s, %s, %s, %s},  // %r" % (
            c_double(s), t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, dow,
            c_str(text), c_str(brief), c_str(stamp), c_str(full), s))
    return rows


# ---------------------------------------------------------------- output

def main():
    parts = ["// Generated by tests/platform/oracle_runtime.py; do not edit.", ""]

    def table(comment, ctype, name, rows):
        parts.append("// " + comment)
        parts.append("const %s %s[] = {" % (ctype, name))
        parts.extend(rows)
        parts.append("};")
        parts.append("")

    table("value, Round, RoundHalfAway, Trunc (int64); RoundInt, TruncInt, Floor, Ceil (int).",
          "RoundingCase", "kRoundingCases", rounding_table())
    table("a, b, c, MulDiv: exact quotient rounded half away from zero (fractions).",
          "MulDivCase", "kMulDivCases", muldiv_table())
    table("api, specifier, precision, digits, value, comma settings, expected (decimal, ROUND_HALF_UP).",
          "FloatCase", "kFloatCases", float_table())
    table("specifier, integer, expected (Python's printf-style formatting).",
          "IntFormatCase", "kIntFormatCases", int_format_rows())
    table("specifier, text, expected (Python's printf-style formatting).",
          "StrFormatCase", "kStrFormatCases", str_format_rows())
    table("year, month, day, valid, serial (datetime).", "EncodeDateCase", "kEncodeDateCases", encode_date_rows())
    table("serial, y, m, d, h, n, s, ms, day of week, 'yyyy-mm-dd hh:nn:ss.zzz', 'd/m/yy h:mm',"
          " 'yyyymmdd|hhnnss.zzz', DateTimeToStr under dd/mm/yyyy (datetime).",
          "DecodeCase", "kDecodeCases", decode_rows())
    text = "\n".join(parts)
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
