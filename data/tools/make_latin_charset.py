#!/usr/bin/env python3
"""The Latin character set of PDF (ISO 32000-1 Annex D.2): the glyph names of the four simple
encodings StandardEncoding, MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding, each with its
code in every encoding (or none) and its Unicode value.

Two commands:

  make_latin_charset.py tsv OUT.tsv
      Derives the set from published data and writes data/latin_charset.tsv (the committed
      resource). Sources:
        StandardEncoding  fontTools/encodings/StandardEncoding.py (Debian python3-fonttools)
        MacRomanEncoding  fontTools/encodings/MacRoman.py, codes 32..255; the Mac character set's
                          mathematical and system symbols (apple, notequal, infinity, ...) are not
                          Latin text characters and are left out
        WinAnsiEncoding   code page 1252 (Python's cp1252 codec), named through the Adobe Glyph
                          List (data/glyphlist.txt)
        PDFDocEncoding    the table in src/pdflib/syntax/LumoraExtra.cpp, named through the Adobe
                          Glyph List
      The no-break space and the soft hyphen are the space and hyphen characters at a second code
      (Annex D.2 notes them); they add no name, and the code listed for a name is the one where
      the name is the encoding's own. The run fails unless the set has exactly 229 names.

  make_latin_charset.py cpp IN.tsv OUT.cpp
      Compiles the TSV into the C++ table behind LumoraLatinCharset.h (at build time).

TSV columns: name, unicode (4 hex digits), then the codes in StandardEncoding, MacRomanEncoding,
WinAnsiEncoding and PDFDocEncoding as 3-digit octal numbers (as the standard's table writes
them), "-" for none. Rows are sorted by the bytes of the name.
"""
import codecs
import os
import re
import sys

FONTTOOLS = "/usr/lib/python3/dist-packages/fontTools/encodings"
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)
ROOT = os.path.dirname(DATA)

EXPECTED_COUNT = 229

# Symbols of the Mac character set that are not part of the Latin text set.
MAC_NON_LATIN = {
    "apple", "notequal", "infinity", "lessequal", "greaterequal", "partialdiff", "summation",
    "product", "pi", "integral", "Omega", "radical", "approxequal", "Delta", "lozenge",
}

# Second codes of two characters: the no-break space and the soft hyphen.
ALIASES = {"nbspace": "space", "nonbreakingspace": "space", "sfthyphen": "hyphen",
           "softhyphen": "hyphen"}

ENCODINGS = ("std", "mac", "win", "pdf")


def load_python_list(path, variable):
    scope = {}
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), scope)
    return scope[variable]


def load_agl():
    by_code = {}
    by_name = {}
    with open(os.path.join(DATA, "glyphlist.txt"), encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, codes = line.split(";")
            parts = codes.split()
            if len(parts) != 1:
                continue
            code = int(parts[0], 16)
            by_name.setdefault(name, code)
            by_code.setdefault(code, []).append(name)
    return by_code, by_name


def pdfdoc_table():
    """The PDFDocEncoding table as LumoraExtra.cpp builds it: ISO 8859-1 with the accents at
    0x18..0x1F and the block at 0x80..0xA0 replaced; 0x7F, 0x9F and 0xAD undefined."""
    text = open(os.path.join(ROOT, "src/pdflib/syntax/LumoraExtra.cpp"), encoding="utf-8").read()

    def array(name):
        body = re.search(name + r"\[\d+\]\s*=\s*\{([^}]*)\}", text).group(1)
        return [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]+)", body)]

    table = list(range(256))
    for i, v in enumerate(array("kAccents")):
        table[0x18 + i] = v
    for i, v in enumerate(array("kHigh")):
        table[0x80 + i] = v
    for undefined in (0x7F, 0x9F, 0xAD):
        table[undefined] = None
    return table


def name_unicode(names, agl_by_code, preferred, unicode):
    """The glyph name of `unicode`: one the font encodings already use when there is one, else
    the first of the Adobe Glyph List's names for it in byte order."""
    candidates = agl_by_code.get(unicode, [])
    for n in candidates:
        if n in preferred:
            return n
    for n in candidates:
        if n in ALIASES:
            return n
    return min(candidates) if candidates else None


