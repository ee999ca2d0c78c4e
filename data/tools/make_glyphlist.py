#!/usr/bin/env python3
"""Turns the Adobe Glyph List (data/glyphlist.txt) into the compact glyph-list table compiled
into the library, written as a C++ source file.

Table layout (all integers little-endian):
  58 index entries of 3 bytes, one per first byte 'A' (65) .. 'z' (122): the 1-based position in
  the table of the first entry starting with that byte, 0 when no name starts with it;
  then the entries, grouped by first byte in ascending byte order: a length byte, the name's
  bytes, and the name's first UTF-16 code unit as 2 bytes.
Names whose first byte is outside 'A'..'z' cannot be looked up and are left out (there are none
in the published list). Where the list gives several code points for a name, the first is kept.
"""
import sys


def main(src, dst):
    entries = []
    for line in open(src, encoding="ascii"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, codes = line.split(";")
        code = int(codes.split()[0], 16)
        if code > 0xFFFF:
            continue
        entries.append((name.encode("ascii"), code))
    entries.sort(key=lambda e: e[0])

    body = bytearray()
    first = {}
    index_size = 58 * 3
    for name, code in entries:
        if not 65 <= name[0] <= 122 or len(name) > 255:
            continue
        first.setdefault(name[0], index_size + len(body) + 1)
        body += bytes([len(name)]) + name + code.to_bytes(2, "little")
    table = bytearray()
    for letter in range(65, 123):
        table += first.get(letter, 0).to_bytes(3, "little")
    table += body

    with open(dst, "w", encoding="ascii") as out:
        out.write("// Generated from data/glyphlist.txt by data/tools/make_glyphlist.py. Do not edit.\n")
        out.write("#include <cstddef>\n\nnamespace lumora {\n\n")
        out.write("extern const unsigned char kGlyphListTable[] = {\n")
        for i in range(0, len(table), 20):
            out.write("    " + ",".join(str(b) for b in table[i:i + 20]) + ",\n")
        out.write("};\n")
        out.write(f"extern const size_t kGlyphListTableSize = {len(table)};\n")
        out.write(f"extern const int kGlyphListNameCount = {len(entries)};\n\n")
        out.write("} // namespace lumora\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
