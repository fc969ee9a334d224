"""Line-art motifs in a 200 x 200 box, drawn with a stroke paint, a fill paint and an accent colour.

Shapes without a fill of their own are outlines: `place` sets no fill for the whole group.

Every motif returns SVG elements without a transform; callers place them with `place`.
"""

import math


def place(content, cx, cy, size):
    """The motif's 200 x 200 box scaled to size and centred at (cx, cy)."""
    s = size / 200.0
    return (f'<g fill="none" transform="translate({cx - size / 2:.2f} {cy - size / 2:.2f}) scale({s:.4f})">'
            f'{content}</g>')


def _line(stroke, width=8):
    return f'stroke="{stroke}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"'


def robot(stroke, fill, accent):
    s = _line(stroke)
    return (f'<line x1="100" y1="24" x2="100" y2="48" {s}/><circle cx="100" cy="18" r="9" fill="{accent}"/>'
            f'<rect x="40" y="48" width="120" height="96" rx="24" fill="{fill}" fill-opacity=".18" {s}/>'
            f'<circle cx="75" cy="88" r="13" fill="{accent}"/><circle cx="125" cy="88" r="13" fill="{accent}"/>'
            f'<rect x="66" y="112" width="68" height="16" rx="8" {s}/>'
            f'<path d="M83 112 V128 M100 112 V128 M117 112 V128" {_line(stroke, 5)}/>'
            f'<rect x="24" y="80" width="16" height="34" rx="7" fill="{fill}" {_line(stroke, 6)}/>'
            f'<rect x="160" y="80" width="16" height="34" rx="7" fill="{fill}" {_line(stroke, 6)}/>'
            f'<path d="M82 144 V158 M118 144 V158 M36 192 Q38 160 72 158 H128 Q162 160 164 192" {s}/>')


def horns(stroke, fill, accent):
    s = _line(stroke)
    return (f'<path d="M70 74 C48 62 34 38 42 10 C54 36 72 48 94 60 Z" fill="{fill}" {_line(stroke, 5)}/>'
            f'<path d="M130 74 C152 62 166 38 158 10 C146 36 128 48 106 60 Z" fill="{fill}" {_line(stroke, 5)}/>'
            f'<path d="M52 96 Q52 62 100 62 Q148 62 148 96 V122 Q148 176 100 188 Q52 176 52 122 Z" '
            f'fill="{fill}" fill-opacity=".16" {s}/>'
            f'<path d="M64 104 L94 118 L70 126 Z" fill="{accent}"/><path d="M136 104 L106 118 L130 126 Z" '
            f'fill="{accent}"/>'
            f'<path d="M74 148 L84 158 L92 150 L100 160 L108 150 L116 158 L126 148" {_line(stroke, 6)}/>')


def alien(stroke, fill, accent):
    s = _line(stroke)
    eye_l = "M46 98 C60 76 92 82 94 114 C76 124 52 120 46 98 Z"
    eye_r = "M154 98 C140 76 108 82 106 114 C124 124 148 120 154 98 Z"
    return (f'<path d="M100 18 C154 18 178 60 172 100 C166 142 128 186 100 188 C72 186 34 142 28 100 '
            f'C22 60 46 18 100 18 Z" fill="{fill}" fill-opacity=".16" {s}/>'
            f'<path d="{eye_l}" fill="#040606" {_line(accent, 5)}/><path d="{eye_r}" fill="#040606" '
            f'{_line(accent, 5)}/>'
            f'<circle cx="66" cy="98" r="7" fill="{accent}"/><circle cx="134" cy="98" r="7" fill="{accent}"/>'
            f'<path d="M88 154 Q100 162 112 154" {_line(stroke, 6)}/>')