def build():
    agl_by_code, agl_by_name = load_agl()
    std = load_python_list(os.path.join(FONTTOOLS, "StandardEncoding.py"), "StandardEncoding")
    mac = load_python_list(os.path.join(FONTTOOLS, "MacRoman.py"), "MacRoman")

    codes = {}  # name -> {encoding: code}

    def put(encoding, code, name):
        if name is None or name == ".notdef" or name in MAC_NON_LATIN:
            return
        name = ALIASES.get(name, name)
        slot = codes.setdefault(name, {})
        # The first code met (in ascending code order) wins; the aliases come later.
        slot.setdefault(encoding, code)

    # Named encodings first, so that their names are preferred for the Unicode-based ones. Alias
    # names go last so that a name's own code is the one kept.
    for code in range(256):
        if std[code] not in ALIASES:
            put("std", code, std[code])
    for code in range(32, 256):
        if code != 127 and mac[code] not in ALIASES:
            put("mac", code, mac[code])
    for code in range(32, 256):
        if code != 127 and mac[code] in ALIASES:
            put("mac", code, mac[code])
    preferred = set(codes)

    def by_unicode(encoding, table):
        deferred = []
        for code in range(32, 256):
            u = table[code]
            if code == 127 or u is None:
                continue
            name = name_unicode(codes, agl_by_code, preferred, u)
            if name in ALIASES:
                deferred.append((code, name))
            else:
                put(encoding, code, name)
        for code, name in deferred:
            put(encoding, code, name)

    win = []
    for code in range(256):
        try:
            win.append(ord(bytes([code]).decode("cp1252")))
        except UnicodeDecodeError:
            win.append(None)
    by_unicode("win", win)
    pdf = pdfdoc_table()
    # The accents at 0x18..0x1F are characters of the set although they sit among the controls.
    for code in range(0x18, 0x20):
        put("pdf", code, name_unicode(codes, agl_by_code, preferred, pdf[code]))
    by_unicode("pdf", pdf)

    rows = []
    for name in sorted(codes, key=lambda n: n.encode("ascii")):
        if name not in agl_by_name:
            raise SystemExit(f"{name}: not in the Adobe Glyph List")
        rows.append((name, agl_by_name[name], [codes[name].get(e) for e in ENCODINGS]))
    if len(rows) != EXPECTED_COUNT:
        raise SystemExit(f"the Latin set has {len(rows)} names, expected {EXPECTED_COUNT}")
    return rows


def write_tsv(path):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("# Latin character set of PDF (ISO 32000-1 Annex D.2); made by "
                  "data/tools/make_latin_charset.py\n")
        out.write("# name\tunicode\tstd\tmac\twin\tpdf  (codes in octal, - for none)\n")
        for name, unicode, enc in build():
            cells = ["-" if c is None else f"{c:03o}" for c in enc]
            out.write("\t".join([name, f"{unicode:04X}"] + cells) + "\n")


def read_tsv(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 6:
                raise SystemExit(f"{path}: bad row {line!r}")
            name, unicode = fields[0], int(fields[1], 16)
            enc = [-1 if c == "-" else int(c, 8) for c in fields[2:]]
            if any(not -1 <= c <= 255 for c in enc):
                raise SystemExit(f"{path}: code out of range in {line!r}")
            rows.append((name, unicode, enc))
    names = [r[0].encode("ascii") for r in rows]
    if names != sorted(names) or len(set(names)) != len(names):
        raise SystemExit(f"{path}: names must be unique and sorted by their bytes")
    if len(rows) != EXPECTED_COUNT:
        raise SystemExit(f"{path}: {len(rows)} names, expected {EXPECTED_COUNT}")
    return rows


def write_cpp(tsv, path):
    rows = read_tsv(tsv)
    with open(path, "w", encoding="ascii") as out:
        out.write("// Generated from data/latin_charset.tsv by data/tools/make_latin_charset.py. "
                  "Do not edit.\n")
        out.write('#include "LumoraLatinCharset.h"\n\nnamespace lumora {\n\n')
        out.write(f"extern const TLatinGlyph kLatinCharsetTable[{len(rows)}] = {{\n")
        for name, unicode, enc in rows:
            cells = ", ".join(str(c) for c in enc)
            out.write(f'    {{"{name}", 0x{unicode:04X}, {{{cells}}}}},\n')
        out.write("};\n\n} // namespace lumora\n")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tsv":
        write_tsv(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "cpp":
        write_cpp(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
