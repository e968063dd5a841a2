#!/usr/bin/env python3
"""Draws the program's artwork as SVG files into resources/.

Run it again after changing a picture: python3 resources/tools/draw_artwork.py
Standard library only. The output stays within the SVG Tiny 1.2 subset that Qt's renderer
draws (no CSS, filters, masks or clip paths).

Pictures are drawn at about twice their control's 96-dpi size. Edges sit on even coordinates
and 2-unit strokes on odd ones, so they land on whole pixels at 96 dpi (scale 1/2) and at
192 dpi (scale 1).
"""

import math
import os

OUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

WINDOW = "#1B2A32"
TITLE = "#184E5C"
GREY = "#DBC2C2"
BLUE = "#65E2FC"
RED = "#F43D42"
EDIT_BG = "#131E24"
WHITE = "#EEF4F6"
EDGE = "#2E4754"
FONT = "DejaVu Sans, Liberation Sans, Arial, sans-serif"
CAP = 0.729  # cap height of the sans-serif faces, in em


def svg(w, h, body, defs=""):
    head = (
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
        f'width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
    )
    if defs:
        head += f"<defs>\n{defs}</defs>\n"
    return head + body + "</svg>\n"


def f(v):
    """A number as short SVG text."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def lin(id_, x1, y1, x2, y2, stops):
    s = "".join(
        f'<stop offset="{f(o)}" stop-color="{c}"'
        + (f' stop-opacity="{f(a)}"' if a != 1 else "")
        + "/>"
        for o, c, a in stops
    )
    return (
        f'<linearGradient id="{id_}" gradientUnits="userSpaceOnUse" '
        f'x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}">{s}</linearGradient>\n'
    )


def rad(id_, cx, cy, r, stops):
    s = "".join(
        f'<stop offset="{f(o)}" stop-color="{c}" stop-opacity="{f(a)}"/>' for o, c, a in stops
    )
    return (
        f'<radialGradient id="{id_}" gradientUnits="userSpaceOnUse" '
        f'cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}">{s}</radialGradient>\n'
    )


def rect(x, y, w, h, fill="none", r=0, stroke=None, sw=2, extra=""):
    a = f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"'
    if r:
        a += f' rx="{f(r)}" ry="{f(r)}"'
    a += f' fill="{fill}"'
    if stroke:
        a += f' stroke="{stroke}" stroke-width="{f(sw)}"'
    return a + f"{extra}/>\n"


def text(x, cy, s, size, fill, anchor="middle", weight="bold", extra=""):
    """Text whose capitals are centred on cy."""
    base = cy + CAP * size / 2
    return (
        f'<text x="{f(x)}" y="{f(base)}" font-family="{FONT}" font-size="{f(size)}" '
        f'font-weight="{weight}" fill="{fill}" text-anchor="{anchor}"{extra}>{s}</text>\n'
    )


def hline(x1, x2, y, colour, opacity, id_, fade=True):
    """A 2-unit line from y to y + 2 that fades out at both ends."""
    if not fade:
        return rect(x1, y, x2 - x1, 2, colour, extra=f' fill-opacity="{f(opacity)}"')
    d = lin(id_, x1, 0, x2, 0, [(0, colour, 0), (0.2, colour, opacity),
                                 (0.8, colour, opacity), (1, colour, 0)])
    return d, rect(x1, y, x2 - x1, 2, f"url(#{id_})")


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def hexagon(cx, cy, r):
    pts = [polar(cx, cy, r, -90 + 60 * k) for k in range(6)]
    return "M" + " L".join(f"{f(x)},{f(y)}" for x, y in pts) + " Z"


def cutter_path(cx, cy, r):
    """Four flutes of a milling cutter seen from its end, as one path."""
    d = ""
    for k in range(4):
        t = 90 * k - 90
        p0 = polar(cx, cy, r * 0.34, t - 62)
        p1 = polar(cx, cy, r, t)
        p2 = polar(cx, cy, r, t + 52)
        c = polar(cx, cy, r * 0.62, t + 6)
        p3 = polar(cx, cy, r * 0.34, t + 28)
        d += (
            f"M{f(p0[0])},{f(p0[1])} L{f(p1[0])},{f(p1[1])} "
            f"A{f(r)},{f(r)} 0 0 1 {f(p2[0])},{f(p2[1])} "
            f"Q{f(c[0])},{f(c[1])} {f(p3[0])},{f(p3[1])} "
            f"A{f(r * 0.34)},{f(r * 0.34)} 0 0 0 {f(p0[0])},{f(p0[1])} Z "
        )
    return d.strip()


def mark(cx, cy, r, ids, hex_fill=None, hex_stroke=BLUE, sw=None, cut=BLUE, hub=WINDOW):
    """The product's mark: a hexagon around the end of a four-flute cutter."""
    sw = sw if sw is not None else max(2, r * 0.09)
    defs = "" if hex_fill else lin(ids, cx, cy - r, cx, cy + r, [(0, "#233B46", 1), (1, "#152329", 1)])
    fill = hex_fill or f"url(#{ids})"
    body = f'<path d="{hexagon(cx, cy, r - sw / 2)}" fill="{fill}"'
    if hex_stroke:
        body += f' stroke="{hex_stroke}" stroke-width="{f(sw)}" stroke-linejoin="round"'
    body += "/>\n"
    body += f'<path d="{cutter_path(cx, cy, r * 0.62)}" fill="{cut}"/>\n'
    body += f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r * 0.13)}" fill="{cut}"/>\n'
    if hub:
        body += f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r * 0.06)}" fill="{hub}"/>\n'
    return defs, body


