#!/usr/bin/python3
"""Makes the app's text and display fonts from the web-font packages.

The packages ship each weight split by character range (latin, latin-ext); a desktop app
needs one file per weight that holds both, or Qt draws Lithuanian letters from a fallback
font. Run once by hand when the fonts change; the results live in app/assets/fonts. Besides the
merge, each file gets its family names and its line height (see fit_line), and the display
face a plain zero (see plain_zero). The merged files are Modified Versions under the SIL Open
Font License, which keeps the originals' Reserved Font Names ("Mona", "Hubot") from them:
they carry family names of the app's own (TEXT_FAMILY, DISPLAY_FAMILY; app/core/theme/
app_fonts.h reads them), and each licence file says what they derive from.

    npm pack @fontsource/mona-sans@5.3.0 @fontsource-variable/hubot-sans@5.3.0   (in a scratch folder)
    tar xzf each into <scratch>/<package name without .tgz>/
    /usr/bin/python3 tools/fonts/merge_web_fonts.py <scratch> app/assets/fonts

Needs python3-fonttools and python3-brotli (Debian: apt-get install python3-fonttools
python3-brotli); no build or test step runs it, so scripts/setup does not install them. The
files' dates are fixed (CREATED, MODIFIED), so the same packages give the same bytes.
"""
import glob
import os
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

WEIGHTS = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold"}
# The app's family name of each face (also the file names' stem), and the package it comes from.
TEXT_FAMILY = "MirevoText"        # from Mona Sans
DISPLAY_FAMILY = "MirevoDisplay"  # from Hubot Sans
RANGES = ("latin", "latin-ext")
# head.created and head.modified of every file: the dates of the fonts' first making (2026-12-16).
CREATED, MODIFIED = 3880230708, 3880265632
# What the app shows must come from the font itself.
MUST_COVER = "AaĄąČčĘęĖėĮįŠšŲųŪūŽž€−–—„“”…0123456789%"


def one_file(pattern):
    found = glob.glob(pattern)
    if len(found) != 1:
        sys.exit(f"expected one file for {pattern}, found {found}")
    return found[0]


def text_face(scratch, weight):
    return [TTFont(one_file(f"{scratch}/*mona-sans*/package/files/mona-sans-{r}-{weight}-normal.woff2")) for r in RANGES]


def display_face(scratch, weight):
    parts = []
    for r in RANGES:
        var = TTFont(one_file(f"{scratch}/*hubot-sans*/package/files/hubot-sans-{r}-wght-normal.woff2"))
        parts.append(instancer.instantiateVariableFont(var, {"wght": weight}, updateFontNames=False))
    return parts


def merged(parts, tmp):
    paths = []
    for i, part in enumerate(parts):
        part.flavor = None
        # The merger wants the same tables in every part; the ranges' style tables differ.
        for tag in ("STAT", "MVAR", "HVAR", "avar", "fvar", "gvar"):
            if tag in part:
                del part[tag]
        path = f"{tmp}-{i}.ttf"
        part.save(path)
        paths.append(path)
    font = Merger().merge(paths)
    for path in paths:
        os.remove(path)
    return font