def radio(stroke, fill, accent):
    s = _line(stroke)
    return (f'<line x1="74" y1="60" x2="74" y2="14" {_line(stroke, 10)}/>'
            f'<rect x="54" y="60" width="92" height="130" rx="20" fill="{fill}" fill-opacity=".16" {s}/>'
            f'<rect x="70" y="78" width="60" height="32" rx="7" fill="{accent}" fill-opacity=".35" '
            f'{_line(stroke, 5)}/>'
            f'<path d="M74 128 H126 M74 142 H126 M74 156 H126 M74 170 H126" {_line(stroke, 5)}/>'
            f'<path d="M96 16 A24 24 0 0 1 96 50 M112 4 A40 40 0 0 1 112 62 M128 -8 A56 56 0 0 1 128 74" '
            f'{_line(accent, 7)}/>')


def headset(stroke, fill, accent):
    return (f'<path d="M38 116 C38 34 162 34 162 116" {_line(stroke, 12)}/>'
            f'<rect x="22" y="100" width="38" height="62" rx="16" fill="{fill}" {_line(stroke, 6)}/>'
            f'<rect x="140" y="100" width="38" height="62" rx="16" fill="{fill}" {_line(stroke, 6)}/>'
            f'<path d="M42 160 C46 188 80 192 104 186" {_line(stroke, 7)}/>'
            f'<rect x="102" y="176" width="28" height="18" rx="9" fill="{accent}"/>')


def mic(stroke, fill, accent):
    s = _line(stroke)
    return (f'<rect x="68" y="16" width="64" height="102" rx="32" fill="{fill}" fill-opacity=".2" {s}/>'
            f'<path d="M80 46 H120 M78 62 H122 M78 78 H122 M80 94 H120" {_line(accent, 5)}/>'
            f'<path d="M50 84 V98 Q50 144 100 144 Q150 144 150 98 V84" {s}/>'
            f'<path d="M100 144 V176 M68 184 H132" {s}/>')


def book(stroke, fill, accent):
    return (f'<path d="M100 70 C80 58 48 56 26 62 V166 C48 160 80 162 100 174 Z" fill="{fill}" '
            f'fill-opacity=".2" {_line(stroke, 7)}/>'
            f'<path d="M100 70 C120 58 152 56 174 62 V166 C152 160 120 162 100 174 Z" fill="{fill}" '
            f'fill-opacity=".2" {_line(stroke, 7)}/>'
            f'<path d="M42 88 H84 M42 106 H84 M42 124 H78 M116 88 H158 M116 106 H158 M122 124 H158" '
            f'{_line(stroke, 4)}/>'
            f'<path d="M52 36 Q64 18 76 36 T100 36 T124 36 T148 36" {_line(accent, 7)}/>')


def clapper(stroke, fill, accent):
    return (f'<rect x="32" y="82" width="136" height="96" rx="12" fill="{fill}" fill-opacity=".18" '
            f'{_line(stroke, 7)}/>'
            f'<path d="M32 58 L160 36 L166 62 L38 84 Z" fill="{fill}" {_line(stroke, 6)}/>'
            f'<path d="M62 54 L76 76 M94 48 L108 70 M126 43 L140 65" {_line("#040606", 7)}/>'
            f'<path d="M46 132 Q62 98 78 132 T110 132 T142 132 T158 132" {_line(accent, 8)}/>')


def chevrons(stroke, fill, accent):
    return (f'<path d="M30 50 L76 96 L30 142 M76 50 L122 96 L76 142 M122 50 L168 96 L122 142" '
            f'{_line(stroke, 14)}/>'
            f'<path d="M22 176 L32 164 L42 188 L52 162 L62 188 L72 164 L82 188 L92 162 L102 188 L112 164 '
            f'L122 188 L132 162 L142 188 L152 164 L162 188 L172 170" {_line(accent, 5)}/>')


def bolt(stroke, fill, accent):
    return (f'<path d="M116 10 L50 112 H96 L82 192 L152 82 H106 Z" fill="{fill}" {_line(stroke, 6)}/>'
            f'<path d="M28 60 L44 68 M172 140 L156 132 M34 150 L50 140 M166 50 L150 60" {_line(accent, 7)}/>')