# ---------------------------------------------------------------- buttons

BLUE_LOOKS = [
    # fill top, fill bottom, border, text
    ("#24414D", "#192F38", "#3A9AB5", "#DDF6FC"),
    ("#2A4C5A", "#1D3742", "#A6F0FF", "#FFFFFF"),
    ("#84EBFE", "#55D5F2", BLUE, "#10252D"),
]
RED_LOOKS = [
    ("#3C2329", "#2C1B20", RED, "#FFB3B5"),
    ("#55272E", "#3E1F25", "#FF8A8E", "#FFE3E4"),
]


def button(w, h, caption, look, arrow=None):
    top, bottom, border, ink = look
    r = round(h * 0.22)
    defs = lin("fill", 0, 0, 0, h, [(0, top, 1), (1, bottom, 1)])
    body = rect(1, 1, w - 2, h - 2, "url(#fill)", r, border, 2)
    # a faint highlight under the top edge gives the dark faces some depth
    if look not in (BLUE_LOOKS[2],):
        body += rect(r, 3, w - 2 * r, 2, "#FFFFFF", extra=' fill-opacity="0.06"')
    size = round(h * (0.54 if h <= 40 else 0.42))
    body += text(w / 2, h / 2, caption, size, ink)
    if arrow:
        # a chevron near the right end: pointing right opens the panel, left closes it
        ax, ay, s = w - 34, h / 2, h * 0.16
        if arrow == "right":
            pts = f"{f(ax - s / 2)},{f(ay - s)} {f(ax + s / 2)},{f(ay)} {f(ax - s / 2)},{f(ay + s)}"
        else:
            pts = f"{f(ax + s / 2)},{f(ay - s)} {f(ax - s / 2)},{f(ay)} {f(ax + s / 2)},{f(ay + s)}"
        body += (
            f'<polyline points="{pts}" fill="none" stroke="{ink}" stroke-width="3.5" '
            f'stroke-linecap="round" stroke-linejoin="round"/>\n'
        )
    return svg(w, h, body, defs)


def buttons():
    out = {}
    blue = [
        ("send_file_button", 374, 40, "Send File"),
        ("get_tools_button", 453, 55, "Get Tools Data"),
        ("generate_text_file_button", 453, 55, "Generate Text File"),
        ("reset_button", 146, 35, "Reset"),
        ("connect_button", 374, 40, "Connect"),
        ("ok_button", 146, 35, "OK"),
    ]
    for name, w, h, cap in blue:
        for i, look in enumerate(BLUE_LOOKS):
            out[f"{name}_{i}.svg"] = button(w, h, cap, look)
    for i, look in enumerate(RED_LOOKS):
        out[f"disconnect_button_{i}.svg"] = button(374, 40, "Disconnect", look)
    for i, look in enumerate(BLUE_LOOKS):
        out[f"tools_button_{i}.svg"] = button(374, 40, "Tools Data", look, "right")
        out[f"tools_button_{i + 3}.svg"] = button(374, 40, "Tools Data", look, "left")
    return out


# ------------------------------------------------------ title-strip glyphs