def name_it(font, family, weight):
    style = WEIGHTS[weight]
    table = font["name"]
    # Plain family plus a typographic family, so Qt finds every weight under one name.
    keep = {0, 13, 14}
    table.names = [n for n in table.names if n.nameID in keep]
    legacy_style = "Regular" if weight == 400 else style
    legacy_family = family if weight in (400, 700) else f"{family} {style}"
    if weight == 700:
        legacy_style = "Bold"
    for nid, value in ((1, legacy_family), (2, legacy_style), (3, f"{family}-{style}"), (4, f"{family} {style}"),
                       (5, "Version 1.0"), (6, f"{family}-{style}"), (16, family), (17, style)):
        table.setName(value, nid, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight
    fs = font["OS/2"].fsSelection & ~0b1100001  # italic, bold, regular bits
    font["OS/2"].fsSelection = fs | (0b100000 if weight == 700 else 0b1000000)
    font["head"].macStyle = 1 if weight == 700 else 0


def fit_line(font):
    """Makes the font's line the height of its own glyphs.

    The web fonts keep a line of about 1.41 em, room above and below that none of their
    letters uses (the tallest, an accented capital, ends near 1.0 em; the lowest, a cedilla
    or an ogonek, near -0.3 em). Qt takes the line height of every label, field and button
    from these figures, so that empty room would make each row of the app taller for
    nothing. The line is set to the font's glyph bounds: nothing the font draws leaves it,
    also where Windows clips to the win metrics.
    """
    head, hhea, os2 = font["head"], font["hhea"], font["OS/2"]
    head.recalcBBoxes = True
    ascent, descent = head.yMax, head.yMin
    hhea.ascent, hhea.descent, hhea.lineGap = ascent, descent, 0
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, descent, 0
    os2.usWinAscent, os2.usWinDescent = ascent, -descent


def fit_underline(font):
    """The text face's web font gives its underline a thickness of 0.32 em (the display
    face's is 0.07 em), which draws a bar under a link; the underline takes the font's own
    strikeout thickness instead."""
    post, os2 = font["post"], font["OS/2"]
    if post.underlineThickness > 2 * os2.yStrikeoutSize:
        post.underlineThickness = os2.yStrikeoutSize


def plain_zero(font):
    """Takes the bar out of the display face's zero.

    The display face crosses its zero with a bar, drawn as a rectangle of its own laid over
    the counter; at a glance that zero reads as a theta, and an amount such as 20.01 as 28.81.
    Without the rectangle what is left is the face's own plain oval, to its own width, so
    the figures keep their advances and line up as before. The default zero and the tabular
    one (zero.tf) carry the same bar.
    """
    glyf = font["glyf"]
    for name in ("zero", "zero.tf"):
        glyph = glyf[name]
        coords, ends, flags = glyph.getCoordinates(glyf)
        start, contours = 0, []
        for end in ends:
            contours.append(list(range(start, end + 1)))
            start = end + 1

        def is_bar(points):
            xs = {coords[i][0] for i in points}
            ys = {coords[i][1] for i in points}
            return len(points) == 4 and all(flags[i] & 1 for i in points) and len(xs) == 2 and len(ys) == 2

        bars = [c for c in contours if is_bar(c)]
        if len(contours) != 3 or len(bars) != 1:
            sys.exit(f"{name}: expected an oval, its counter and one bar, found {len(contours)} contours")
        keep = [i for c in contours if c is not bars[0] for i in c]
        glyph.coordinates = type(coords)([coords[i] for i in keep])
        glyph.flags = bytearray(flags[i] for i in keep)
        glyph.endPtsOfContours = []
        count = 0
        for c in contours:
            if c is not bars[0]:
                count += len(c)
                glyph.endPtsOfContours.append(count - 1)
        glyph.numberOfContours = len(glyph.endPtsOfContours)
        glyph.recalcBounds(glyf)


def check(font, label):
    cmap = font.getBestCmap()
    missing = [c for c in MUST_COVER if ord(c) not in cmap]
    if missing:
        sys.exit(f"{label} lacks {''.join(missing)}")


def main():
    scratch, out = sys.argv[1], sys.argv[2]
    for family, build in ((TEXT_FAMILY, text_face), (DISPLAY_FAMILY, display_face)):
        for weight, style in WEIGHTS.items():
            font = merged(build(scratch, weight), f"{out}/.{family}-{weight}")
            name_it(font, family, weight)
            if family == DISPLAY_FAMILY:
                plain_zero(font)
            fit_line(font)
            fit_underline(font)
            check(font, f"{family} {style}")
            font.recalcTimestamp = False
            font["head"].created, font["head"].modified = CREATED, MODIFIED
            font.save(f"{out}/{family}-{style}.ttf")
            print(f"{family}-{style}.ttf: {len(font.getGlyphOrder())} glyphs")


if __name__ == "__main__":
    main()
