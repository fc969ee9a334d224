#!/usr/bin/python3
"""Writes the category chip icons (PNG 200 x 230 with alpha) into ASSETS/icons.  Usage: make_category_icons.py ASSETS"""

import os
import re
import sys

import art
import motifs

WIDTH, HEIGHT = 200, 230

# Chip name, motif, colour pair.
ICONS = [
    ("ki-stimmen", "wave", (art.VIOLET, art.AQUA)),
    ("studio", "mic", ("#5a2bd9", "#00d9ff")),
    ("klassiker", "star", (art.YELLOW, art.ORANGE)),
    ("shooter", "crosshair", (art.ORANGE, art.YELLOW)),
    ("anime", "sparkle", (art.VIOLET_LT, art.AQUA_LT)),
    ("horror", "horns", (art.ORANGE, art.VIOLET)),
    ("funk-radio", "radio", (art.GREEN, art.AQUA)),
    ("favoriten", "heart", ("#ff3d8b", art.VIOLET_LT)),
    ("labor", "flask", (art.GREEN_LT, art.AQUA)),
    ("trending", "flame", (art.ORANGE, art.YELLOW)),
]


def bolder(content, factor):
    """Thicker strokes, so the icon still reads at 20 px."""
    return re.sub(r'stroke-width="([0-9.]+)"', lambda m: f'stroke-width="{float(m.group(1)) * factor:.1f}"', content)


def icon_svg(motif, pair):
    c1, c2 = pair
    defs = art.linear("accent", c1, c2) + art.linear("line", c2, c1) + art.glow_filter("glow", 4)
    content = bolder(motifs.MOTIFS[motif]("url(#line)", "url(#accent)", c2), 1.6)
    return art.svg(WIDTH, HEIGHT, defs, f'<g filter="url(#glow)">{motifs.place(content, 100, 115, 172)}</g>')


def main():
    folder = art.out_dir(sys.argv[1], "icons")
    for name, motif, pair in ICONS:
        art.write_png_alpha(icon_svg(motif, pair), os.path.join(folder, f"cat-{name}.png"))


if __name__ == "__main__":
    main()