def moon(stroke, fill, accent):
    return (f'<path d="M128 24 A78 78 0 1 0 176 130 A62 62 0 1 1 128 24 Z" fill="{fill}" fill-opacity=".5" '
            f'{_line(stroke, 7)}/>'
            f'<path d="M150 40 V64 M138 52 H162 M160 150 V166 M152 158 H168" {_line(accent, 6)}/>'
            f'<circle cx="56" cy="40" r="5" fill="{accent}"/>')


def gamepad(stroke, fill, accent):
    return (f'<path d="M50 72 H150 C176 72 190 112 188 140 C186 170 160 176 146 156 L132 138 H68 L54 156 '
            f'C40 176 14 170 12 140 C10 112 24 72 50 72 Z" fill="{fill}" fill-opacity=".18" {_line(stroke, 7)}/>'
            f'<path d="M60 92 V124 M44 108 H76" {_line(stroke, 9)}/>'
            f'<circle cx="136" cy="94" r="8" fill="{accent}"/><circle cx="154" cy="110" r="8" fill="{accent}"/>'
            f'<circle cx="118" cy="110" r="8" fill="{accent}"/><circle cx="136" cy="126" r="8" fill="{accent}"/>'
            f'<path d="M100 52 C90 38 70 44 78 58 L100 72 L122 58 C130 44 110 38 100 52 Z" fill="{accent}" '
            f'transform="translate(0 -20)"/>')


def sparkle(stroke, fill, accent):
    return (f'<path d="M96 16 C102 72 124 94 180 100 C124 106 102 128 96 184 C90 128 68 106 12 100 '
            f'C68 94 90 72 96 16 Z" fill="{fill}" {_line(stroke, 5)}/>'
            f'<path d="M160 22 C162 38 166 42 182 44 C166 46 162 50 160 66 C158 50 154 46 138 44 '
            f'C154 42 158 38 160 22 Z" fill="{accent}"/>'
            f'<path d="M40 146 C42 158 44 160 56 162 C44 164 42 166 40 178 C38 166 36 164 24 162 '
            f'C36 160 38 158 40 146 Z" fill="{accent}"/>')


def helmet(stroke, fill, accent):
    return (f'<path d="M38 112 C38 50 78 26 100 26 C122 26 162 50 162 112 V150 C162 172 140 186 100 186 '
            f'C60 186 38 172 38 150 Z" fill="{fill}" fill-opacity=".16" {_line(stroke, 7)}/>'
            f'<path d="M50 94 H150 L142 128 H58 Z" fill="{stroke}" fill-opacity=".3" {_line(stroke, 6)}/>'
            f'<circle cx="124" cy="111" r="9" fill="{accent}"/>'
            f'<path d="M100 26 V186 M112 150 H138 L150 138 M112 166 H130" {_line(stroke, 5)}/>'
            f'<circle cx="150" cy="138" r="5" fill="{accent}"/>')


def initial_ring(stroke, fill, accent, letter, style=0):
    """The voice's initial inside one of four frames (ticks, double ring, hexagon, orbit with satellites)."""
    if style == 0:
        ticks = " ".join(f"M{100 + 88 * c:.1f} {100 + 88 * s:.1f} L{100 + 96 * c:.1f} {100 + 96 * s:.1f}"
                         for c, s in _circle_points(36))
        frame = f'<path d="{ticks}" {_line(accent, 3)}/>'
    elif style == 1:
        frame = f'<circle cx="100" cy="100" r="92" {_line(accent, 3)} stroke-dasharray="2 9"/>'
    elif style == 2:
        hexagon = " L".join(f"{100 + 96 * math.cos(math.pi / 6 + i * math.pi / 3):.1f} "
                            f"{100 + 96 * math.sin(math.pi / 6 + i * math.pi / 3):.1f}" for i in range(6))
        frame = f'<path d="M{hexagon} Z" {_line(accent, 4)}/>'
    else:
        frame = (f'<ellipse cx="100" cy="100" rx="98" ry="40" transform="rotate(-24 100 100)" {_line(accent, 3)}/>'
                 f'<circle cx="186" cy="62" r="7" fill="{accent}"/><circle cx="14" cy="138" r="5" fill="{accent}"/>')
    return (f'<circle cx="100" cy="100" r="78" fill="{fill}" fill-opacity=".14" {_line(stroke, 6)}/>{frame}'
            f'<text x="100" y="132" text-anchor="middle" font-family="Inter" font-weight="800" font-size="96" '
            f'fill="{stroke}">{letter}</text>')