def minimize(look):
    body = ""
    if look == 1:
        body += rect(1, 1, 24, 24, BLUE, 5, extra=' fill-opacity="0.18"')
        bar = BLUE
    elif look == 2:
        body += rect(1, 1, 24, 24, BLUE, 5)
        bar = TITLE
    else:
        bar = GREY
    body += rect(6, 16, 14, 4, bar, 1)
    return svg(26, 26, body)


def close(look):
    body = ""
    if look == 1:
        body += rect(1, 1, 24, 24, "#FF5A5F", 5)
        ink = "#FFFFFF"
    else:
        ink = RED
    body += (
        f'<path d="M7,7 L19,19 M19,7 L7,19" stroke="{ink}" '
        f'stroke-width="3.2" stroke-linecap="round" fill="none"/>\n'
    )
    return svg(26, 26, body)


def tickbox(on):
    if on:
        body = rect(3, 3, 22, 22, BLUE, 4, BLUE, 2)
        body += (
            f'<polyline points="7.5,14.5 12,19 20.5,9.5" fill="none" stroke="{WINDOW}" '
            f'stroke-width="3.2" stroke-linecap="round" stroke-linejoin="round"/>\n'
        )
    else:
        body = rect(3, 3, 22, 22, EDIT_BG, 4, "#5C8D9C", 2)
    return svg(28, 28, body)


def thumb(h):
    defs = lin("bar", 0, 0, 16, 0, [(0, "#4CCBE8", 1), (0.45, "#8AEDFF", 1), (1, "#4CCBE8", 1)])
    return svg(16, h, rect(0, 0, 16, h, "url(#bar)", 8), defs)


# ------------------------------------------------------------------ icons

def title_icon():
    defs, body = mark(15, 15, 15, "hexfill", hex_fill="#0F2A33", sw=2.4)
    return svg(30, 30, body, defs)


def settings_icon():
    # wrench, leaning right
    w = (
        '<g transform="translate(18,24) rotate(38)">\n'
        f'<rect x="-3" y="-8" width="6" height="29" rx="3" ry="3" fill="{GREY}"/>\n'
        f'<path d="M-4.2,-19.5 A8.6,8.6 0 1 0 4.2,-19.5 L4.2,-13 L-4.2,-13 Z" fill="{GREY}"/>\n'
        "</g>\n"
    )
    # screwdriver, leaning left, drawn over the wrench
    s = (
        '<g transform="translate(18,24) rotate(-38)">\n'
        f'<rect x="-1.8" y="-22" width="3.6" height="22" fill="{GREY}"/>\n'
        f'<path d="M-1.8,-22 L0,-24.5 L1.8,-22 Z" fill="{GREY}"/>\n'
        f'<rect x="-3.2" y="-1" width="6.4" height="4" rx="1" ry="1" fill="#9FB0B6"/>\n'
        f'<rect x="-4.6" y="3" width="9.2" height="19" rx="3.5" ry="3.5" fill="{BLUE}"/>\n'
        f'<rect x="-1" y="6" width="2" height="13" rx="1" ry="1" fill="{WINDOW}" '
        'fill-opacity="0.35"/>\n'
        "</g>\n"
    )
    return svg(36, 48, w + s)


def qr_icon():
    n, m, o = 21, 2, 4  # modules, module size, margin
    on = [[False] * n for _ in range(n)]

    def finder(r0, c0):
        for r in range(7):
            for c in range(7):
                edge = r in (0, 6) or c in (0, 6)
                core = 2 <= r <= 4 and 2 <= c <= 4
                on[r0 + r][c0 + c] = edge or core

    finder(0, 0)
    finder(0, n - 7)
    finder(n - 7, 0)
    for i in range(8, n - 8):
        on[6][i] = on[i][6] = i % 2 == 0
    reserved = lambda r, c: (r < 8 and c < 8) or (r < 8 and c >= n - 8) or (
        r >= n - 8 and c < 8) or r == 6 or c == 6
    seed = 0x5EED
    for r in range(n):
        for c in range(n):
            if not reserved(r, c):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                on[r][c] = (seed >> 16) % 5 < 2
    d = "".join(
        f"M{o + c * m},{o + r * m}h{m}v{m}h-{m}z"
        for r in range(n) for c in range(n) if on[r][c]
    )
    body = rect(1, 1, 48, 48, BLUE, 6, extra=' fill-opacity="0.10"')
    body += rect(1, 1, 48, 48, "none", 6, BLUE, 2, ' stroke-opacity="0.35"')
    body += f'<path d="{d}" fill="{BLUE}"/>\n'
    return svg(50, 50, body)


