#!/usr/bin/env python3
"""Prints "name xMin yMin xMax yMax" for every glyph of a Type 1 (.t1/.pfa/.pfb) or OpenType
font, as fontTools' BoundsPen measures the outline. Reference for Type1CffTest; exits with 2
when fontTools is missing."""
import sys

try:
    from fontTools.pens.boundsPen import BoundsPen
    from fontTools.t1Lib import T1Font
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit(2)

path = sys.argv[1]
font = TTFont(path) if path.endswith((".otf", ".ttf")) else T1Font(path)
glyphs = font.getGlyphSet()
for name in sorted(glyphs.keys()):
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    if pen.bounds is not None:
        print(name, *("%.3f" % v for v in pen.bounds))
