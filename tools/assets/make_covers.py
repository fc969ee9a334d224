#!/usr/bin/python3
"""Writes the voice covers (JPEG 384 x 384, drawn at 1024) into ASSETS/voices.  Usage: make_covers.py ASSETS"""

import math
import os
import sys

import art
import motifs
import voices

SIZE = 1024
# Cards show a cover at up to about 190 px; twice that stays sharp on double-density screens, and a screen of 30
# covers decodes a seventh of the pixels of full-size ones.
STORED = 384


def background(rng, c1, c2, variant):
    """Dark ground with two soft colour blobs and one of four quiet patterns."""
    parts = [f'<rect width="{SIZE}" height="{SIZE}" fill="url(#ground)"/>']
    bx, by = rng.uniform(620, 900), rng.uniform(120, 360)
    parts.append(f'<circle cx="{bx:.0f}" cy="{by:.0f}" r="{rng.uniform(300, 380):.0f}" fill="{c1}" '
                 f'opacity=".55" filter="url(#soft)"/>')
    parts.append(f'<circle cx="{rng.uniform(80, 360):.0f}" cy="{rng.uniform(660, 900):.0f}" '
                 f'r="{rng.uniform(240, 320):.0f}" fill="{c2}" opacity=".35" filter="url(#soft)"/>')
    if variant == 0:
        parts.append("".join(f'<circle cx="512" cy="440" r="{r}" fill="none" stroke="#ffffff" '
                             f'stroke-opacity="{0.08 - r / 12000:.3f}" stroke-width="2"/>'
                             for r in range(180, 760, 58)))
    elif variant == 1:
        dots = []
        for gy in range(40, SIZE, 48):
            for gx in range(40, SIZE, 48):
                dots.append(f'<circle cx="{gx}" cy="{gy}" r="2.2"/>')
        parts.append(f'<g fill="#ffffff" fill-opacity=".07">{"".join(dots)}</g>')
    elif variant == 2:
        parts.append("".join(f'<line x1="{x}" y1="0" x2="{x + SIZE}" y2="{SIZE}" stroke="#ffffff" '
                             f'stroke-opacity=".05" stroke-width="3"/>' for x in range(-SIZE, SIZE, 56)))
    else:
        bars = []
        for i in range(32):
            h = 40 + 220 * abs(math.sin(i * 0.55 + rng.uniform(0, 0.6))) * rng.uniform(0.5, 1.0)
            bars.append(f'<rect x="{i * 32 + 4}" y="{SIZE - 210 - h:.0f}" width="20" height="{h:.0f}" rx="10"/>')
        parts.append(f'<g fill="url(#accent)" fill-opacity=".16">{"".join(bars)}</g>')
    stars = "".join(f'<circle cx="{rng.uniform(0, SIZE):.0f}" cy="{rng.uniform(0, 720):.0f}" '
                    f'r="{rng.uniform(1.2, 3.2):.1f}" fill="#ffffff" opacity="{rng.uniform(.15, .5):.2f}"/>'
                    for _ in range(40))
    parts.append(stars)
    return "".join(parts)


def cover_svg(name, tag, motif, pair, key):
    c1, c2 = pair
    rng = art.seeded(key)
    variant = sum(ord(c) for c in key) % 4
    letter = art.esc(name.split()[-1][0] if name.startswith("Der ") or name.startswith("Opa ") else name[0])
    defs = (f'<radialGradient id="ground" cx=".5" cy=".38" r=".8"><stop offset="0" stop-color="{art.SURFACE2}"/>'
            f'<stop offset="1" stop-color="{art.DEEP}"/></radialGradient>'
            + art.linear("accent", c1, c2) + art.linear("line", c2, c1, 0, 0, 1, 1)
            + f'<linearGradient id="shade" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{art.DEEP}" '
            f'stop-opacity="0"/><stop offset=".6" stop-color="{art.DEEP}" stop-opacity=".85"/></linearGradient>'
            + art.blur_filter("soft", 120) + art.glow_filter("glow", 14))
    body = [background(rng, c1, c2, variant)]
    body.append(f'<text x="512" y="700" text-anchor="middle" font-family="{art.FONT}" font-weight="900" '
                f'font-size="760" fill="#ffffff" fill-opacity=".045">{letter}</text>')
    if motif == "ring":
        art_part = motifs.initial_ring("url(#line)", "url(#accent)", c2, letter, rng.randrange(4))
    else:
        art_part = motifs.MOTIFS[motif]("url(#line)", "url(#accent)", c2)
    body.append(f'<g filter="url(#glow)">{motifs.place(art_part, 512, 420, 520)}</g>')
    body.append(f'<rect x="0" y="700" width="{SIZE}" height="324" fill="url(#shade)"/>')
    size = 118 if len(name) <= 9 else 96
    body.append(f'<text x="512" y="860" text-anchor="middle" font-family="{art.FONT}" font-weight="800" '
                f'font-size="{size}" letter-spacing="-2" fill="{art.TEXT}">{art.esc(name)}</text>')
    body.append(f'<rect x="{512 - 11.5 * len(tag) - 36:.0f}" y="900" width="{23 * len(tag) + 72:.0f}" height="68" '
                f'rx="34" fill="#ffffff" fill-opacity=".07" stroke="url(#accent)" stroke-width="3"/>')
    body.append(f'<text x="512" y="946" text-anchor="middle" font-family="{art.FONT}" font-weight="600" '
                f'font-size="40" fill="{art.AQUA_LT}">{art.esc(tag)}</text>')
    return art.svg(SIZE, SIZE, defs, "".join(body))


def main():
    folder = art.out_dir(sys.argv[1], "voices")
    for _engine, name, tag, _cat, stem, motif, pair in voices.CATALOGUE:
        art.write_jpeg(cover_svg(name, tag, motif, pair, stem), os.path.join(folder, stem + ".jpeg"), size=STORED)
    for name, tag, stem, motif, pair in voices.EXTRA_COVERS:
        art.write_jpeg(cover_svg(name, tag, motif, pair, stem), os.path.join(folder, stem + ".jpeg"), size=STORED)


if __name__ == "__main__":
    main()
