#!/usr/bin/python3
"""Writes the empty-state pictures (PNG 1024 x 1024 with alpha) into ASSETS/empty.

Usage: make_empty_states.py ASSETS
"""

import os
import sys

import art
import motifs

SIZE = 1024

PICTURES = [
    ("ghost", "ghost", (art.VIOLET_LT, art.AQUA)),
    ("launchpad", "rocket", (art.VIOLET, art.AQUA)),
    ("controller", "gamepad", ("#5a2bd9", art.AQUA)),
]


def empty_svg(key, motif, pair):
    """A floating motif over a soft glow and its shadow, on a transparent ground."""
    c1, c2 = pair
    rng = art.seeded(key)
    defs = (art.linear("accent", c1, c2) + art.linear("line", c2, c1) + art.glow_filter("glow", 16)
            + art.blur_filter("soft", 90) + art.blur_filter("shadow", 18))
    body = [f'<circle cx="512" cy="470" r="300" fill="{c1}" opacity=".28" filter="url(#soft)"/>',
            f'<ellipse cx="512" cy="880" rx="240" ry="34" fill="{c2}" opacity=".22" filter="url(#shadow)"/>']
    for _ in range(14):
        x, y, r = rng.uniform(150, 874), rng.uniform(120, 800), rng.uniform(4, 10)
        body.append(f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{r:.1f}" fill="{c2 if rng.random() < .5 else c1}" '
                    f'opacity="{rng.uniform(.4, .9):.2f}"/>')
    drawing = motifs.MOTIFS[motif]("url(#line)", "url(#accent)", c2)
    body.append(f'<g filter="url(#glow)">{motifs.place(drawing, 512, 480, 640)}</g>')
    return art.svg(SIZE, SIZE, defs, "".join(body))


def main():
    folder = art.out_dir(sys.argv[1], "empty")
    for key, motif, pair in PICTURES:
        art.write_png_alpha(empty_svg(key, motif, pair), os.path.join(folder, key + ".png"))


if __name__ == "__main__":
    main()
