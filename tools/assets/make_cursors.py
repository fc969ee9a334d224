#!/usr/bin/python3
"""Writes the arrow and hand cursors (PNG with alpha, 32 px and their 64 px twins) into ASSETS/cursors.

The arrow's tip lies on the page's hot spot (2, 2), the hand's finger tip on (13, 4), both in 32 px units.
Usage: make_cursors.py ASSETS
"""

import os
import sys

import art

ARROW = "M2 2 L2 25 L7.6 19.8 L11.6 28.6 L15.4 27 L11.5 18.4 L19 18.4 Z"
HAND = ("M11 14.5 V5.4 C11 3.4 15.5 3.4 15.5 5.4 V12.6 C15.5 11.2 19 11.2 19 12.8 V13.6 C19 12.2 22.5 12.2 22.5 "
        "13.8 V14.6 C22.5 13.2 26 13.2 26 14.8 V21 C26 25.6 23 29 18.6 29 H15.6 C12.6 29 11 27.6 9.6 25.6 L5 19.6 "
        "C4 18 5.8 16.2 7.4 17.3 L11 20 Z")


def cursor_svg(path, pixels):
    """The shape in a 32-unit box drawn at the given pixel size: aqua rim, dark outline, light gradient fill."""
    defs = ('<linearGradient id="fill" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ffffff"/>'
            f'<stop offset="1" stop-color="{art.AQUA_LT}"/></linearGradient>'
            f'<linearGradient id="rim" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{art.VIOLET}"/>'
            f'<stop offset="1" stop-color="{art.AQUA}"/></linearGradient>')
    body = (f'<g transform="scale({pixels / 32})">'
            f'<path d="{path}" fill="none" stroke="url(#rim)" stroke-opacity=".55" stroke-width="2.6" '
            'stroke-linejoin="round"/>'
            f'<path d="{path}" fill="url(#fill)" stroke="{art.DEEP}" stroke-width="1.2" stroke-linejoin="round"/>'
            '</g>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{pixels}" height="{pixels}" '
            f'viewBox="0 0 {pixels} {pixels}"><defs>{defs}</defs>{body}</svg>')


def main():
    folder = art.out_dir(sys.argv[1], "cursors")
    for name, path in (("cursor-arrow", ARROW), ("cursor-hand", HAND)):
        art.write_png_alpha(cursor_svg(path, 32), os.path.join(folder, name + ".png"))
        art.write_png_alpha(cursor_svg(path, 64), os.path.join(folder, name + "@2x.png"))


if __name__ == "__main__":
    main()
