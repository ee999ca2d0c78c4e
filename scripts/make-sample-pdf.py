#!/usr/bin/env python3
"""Writes docs/sample.pdf: a small PDF 1.4 file whose pages print their own number.

Usage: scripts/make-sample-pdf.py [PAGES] [OUTPUT]   (defaults: 5, docs/sample.pdf)

The file is written by hand, offsets computed, so that it is byte for byte the same on every
run and needs nothing beyond Python.
"""

import os
import sys


def sample_pdf(page_count):
    objects = []
    kids = " ".join(f"{4 + 2 * i} 0 R" for i in range(page_count))
    objects.append("<< /Type /Catalog /Pages 2 0 R >>")
    objects.append(f"<< /Type /Pages /Kids [ {kids} ] /Count {page_count} >>")
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for n in range(1, page_count + 1):
        content = f"BT /F1 48 Tf 160 420 Td (Page {n}) Tj ET"
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 595 842 ] "
            f"/Resources << /Font << /F1 3 0 R >> >> /Contents {5 + 2 * (n - 1)} 0 R >>")
        objects.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode("latin-1")
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode("latin-1")
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode("latin-1")
    return bytes(out)


def main():
    pages = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "docs", "sample.pdf")
    with open(output, "wb") as f:
        f.write(sample_pdf(pages))


if __name__ == "__main__":
    main()
