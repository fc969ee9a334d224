"""Shared drawing pieces for the page's pictures: palette, SVG frame, the wave mark and rasterising.

SVG is written here and rendered with rsvg-convert; ImageMagick only re-encodes (JPEG quality, PNG with alpha).
"""

import os
import random
import subprocess
import tempfile

DEEP = "#040606"
DEEP2 = "#090f0f"
SURFACE = "#0c0c0c"
SURFACE2 = "#1a1f1f"
SURFACE3 = "#343a3a"
VIOLET = "#811aff"
VIOLET_LT = "#c376ff"
VIOLET_PALE = "#d7b8ff"
AQUA = "#00fff6"
AQUA_LT = "#abfff9"
GREEN = "#63f420"
GREEN_LT = "#99f978"
YELLOW = "#eafe04"
ORANGE = "#ff5401"
TEXT = "#f1f5f5"
MUTED = "#a7adad"

# The page's wave mark, in its 40 x 40 view box.
WAVE_MARK_PATH = "M2 22 L8 22 L12 6 L17 35 L22 9 L27 31 L31 22 L38 22"

FONT = "Inter"


def seeded(name):
    """A random generator whose sequence depends only on the given name (fixed seed per picture)."""
    return random.Random(sum((i + 1) * ord(c) for i, c in enumerate(name)) * 7919 + len(name))


def esc(text):
    """Text made safe for SVG character data."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def linear(gid, c1, c2, x1=0, y1=0, x2=1, y2=1):
    """A two-stop linear gradient definition in bounding-box units."""
    return (f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">'
            f'<stop offset="0" stop-color="{c1}"/><stop offset="1" stop-color="{c2}"/></linearGradient>')


def glow_filter(fid, deviation):
    """A filter that lays a blurred copy of the shape under the shape itself."""
    return (f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
            f'<feGaussianBlur in="SourceGraphic" stdDeviation="{deviation}" result="b"/>'
            f'<feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>')


def blur_filter(fid, deviation):
    """A plain blur filter (soft light blobs)."""
    return (f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
            f'<feGaussianBlur stdDeviation="{deviation}"/></filter>')


def svg(width, height, defs, body):
    """A complete SVG document of the given pixel size."""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}"><defs>{defs}</defs>{body}</svg>')


def wave_mark(x, y, size, stroke_ref, stroke_width=2.4):
    """The wave mark scaled into a size x size square at (x, y); stroke width in mark units."""
    s = size / 40.0
    return (f'<g transform="translate({x:.2f} {y:.2f}) scale({s:.4f})"><path d="{WAVE_MARK_PATH}" fill="none" '
            f'stroke="{stroke_ref}" stroke-width="{stroke_width}" stroke-linecap="round" '
            f'stroke-linejoin="round"/></g>')


def wave_mark_gradient(gid, size):
    """The mark's diagonal violet-to-aqua gradient in user units of a size x size square at the origin."""
    return (f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="{size}" y2="{size}">'
            f'<stop offset="0" stop-color="{VIOLET}"/><stop offset="1" stop-color="{AQUA}"/></linearGradient>')


def _rsvg(svg_text, png_path):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False, encoding="utf-8") as f:
        f.write(svg_text)
        svg_path = f.name
    try:
        subprocess.run(["rsvg-convert", "-f", "png", "-o", png_path, svg_path], check=True)
    finally:
        os.unlink(svg_path)


def write_jpeg(svg_text, out_path, quality=86, size=None):
    """Renders the SVG and writes it as a baseline JPEG without metadata, scaled down to size x size when given."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "r.png")
        _rsvg(svg_text, png)
        scale = ["-resize", f"{size}x{size}"] if size else []
        subprocess.run(["convert", png, *scale, "-strip", "-background", DEEP, "-alpha", "remove", "-sampling-factor",
                        "4:2:0", "-quality", str(quality), "-interlace", "none", "jpeg:" + out_path], check=True)


def write_png_alpha(svg_text, out_path):
    """Renders the SVG and writes an 8-bit RGBA PNG without time or metadata chunks."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "r.png")
        _rsvg(svg_text, png)
        subprocess.run(["convert", png, "-strip", "-define", "png:exclude-chunks=date,time", "-define",
                        "png:format=png32", "png32:" + out_path], check=True)


def out_dir(root, *parts):
    """The folder under root, created when missing."""
    path = os.path.join(root, *parts)
    os.makedirs(path, exist_ok=True)
    return path
