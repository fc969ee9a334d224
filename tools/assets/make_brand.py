#!/usr/bin/python3
"""Writes the brand pictures into ASSETS/brand; the app icon's SVG is also what the build icons come from.

Usage: make_brand.py ASSETS            all brand pictures
       make_brand.py --icon-svg FILE   the app icon with transparent corners, as SVG
"""

import math
import os
import sys

import art
import motifs

ICON = 1024


def app_icon_svg(transparent_corners):
    """The wave mark on a dark rounded tile; JPEG fills the corners with the page ground instead."""
    mark = 600
    defs = (art.wave_mark_gradient("mark", 40)
            + f'<linearGradient id="tile" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{art.SURFACE2}"/>'
            f'<stop offset="1" stop-color="{art.DEEP}"/></linearGradient>'
            + art.linear("rim", art.VIOLET, art.AQUA) + art.blur_filter("soft", 90) + art.glow_filter("glow", 1.1))
    body = []
    if not transparent_corners:
        body.append(f'<rect width="{ICON}" height="{ICON}" fill="{art.DEEP}"/>')
    body.append('<rect x="40" y="40" width="944" height="944" rx="220" fill="url(#tile)"/>')
    body.append(f'<circle cx="340" cy="300" r="260" fill="{art.VIOLET}" opacity=".35" filter="url(#soft)"/>')
    body.append(f'<circle cx="700" cy="740" r="240" fill="{art.AQUA}" opacity=".22" filter="url(#soft)"/>')
    body.append('<rect x="40" y="40" width="944" height="944" rx="220" fill="none" stroke="url(#rim)" '
                'stroke-width="10" stroke-opacity=".8"/>')
    body.append(f'<g filter="url(#glow)">{art.wave_mark((ICON - mark) / 2, (ICON - mark) / 2, mark, "url(#mark)")}'
                '</g>')
    return art.svg(ICON, ICON, defs, "".join(body))


def emblem_svg(hexagon):
    """A round (or hexagonal) badge around the wave mark, with orbit dots."""
    defs = (art.wave_mark_gradient("mark", 40) + art.linear("rim", art.VIOLET, art.AQUA)
            + art.linear("rim2", art.AQUA, art.VIOLET_LT) + art.blur_filter("soft", 100)
            + art.glow_filter("glow", 1.0) + art.glow_filter("glowbig", 12)
            + f'<radialGradient id="core" cx=".5" cy=".45" r=".6"><stop offset="0" stop-color="{art.SURFACE2}"/>'
            f'<stop offset="1" stop-color="{art.DEEP2}"/></radialGradient>')
    body = [f'<rect width="{ICON}" height="{ICON}" fill="{art.DEEP}"/>',
            f'<circle cx="512" cy="512" r="420" fill="{art.VIOLET}" opacity=".28" filter="url(#soft)"/>']
    if hexagon:
        pts = " ".join(f"{512 + 400 * math.cos(math.pi / 6 + i * math.pi / 3):.1f},"
                       f"{512 + 400 * math.sin(math.pi / 6 + i * math.pi / 3):.1f}" for i in range(6))
        body.append(f'<polygon points="{pts}" fill="url(#core)" stroke="url(#rim)" stroke-width="14" '
                    'stroke-linejoin="round" filter="url(#glowbig)"/>')
        inner = " ".join(f"{512 + 340 * math.cos(math.pi / 6 + i * math.pi / 3):.1f},"
                         f"{512 + 340 * math.sin(math.pi / 6 + i * math.pi / 3):.1f}" for i in range(6))
        body.append(f'<polygon points="{inner}" fill="none" stroke="url(#rim2)" stroke-width="4" '
                    'stroke-opacity=".5" stroke-linejoin="round"/>')
    else:
        body.append('<circle cx="512" cy="512" r="390" fill="url(#core)" stroke="url(#rim)" stroke-width="14" '
                    'filter="url(#glowbig)"/>')
        body.append('<circle cx="512" cy="512" r="448" fill="none" stroke="url(#rim2)" stroke-width="3" '
                    'stroke-opacity=".45" stroke-dasharray="4 22" stroke-linecap="round"/>')
        for i, (a, r) in enumerate([(-0.9, 9), (0.5, 14), (2.2, 7), (3.6, 11)]):
            colour = art.AQUA if i % 2 == 0 else art.VIOLET_LT
            body.append(f'<circle cx="{512 + 448 * math.cos(a):.1f}" cy="{512 + 448 * math.sin(a):.1f}" r="{r}" '
                        f'fill="{colour}" filter="url(#glowbig)"/>')
    mark = 520
    body.append(f'<g filter="url(#glow)">{art.wave_mark((ICON - mark) / 2, (ICON - mark) / 2, mark, "url(#mark)")}'
                '</g>')
    return art.svg(ICON, ICON, defs, "".join(body))