def drop_zone():
    page = "M15,5 L45,5 L59,19 L59,71 L15,71 Z"
    fold = "M45,5 L45,19 L59,19"
    body = f'<path d="{page}" fill="{EDIT_BG}" stroke="#8DB4C1" stroke-width="2" stroke-linejoin="round"/>\n'
    body += f'<path d="{fold}" fill="none" stroke="#8DB4C1" stroke-width="2" stroke-linejoin="round"/>\n'
    for y in (30, 38, 46):
        body += rect(22, y, 26 if y != 46 else 16, 2, "#8DB4C1", extra=' fill-opacity="0.7"')
    body += f'<circle cx="56" cy="60" r="17" fill="{BLUE}" stroke="{WINDOW}" stroke-width="3"/>\n'
    body += (
        f'<path d="M56,50 L56,68 M48.5,61 L56,68.5 L63.5,61" fill="none" stroke="{WINDOW}" '
        'stroke-width="3.4" stroke-linecap="round" stroke-linejoin="round"/>\n'
    )
    return svg(78, 80, body)


def editbox_frame():
    body = rect(1, 1, 372, 38, EDIT_BG, 6, "#3E6372", 2)
    # a folder glyph in the part of the frame that the box leaves free
    body += (
        '<path d="M330,12 L341,12 L344,15 L360,15 L360,29 L330,29 Z" fill="none" '
        f'stroke="{BLUE}" stroke-width="2" stroke-linejoin="round" stroke-opacity="0.8"/>\n'
    )
    body += rect(331, 18, 28, 2, BLUE, extra=' fill-opacity="0.5"')
    return svg(374, 40, body)


def ip_addr_boxes():
    body = ""
    for x in (2, 86, 170, 254):
        body += rect(x - 1, 1, 64, 38, EDIT_BG, 6, "#3E6372", 2)
    for x in (75, 159, 243):  # the dots between the octets
        body += f'<circle cx="{x}" cy="29" r="3" fill="{GREY}"/>\n'
    return svg(318, 40, body)


def label_logo():
    defs, body = mark(16.5, 16.5, 16, "hexfill", hex_fill="#1B2A32", hex_stroke=None,
                      cut="#65E2FC", hub="#1B2A32")
    body += (
        f'<text x="39" y="11" font-family="{FONT}" font-size="8.6" font-weight="bold" '
        f'fill="#3B6674">MADE WITH</text>\n'
    )
    body += (
        f'<text x="38" y="30.5" font-family="{FONT}" font-size="21" font-weight="bold" '
        f'fill="#1B2A32">ORVEK</text>\n'
    )
    body += rect(126, 22, 30, 8.5, TITLE, 2)
    body += (
        f'<text x="141" y="28.6" font-family="{FONT}" font-size="7.4" font-weight="bold" '
        f'fill="#FFFFFF" text-anchor="middle">LINK</text>\n'
    )
    return svg(160, 33, body, defs)


# ------------------------------------------------------------ backgrounds

def body_gradient(id_, h):
    return lin(id_, 0, 0, 0, h, [(0, "#1F303A", 1), (0.55, WINDOW, 1), (1, "#17242B", 1)])


def frame_edges(w, h, top):
    """The window's left, right and bottom edges below the title band."""
    return (
        f'<path d="M1,{top} L1,{h - 1} L{w - 1},{h - 1} L{w - 1},{top}" fill="none" '
        f'stroke="{EDGE}" stroke-width="2"/>\n'
    )


def title_band(w, h=38):
    d = lin("bandline", 0, 0, w, 0, [(0, BLUE, 0.55), (0.5, BLUE, 0.3), (1, BLUE, 0.08)])
    return d, rect(0, 0, w, h, TITLE) + rect(0, h, w, 2, "url(#bandline)")


def main_left(prefix):
    """The closed layout's picture, shared by both main-window backgrounds (536 x 870)."""
    defs, body = "", ""
    d, b = hline(40, 496, 128, BLUE, 0.22, prefix + "sep1")
    defs += d
    body += b
    # a soft glow where the progress ring turns
    defs += rad(prefix + "glow", 268, 342, 176,
                [(0, BLUE, 0.09), (0.62, BLUE, 0.05), (0.8, BLUE, 0.015), (1, BLUE, 0)])
    body += f'<circle cx="268" cy="342" r="176" fill="url(#{prefix}glow)"/>\n'
    # footer with the controller's information and the QR icon
    body += rect(2, 778, 532, 90, "#141F25", extra=' fill-opacity="0.7"')
    d, b = hline(0, 536, 776, BLUE, 0.2, prefix + "sep2")
    defs += d
    body += b
    return defs, body