def star(stroke, fill, accent):
    pts = []
    for i in range(10):
        r = 90 if i % 2 == 0 else 38
        a = -math.pi / 2 + i * math.pi / 5
        pts.append(f"{100 + r * math.cos(a):.1f} {106 + r * math.sin(a):.1f}")
    return f'<path d="M{" L".join(pts)} Z" fill="{fill}" {_line(stroke, 6)}/>'


def crosshair(stroke, fill, accent):
    return (f'<circle cx="100" cy="100" r="64" {_line(stroke, 12)}/>'
            f'<path d="M100 14 V62 M100 138 V186 M14 100 H62 M138 100 H186" {_line(stroke, 12)}/>'
            f'<circle cx="100" cy="100" r="12" fill="{accent}"/>')


def heart(stroke, fill, accent):
    return (f'<path d="M100 172 L34 106 C10 82 20 40 56 36 C76 34 92 46 100 62 C108 46 124 34 144 36 '
            f'C180 40 190 82 166 106 Z" fill="{fill}" {_line(stroke, 6)}/>')


def flask(stroke, fill, accent):
    return (f'<path d="M78 20 H122 M86 20 V76 L34 166 C28 178 36 188 50 188 H150 C164 188 172 178 166 166 '
            f'L114 76 V20" {_line(stroke, 9)}/>'
            f'<path d="M56 136 H144 L162 170 C164 176 160 180 154 180 H46 C40 180 36 176 38 170 Z" '
            f'fill="{fill}"/>'
            f'<circle cx="88" cy="118" r="7" fill="{accent}"/><circle cx="110" cy="100" r="5" fill="{accent}"/>')


def flame(stroke, fill, accent):
    return (f'<path d="M100 12 C112 52 160 74 160 128 C160 166 132 190 100 190 C68 190 40 166 40 128 '
            f'C40 96 62 84 68 56 C82 72 84 90 84 102 C96 84 104 56 100 12 Z" fill="{fill}" {_line(stroke, 6)}/>'
            f'<path d="M100 110 C110 130 128 140 128 160 C128 176 116 186 100 186 C84 186 72 176 72 160 '
            f'C72 144 90 134 100 110 Z" fill="{accent}"/>')


def _circle_points(n):
    return [(math.cos(2 * math.pi * i / n), math.sin(2 * math.pi * i / n)) for i in range(n)]


def wave(stroke, fill, accent):
    return (f'<circle cx="100" cy="100" r="82" fill="{fill}" fill-opacity=".2" {_line(stroke, 8)}/>'
            f'<path d="M32 110 H56 L72 54 L90 158 L108 62 L126 144 L140 110 H168" {_line(accent, 11)}/>')


def ghost(stroke, fill, accent):
    return (f'<path d="M48 180 V92 C48 50 72 22 100 22 C128 22 152 50 152 92 V180 L135 164 L118 180 L100 164 '
            f'L82 180 L65 164 Z" fill="{fill}" fill-opacity=".22" {_line(stroke, 6)}/>'
            f'<ellipse cx="80" cy="92" rx="10" ry="15" fill="{accent}"/>'
            f'<ellipse cx="120" cy="92" rx="10" ry="15" fill="{accent}"/>'
            f'<ellipse cx="100" cy="128" rx="10" ry="12" {_line(stroke, 5)}/>')