def hero_svg(orbiting):
    """The home screen's wide picture: a glowing microphone on the right, orbits or rising sound rings."""
    w, h = 1376, 768
    cx, cy = 1000, 384
    defs = (art.linear("accent", art.VIOLET, art.AQUA) + art.linear("line", art.AQUA, art.VIOLET_LT)
            + art.blur_filter("soft", 110) + art.glow_filter("glow", 12) + art.glow_filter("glowsmall", 6)
            + f'<radialGradient id="ground" cx=".72" cy=".5" r=".75"><stop offset="0" stop-color="#0b1216"/>'
            f'<stop offset="1" stop-color="{art.DEEP}"/></radialGradient>')
    body = [f'<rect width="{w}" height="{h}" fill="url(#ground)"/>',
            f'<circle cx="{cx + 60}" cy="{cy - 120}" r="300" fill="{art.VIOLET}" opacity=".45" filter="url(#soft)"/>',
            f'<circle cx="{cx - 160}" cy="{cy + 200}" r="240" fill="{art.AQUA}" opacity=".22" filter="url(#soft)"/>']
    rng = art.seeded("hero" if orbiting else "hero2")
    body.append("".join(f'<circle cx="{rng.uniform(0, w):.0f}" cy="{rng.uniform(0, h):.0f}" '
                        f'r="{rng.uniform(1, 2.6):.1f}" fill="#ffffff" opacity="{rng.uniform(.15, .5):.2f}"/>'
                        for _ in range(70)))
    for k in range(5):
        amp = 46 - 7 * k
        pts = " ".join(f"{x},{cy + 150 + amp * math.sin(x / (70 + 9 * k) + k * 0.9) * math.sin(math.pi * x / 1376):.1f}"
                       for x in range(0, w + 1, 16))
        body.append(f'<polyline points="{pts}" fill="none" stroke="url(#accent)" stroke-width="{3 - k * 0.4:.1f}" '
                    f'stroke-opacity="{0.5 - k * 0.08:.2f}"/>')
    if orbiting:
        for i, (rx, ry, rot) in enumerate([(330, 110, -18), (290, 90, 24), (380, 140, 4)]):
            body.append(f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" transform="rotate({rot} {cx} {cy})" '
                        f'fill="none" stroke="url(#line)" stroke-width="3" stroke-opacity="{0.65 - i * 0.15:.2f}"/>')
            a = 0.8 + i * 2.1
            px = cx + rx * math.cos(a) * math.cos(math.radians(rot)) - ry * math.sin(a) * math.sin(math.radians(rot))
            py = cy + rx * math.cos(a) * math.sin(math.radians(rot)) + ry * math.sin(a) * math.cos(math.radians(rot))
            colour = art.AQUA if i != 1 else art.VIOLET_LT
            body.append(f'<circle cx="{px:.1f}" cy="{py:.1f}" r="{12 - i * 2}" fill="{colour}" '
                        'filter="url(#glowsmall)"/>')
    else:
        for i in range(4):
            r = 170 + i * 62
            body.append(f'<circle cx="{cx}" cy="{cy - 40}" r="{r}" fill="none" stroke="url(#line)" stroke-width="3" '
                        f'stroke-opacity="{0.55 - i * 0.12:.2f}" stroke-dasharray="{40 + i * 20} {18 + i * 6}"/>')
        body.append(f'<ellipse cx="{cx}" cy="{cy + 290}" rx="150" ry="22" fill="{art.AQUA}" opacity=".25" '
                    'filter="url(#glowsmall)"/>')
    mic = motifs.mic("url(#line)", "url(#accent)", art.AQUA)
    body.append(f'<g filter="url(#glow)">{motifs.place(mic, cx, cy - (0 if orbiting else 40), 430)}</g>')
    return art.svg(w, h, defs, "".join(body))


def main():
    if sys.argv[1] == "--icon-svg":
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write(app_icon_svg(True))
        return
    folder = art.out_dir(sys.argv[1], "brand")
    art.write_jpeg(app_icon_svg(False), os.path.join(folder, "app-icon.jpeg"), 90)
    art.write_jpeg(emblem_svg(False), os.path.join(folder, "emblem.jpeg"), 90)
    art.write_jpeg(emblem_svg(True), os.path.join(folder, "emblem-2.jpeg"), 90)
    art.write_jpeg(hero_svg(True), os.path.join(folder, "hero-orbiting-mic.jpeg"))
    art.write_jpeg(hero_svg(False), os.path.join(folder, "hero-floating-mic.jpeg"))


if __name__ == "__main__":
    main()