def main_normal():
    defs = body_gradient("bg", 870)
    body = rect(0, 0, 536, 870, "url(#bg)")
    d, b = main_left("l")
    defs += d
    body += b
    d, b = title_band(536)
    defs += d
    body += b + frame_edges(536, 870, 40)
    return svg(536, 870, body, defs)


ROW_TOPS = [59, 87, 116, 145, 174, 203, 232, 260, 288, 319]
ROW_END = 348


def main_with_tools():
    defs = body_gradient("bg", 870)
    body = rect(0, 0, 1072, 870, "url(#bg)")
    d, b = main_left("l")
    defs += d
    body += b
    # the divider between the two halves
    defs += lin("div", 0, 60, 0, 840, [(0, BLUE, 0), (0.15, BLUE, 0.18), (0.85, BLUE, 0.18),
                                       (1, BLUE, 0)])
    body += rect(536, 60, 2, 780, "url(#div)")
    # the tool list's panel
    body += rect(573, 57, 490, 646, "#141F25", 12, "#2C4755", 2, ' fill-opacity="0.85"')
    body += rect(580, 64, 436, 48, TITLE, 7)
    body += text(645, 88, "TOOL NO.", 17, BLUE)
    body += text(846, 88, "TOOL NAME", 17, BLUE)
    tops = [2 * t for t in ROW_TOPS] + [2 * ROW_END]
    for k in range(10):
        y0, y1 = tops[k], tops[k + 1]
        if k % 2 == 1:
            body += rect(582, y0, 432, y1 - y0, "#FFFFFF", extra=' fill-opacity="0.025"')
        body += rect(606, y0 + 8, 78, y1 - y0 - 16, BLUE, 6, extra=' fill-opacity="0.07"')
        if k < 9:
            body += rect(582, y1 - 2, 432, 2, BLUE, extra=' fill-opacity="0.09"')
    body += rect(696, 118, 2, 2 * ROW_END - 118, BLUE, extra=' fill-opacity="0.09"')
    # the scroll groove under the thumb
    body += rect(1030, 66, 20, 624, "#0C1519", 10, "#2C4755", 2)
    d, b = title_band(1072)
    defs += d
    body += b + frame_edges(1072, 870, 40)
    return svg(1072, 870, body, defs)


def connect():
    defs = body_gradient("bg", 870)
    body = rect(0, 0, 536, 870, "url(#bg)")
    # logo and name
    defs += rad("glow", 268, 140, 150, [(0, BLUE, 0.10), (0.6, BLUE, 0.035), (1, BLUE, 0)])
    body += '<circle cx="268" cy="140" r="150" fill="url(#glow)"/>\n'
    d, b = mark(268, 140, 72, "hexfill", sw=5)
    defs += d
    body += b
    body += (
        f'<text x="268" y="276" font-family="{FONT}" font-size="50" font-weight="bold" '
        f'text-anchor="middle" fill="{WHITE}" xml:space="preserve">ORVEK<tspan fill="{BLUE}"> Link</tspan></text>\n'
    )
    body += text(268, 308, "CNC CONTROLLER COMPANION", 16, GREY, extra=' fill-opacity="0.75"')
    # the machine-name caption and the frame around its box
    body += text(88, 566, "Machine name", 20, GREY, anchor="start")
    body += rect(87, 587, 378, 50, EDIT_BG, 8, "#3E6372", 2)
    # footer: documentation link, badge and version
    d, b = hline(30, 506, 706, BLUE, 0.2, "sep")
    defs += d
    body += b
    body += (
        '<path d="M399,733 L415,733 L423,741 L423,765 L399,765 Z" fill="none" '
        f'stroke="{BLUE}" stroke-width="2" stroke-linejoin="round"/>\n'
        f'<path d="M415,733 L415,741 L423,741" fill="none" stroke="{BLUE}" stroke-width="2" '
        'stroke-linejoin="round"/>\n'
    )
    for y in (748, 754, 760):
        body += rect(404, y, 14 if y != 760 else 9, 2, BLUE, extra=' fill-opacity="0.7"')
    d, b = mark(70, 820, 40, "badgefill", sw=3)
    defs += d
    body += b
    d, b = title_band(536)
    defs += d
    body += b + frame_edges(536, 870, 40)
    return svg(536, 870, body, defs)


