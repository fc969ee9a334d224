#!/usr/bin/python3
"""Writes the six soundboard tile pictures (JPEG 256 x 256, drawn at 1024) into ASSETS/sounds.  Usage: make_tiles.py ASSETS

The page lays each sound's name over the tile's lower edge, so the art sits in the upper two thirds.
"""

import math
import os
import sys

import art

SIZE = 1024
# A tile shows its picture at 120 px; twice that stays sharp on double-density screens, and the soundboard decodes a
# sixteenth of the pixels of full-size pictures.
STORED = 256


def airhorn():
    return ('<rect x="150" y="330" width="170" height="250" rx="44" fill="url(#accent)" fill-opacity=".25" '
            'stroke="url(#line)" stroke-width="22"/>'
            '<rect x="196" y="270" width="78" height="60" rx="16" fill="url(#accent)"/>'
            '<path d="M320 420 H420 L700 250 V660 L420 490 H320 Z" fill="url(#accent)" fill-opacity=".3" '
            'stroke="url(#line)" stroke-width="22" stroke-linejoin="round"/>'
            '<path d="M770 330 Q820 455 770 580 M840 280 Q910 455 840 630 M910 230 Q1000 455 910 680" fill="none" '
            'stroke="url(#line)" stroke-width="20" stroke-linecap="round"/>')


def burst(cx, cy, points, outer, inner, rotation=0.0):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = rotation + i * math.pi / points
        pts.append(f"{cx + r * math.cos(a):.1f},{cy + r * math.sin(a):.1f}")
    return " ".join(pts)


def boom():
    return (f'<polygon points="{burst(512, 440, 14, 330, 190)}" fill="url(#accent)" stroke="{art.YELLOW}" '
            'stroke-width="10" stroke-linejoin="round"/>'
            f'<polygon points="{burst(512, 440, 12, 200, 120, 0.3)}" fill="{art.YELLOW}" fill-opacity=".85"/>'
            f'<circle cx="512" cy="440" r="70" fill="#ffffff" fill-opacity=".9"/>'
            '<circle cx="512" cy="440" r="400" fill="none" stroke="url(#line)" stroke-width="8" '
            'stroke-opacity=".5" stroke-dasharray="30 40"/>')


def vine_boom():
    rings = "".join(f'<circle cx="512" cy="440" r="{r}" fill="none" stroke="url(#line)" stroke-width="{16 - i * 3}" '
                    f'stroke-opacity="{0.9 - i * 0.18:.2f}"/>' for i, r in enumerate((230, 300, 370, 440)))
    return (rings + '<circle cx="512" cy="440" r="170" fill="url(#accent)" fill-opacity=".3" stroke="url(#line)" '
            'stroke-width="20"/>'
            '<circle cx="512" cy="440" r="80" fill="url(#accent)"/><circle cx="512" cy="440" r="26" fill="#ffffff"/>'
            f'<text x="512" y="250" text-anchor="middle" font-family="{art.FONT}" font-weight="900" font-size="150" '
            f'fill="{art.TEXT}" letter-spacing="6" transform="rotate(-6 512 200)">BOOM</text>')


def applause(rng):
    hand = ('<path d="M10 90 C10 20 140 20 140 90 V250 C140 320 10 320 10 250 Z" fill="url(#accent)" '
            'fill-opacity=".3"/><path d="M140 190 C190 160 200 120 176 104 C156 92 140 120 140 140" fill="none"/>'
            '<path d="M53 46 V150 M97 46 V150" fill="none" stroke-width="12"/>')
    hands = ('<g stroke="url(#line)" stroke-width="20" stroke-linejoin="round" stroke-linecap="round">'
             f'<g transform="rotate(-18 400 590) translate(325 260)">{hand}</g>'
             f'<g transform="rotate(18 624 590) translate(699 260) scale(-1 1)">{hand}</g>'
             '<path d="M512 170 V110 M420 200 L380 150 M604 200 L644 150" fill="none"/></g>')
    confetti = []
    colours = (art.AQUA, art.VIOLET_LT, art.YELLOW, art.GREEN, art.ORANGE)
    for _ in range(46):
        x, y = rng.uniform(60, 964), rng.uniform(60, 720)
        if 280 < x < 744 and 150 < y < 640:
            continue
        confetti.append(f'<rect x="{x:.0f}" y="{y:.0f}" width="{rng.uniform(14, 30):.0f}" height="12" rx="4" '
                        f'fill="{rng.choice(colours)}" transform="rotate({rng.uniform(0, 180):.0f} {x:.0f} {y:.0f})"/>')
    return "".join(confetti) + hands


