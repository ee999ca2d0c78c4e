#!/usr/bin/env python3
"""Prints "name xMin yMin xMax yMax" for every glyph of a font program, as fontTools' BoundsPen
measures the outline: Type 1 (.t1/.pfa/.pfb; a program without its zeros-and-cleartomark
trailer, as PDF files embed them, gets one), OpenType (.otf) and bare CFF (.cff, CID-keyed
glyphs named "CID:" + CID). Reference for the Type 1 and CFF tests; exits with 2 when fontTools
is missing."""
import io
import sys

try:
    from fontTools.cffLib import CFFFontSet
    from fontTools.pens.boundsPen import BoundsPen
    from fontTools.t1Lib import T1Font
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit(2)

path = sys.argv[1]
if path.endswith(".cff"):
    fonts = CFFFontSet()
    with open(path, "rb") as f:
        fonts.decompile(io.BytesIO(f.read()), None)
    top = fonts[fonts.fontNames[0]]
    cid = hasattr(top, "ROS")
    glyphs = {}
    for name in top.CharStrings.keys():
        ours = name
        if cid:
            ours = "CID:0" if name == ".notdef" else "CID:%d" % int(name[3:])
        glyphs[ours] = top.CharStrings[name]
    for name in sorted(glyphs):
        pen = BoundsPen(None)
        glyphs[name].draw(pen)
        if pen.bounds is not None:
            print(name, *("%.3f" % v for v in pen.bounds))
    sys.exit(0)

if path.endswith((".otf", ".ttf")):
    font = TTFont(path)
else:
    with open(path, "rb") as f:
        data = f.read()
    if data[:1] != b"\x80" and b"cleartomark" not in data[-1024:]:
        data += b"\n" + b"0" * 512 + b"\ncleartomark\n"
        path = sys.argv[2] if len(sys.argv) > 2 else path + ".pfa"
        with open(path, "wb") as f:
            f.write(data)
    font = T1Font(path)
glyphs = font.getGlyphSet()
for name in sorted(glyphs.keys()):
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    if pen.bounds is not None:
        print(name, *("%.3f" % v for v in pen.bounds))