def startup():
    defs = lin("bg", 0, 0, 878, 190, [(0, "#223641", 1), (0.6, WINDOW, 1), (1, "#16232A", 1)])
    body = rect(0, 0, 878, 190, "url(#bg)")
    # large faint hexagons behind the right half
    for cx, cy, r, a in ((790, 40, 150, 0.07), (640, 200, 90, 0.05)):
        body += (
            f'<path d="{hexagon(cx, cy, r)}" fill="none" stroke="{BLUE}" stroke-width="2" '
            f'stroke-opacity="{a}"/>\n'
        )
    defs += rad("glow", 100, 95, 110, [(0, BLUE, 0.12), (0.6, BLUE, 0.04), (1, BLUE, 0)])
    body += '<circle cx="100" cy="95" r="110" fill="url(#glow)"/>\n'
    d, b = mark(100, 95, 68, "hexfill", sw=5)
    defs += d
    body += b
    body += (
        f'<text x="196" y="108" font-family="{FONT}" font-size="66" font-weight="bold" '
        f'fill="{WHITE}" xml:space="preserve">ORVEK<tspan fill="{BLUE}"> Link</tspan></text>\n'
    )
    body += (
        f'<text x="200" y="146" font-family="{FONT}" font-size="18" font-weight="bold" '
        f'fill="{GREY}" fill-opacity="0.8">CNC CONTROLLER COMPANION</text>\n'
    )
    defs += lin("accent", 0, 0, 878, 0, [(0, BLUE, 0.9), (0.5, BLUE, 0.35), (1, BLUE, 0)])
    body += rect(0, 186, 878, 4, "url(#accent)")
    body += rect(1, 1, 876, 188, "none", 0, EDGE, 2)
    return svg(878, 190, body, defs)


def message():
    defs = lin("panel", 0, 0, 0, 287, [(0, "#223642", 1), (1, "#17252C", 1)])
    body = rect(1, 1, 604, 285, "url(#panel)", 16)
    # the OK strip: the lower band, its corners following the panel's
    body += (
        '<path d="M2,214 L604,214 L604,270 A15,15 0 0 1 589,285 L17,285 '
        'A15,15 0 0 1 2,270 Z" fill="#101A1F" fill-opacity="0.55"/>\n'
    )
    d, b = hline(2, 604, 212, BLUE, 0.25, "sep")
    defs += d
    body += b
    d, b = mark(34, 36, 15, "hexfill", sw=2)
    defs += d
    body += b
    body += text(58, 36, "ORVEK Link", 19, GREY, anchor="start")
    d, b = hline(20, 586, 66, BLUE, 0.22, "sep2")
    defs += d
    body += b
    body += rect(1, 1, 604, 285, "none", 16, BLUE, 2, ' stroke-opacity="0.75"')
    return svg(606, 287, body, defs)


def pictures():
    out = buttons()
    for i in range(5):
        out[f"minimize_button_{i}.svg"] = minimize(i if i < 3 else 0)
    for i in range(4):
        out[f"close_button_{i}.svg"] = close(1 if i == 1 else 0)
    out["tickbox_0.svg"] = tickbox(False)
    out["tickbox_1.svg"] = tickbox(True)
    out["sliderbar_32_tools.svg"] = thumb(200)
    out["sliderbar_100_tools.svg"] = thumb(60)
    out["title_icon.svg"] = title_icon()
    out["settings_icon.svg"] = settings_icon()
    out["qr_icon.svg"] = qr_icon()
    out["drop_zone.svg"] = drop_zone()
    out["editbox_frame.svg"] = editbox_frame()
    out["ip_addr_boxes.svg"] = ip_addr_boxes()
    out["label_logo.svg"] = label_logo()
    out["main_normal.svg"] = main_normal()
    out["main_with_tools.svg"] = main_with_tools()
    out["connect.svg"] = connect()
    out["startup.svg"] = startup()
    out["message.svg"] = message()
    return out


def main():
    for name, content in sorted(pictures().items()):
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as fh:
            fh.write(content)
    print(f"{len(pictures())} pictures written to {OUT}")


if __name__ == "__main__":
    main()