def trombone():
    notes = "".join(f'<g transform="translate({x} {y}) rotate(-12)"><ellipse cx="0" cy="0" rx="30" ry="22" '
                    f'fill="url(#accent)"/><path d="M26 -6 V-110" stroke="url(#line)" stroke-width="10" '
                    f'stroke-linecap="round"/></g>'
                    for x, y in ((700, 230), (790, 320), (870, 420), (930, 540)))
    return ('<g fill="none" stroke="url(#line)" stroke-width="22" stroke-linecap="round" stroke-linejoin="round">'
            '<path d="M120 420 H560 M120 500 H560 M160 420 Q110 460 160 500 M300 420 V500"/>'
            '<path d="M560 390 V530 M120 420 V500"/>'
            '<path d="M560 400 L640 330 V590 L560 520"/></g>'
            '<path d="M640 330 L700 300 V620 L640 590 Z" fill="url(#accent)" fill-opacity=".45"/>'
            + notes +
            '<path d="M300 600 Q286 640 300 660 Q314 640 300 600 Z" fill="#abfff9" fill-opacity=".8"/>')


def nein():
    pts = burst(512, 430, 4, 330, 330, math.pi / 8).split()
    octagon = " ".join(pts[i] for i in range(8))
    return (f'<polygon points="{octagon}" fill="{art.ORANGE}" stroke="#ffffff" stroke-width="22" '
            'stroke-linejoin="round"/>'
            f'<polygon points="{octagon}" fill="none" stroke="{art.ORANGE}" stroke-width="8" '
            'transform="translate(512 430) scale(1.12) translate(-512 -430)" stroke-opacity=".6"/>'
            f'<text x="512" y="480" text-anchor="middle" font-family="{art.FONT}" font-weight="900" font-size="160" '
            'fill="#ffffff" letter-spacing="2">NEIN!</text>')


TILES = [
    ("airhorn", airhorn, (art.YELLOW, art.ORANGE)),
    ("boom", boom, (art.ORANGE, art.VIOLET)),
    ("vine-boom", vine_boom, (art.VIOLET, art.AQUA)),
    ("applaus", applause, (art.AQUA, art.VIOLET_LT)),
    ("traurige-posaune", trombone, ("#5a2bd9", "#00d9ff")),
    ("nein", nein, (art.ORANGE, "#ff3d8b")),
]


def tile_svg(key, draw, pair):
    c1, c2 = pair
    rng = art.seeded(key)
    defs = (f'<radialGradient id="ground" cx=".5" cy=".4" r=".75"><stop offset="0" stop-color="{art.SURFACE2}"/>'
            f'<stop offset="1" stop-color="{art.DEEP}"/></radialGradient>'
            + art.linear("accent", c1, c2) + art.linear("line", c2, c1) + art.blur_filter("soft", 110)
            + art.glow_filter("glow", 12))
    art_part = draw(rng) if draw is applause else draw()
    body = (f'<rect width="{SIZE}" height="{SIZE}" fill="url(#ground)"/>'
            f'<circle cx="512" cy="420" r="360" fill="{c1}" opacity=".35" filter="url(#soft)"/>'
            f'<circle cx="820" cy="860" r="260" fill="{c2}" opacity=".25" filter="url(#soft)"/>'
            f'<g filter="url(#glow)">{art_part}</g>')
    return art.svg(SIZE, SIZE, defs, body)


def main():
    folder = art.out_dir(sys.argv[1], "sounds")
    for key, draw, pair in TILES:
        art.write_jpeg(tile_svg(key, draw, pair), os.path.join(folder, key + ".jpeg"), size=STORED)


if __name__ == "__main__":
    main()