def rocket(stroke, fill, accent):
    return (f'<path d="M84 140 Q100 196 116 140 Z" fill="{accent}"/>'
            f'<path d="M100 12 C132 38 142 82 136 132 H64 C58 82 68 38 100 12 Z" fill="{fill}" fill-opacity=".22" '
            f'{_line(stroke, 6)}/>'
            f'<circle cx="100" cy="74" r="17" fill="{accent}" fill-opacity=".5" {_line(stroke, 5)}/>'
            f'<path d="M66 102 L40 150 L68 140 M134 102 L160 150 L132 140" {_line(stroke, 6)}/>'
            f'<path d="M30 190 H170" {_line(stroke, 5)}/>')


def crown(stroke, fill, accent):
    return (f'<path d="M30 150 L22 62 L66 104 L100 40 L134 104 L178 62 L170 150 Z" fill="{fill}" fill-opacity=".25" '
            f'{_line(stroke, 7)}/>'
            f'<path d="M34 176 H166" {_line(stroke, 9)}/>'
            f'<circle cx="22" cy="56" r="9" fill="{accent}"/><circle cx="100" cy="32" r="10" fill="{accent}"/>'
            f'<circle cx="178" cy="56" r="9" fill="{accent}"/><circle cx="100" cy="124" r="12" fill="{accent}"/>')


def kawaii(stroke, fill, accent):
    return (f'<path d="M40 84 L34 26 L82 54 M160 84 L166 26 L118 54" fill="{fill}" fill-opacity=".3" '
            f'{_line(stroke, 6)}/>'
            f'<circle cx="100" cy="110" r="72" fill="{fill}" fill-opacity=".16" {_line(stroke, 7)}/>'
            f'<ellipse cx="72" cy="106" rx="15" ry="20" fill="{accent}"/>'
            f'<ellipse cx="128" cy="106" rx="15" ry="20" fill="{accent}"/>'
            f'<circle cx="77" cy="98" r="6" fill="#ffffff"/><circle cx="133" cy="98" r="6" fill="#ffffff"/>'
            f'<ellipse cx="56" cy="136" rx="11" ry="6" fill="#ff7ab8" fill-opacity=".7"/>'
            f'<ellipse cx="144" cy="136" rx="11" ry="6" fill="#ff7ab8" fill-opacity=".7"/>'
            f'<path d="M90 136 Q100 146 110 136" {_line(stroke, 5)}/>')


def snowflake(stroke, fill, accent):
    arms = []
    for i in range(6):
        a = math.radians(90 + i * 60)
        x, y = 100 + 84 * math.cos(a), 100 - 84 * math.sin(a)
        arms.append(f"M100 100 L{x:.1f} {y:.1f}")
        for d, k in ((48, 22), (70, 14)):
            bx, by = 100 + d * math.cos(a), 100 - d * math.sin(a)
            for side in (-1, 1):
                b = a + side * math.radians(45)
                arms.append(f"M{bx:.1f} {by:.1f} L{bx + k * math.cos(b):.1f} {by - k * math.sin(b):.1f}")
    return (f'<path d="{" ".join(arms)}" {_line(stroke, 8)}/>'
            f'<circle cx="100" cy="100" r="16" fill="{fill}"/>'
            f'<path d="M170 24 C172 36 174 38 186 40 C174 42 172 44 170 56 C168 44 166 42 154 40 '
            f'C166 38 168 36 170 24 Z" fill="{accent}"/>')


MOTIFS = {
    "robot": robot, "horns": horns, "alien": alien, "radio": radio, "headset": headset, "mic": mic,
    "book": book, "clapper": clapper, "chevrons": chevrons, "bolt": bolt, "moon": moon, "gamepad": gamepad,
    "sparkle": sparkle, "helmet": helmet, "star": star, "crosshair": crosshair, "heart": heart, "flask": flask,
    "flame": flame, "wave": wave, "ghost": ghost, "rocket": rocket, "crown": crown, "kawaii": kawaii,
    "snowflake": snowflake,
}
