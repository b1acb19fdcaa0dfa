#!/usr/bin/python3
"""Draws the updater's interface images into resources/.

  BACKGROUND.PNG            800 x 600   the wizard's background (texture 364)
  MAP.PNG                   504 x 756   the map picture (texture 363)
  INTERFACE.PNG             512 x 512   widget parts and the colour legend (texture 359)
  ELEMENTS_<LANGUAGE>.PNG  1024 x 128   button labels and faces of one language (texture 362)
  icons/zephrix-updater-N.png  N x N   the program's icon, N = 16, 32 and 48 (installed only)

Every part is placed at the rectangles that ui/sheet.cpp cuts, the legend swatches at
the pixels and colours of ui/colour.cpp; tests/ui checks the written files against both.
Nothing here is random at run time: the same fonts give the same pictures.

Needs Debian's python3-pil and fonts-dejavu-core (script/packages.sh).
Usage: /usr/bin/python3 tools/make_art.py [output folder, default resources/]
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONTS = "/usr/share/fonts/truetype/dejavu/"
BOLD = FONTS + "DejaVuSans-Bold.ttf"
REGULAR = FONTS + "DejaVuSans.ttf"
SS = 4  # supersampling for anti-aliased shapes

# The house colours: slate blues around the legend's BACKGROUND colour, one accent.
INK = (34, 45, 61)          # text on light faces
SLATE = (68, 85, 105)       # = legend colour 39
DEEP = (21, 37, 58)
ACCENT = (36, 104, 184)
ACCENT_DARK = (26, 74, 136)
LINE = (176, 186, 199)      # hairlines on light parts
PAPER = (249, 250, 252)     # light panels
WHITE = (255, 255, 255)


# ----------------------------------------------------------------------------- helpers

def font(path, size):
    return ImageFont.truetype(path, size)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def gradient(w, h, top, bottom):
    """Vertical gradient, RGBA, opaque unless the colours carry alpha."""
    col = Image.new("RGBA", (1, h))
    for y in range(h):
        c = lerp(top, bottom, y / max(1, h - 1))
        col.putpixel((0, y), c if len(c) == 4 else c + (255,))
    return col.resize((w, h), Image.NEAREST)


def rounded_mask(w, h, radius, inset=0):
    m = Image.new("L", (w, h), 0)
    ImageDraw.Draw(m).rounded_rectangle(
        [inset, inset, w - 1 - inset, h - 1 - inset], max(0, radius - inset), fill=255)
    return m


def shrink(big, w, h):
    """Box-filters a supersampled RGBA picture down, with premultiplied alpha."""
    return big.convert("RGBa").resize((w, h), Image.BOX).convert("RGBA")


def card(w, h, radius, top, bottom, border=None, border_width=1, top_edge=None):
    """A rounded card: gradient fill, optional border and accent top edge, anti-aliased."""
    W, H, R = w * SS, h * SS, radius * SS
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    fill = gradient(W, H, top, bottom)
    if top_edge:
        ImageDraw.Draw(fill).rectangle([0, 0, W, 3 * SS], fill=top_edge + (255,))
    outer = rounded_mask(W, H, R)
    if border:
        out.paste(Image.new("RGBA", (W, H), border + (255,)), (0, 0), outer)
        inner = rounded_mask(W, H, R, border_width * SS)
        out.paste(fill, (0, 0), inner)
    else:
        out.paste(fill, (0, 0), outer)
    return shrink(out, w, h)


def text_mask(text, fnt):
    """The coverage of text as an L image just big enough, and its ink box."""
    box = fnt.getbbox(text)
    w, h = box[2] - box[0] + 2, box[3] - box[1] + 2
    m = Image.new("L", (w, h), 0)
    ImageDraw.Draw(m).text((1 - box[0], 1 - box[1]), text, font=fnt, fill=255)
    return m


def colour_layer(mask, colour):
    """Colour where the mask says, transparent elsewhere (the colour kept under alpha 0,
    so filtering at the edges never darkens)."""
    layer = Image.new("RGBA", mask.size, colour + (0,))
    layer.putalpha(mask)
    return layer


def put(sheet, part, x, y):
    sheet.alpha_composite(part, (x, y))


def value_noise(w, h, seed, octaves):
    """Smooth noise in 0..255 from a fixed seed: random grids blown up bicubically."""
    rng = random.Random(seed)
    acc = None
    weight_sum = 0.0
    for cells, weight in octaves:
        gw, gh = max(2, int(cells * w / max(w, h))), max(2, int(cells * h / max(w, h)))
        grid = Image.new("L", (gw + 3, gh + 3))
        grid.putdata([rng.randrange(256) for _ in range((gw + 3) * (gh + 3))])
        layer = grid.resize((w + 3 * w // gw, h + 3 * h // gh), Image.BICUBIC)
        layer = layer.crop((w // gw, h // gh, w // gw + w, h // gh + h))
        if acc is None:
            acc, weight_sum = layer, weight
        else:
            weight_sum += weight
            acc = Image.blend(acc, layer, weight / weight_sum)
    return acc


def stretch(img):
    """Spreads an L image over the whole 0..255 range."""
    lo, hi = img.getextrema()
    if hi <= lo:
        return img
    return img.point(lambda v: int((v - lo) * 255 / (hi - lo)))


# ----------------------------------------------------------------------------- background

def background():
    w, h = 800, 600
    img = Image.new("RGBA", (w, h))
    # Diagonal wash from deep blue (upper left) to a lighter slate (lower right).
    px = []
    for y in range(h):
        for x in range(w):
            t = min(1.0, max(0.0, (x / w) * 0.55 + (y / h) * 0.45))
            px.append(lerp(DEEP, (58, 86, 118), t) + (255,))
    img.putdata(px)

    # A soft glow behind the header, upper right.
    glow = Image.new("L", (w, h), 0)
    ImageDraw.Draw(glow).ellipse([420, -260, 1040, 260], fill=90)
    glow = glow.filter(ImageFilter.GaussianBlur(90))
    img = Image.composite(Image.new("RGBA", (w, h), (96, 150, 196, 255)), img, glow)

    # Gentle contour waves across the picture.
    waves = Image.new("L", (w * 2, h * 2), 0)
    d = ImageDraw.Draw(waves)
    for k in range(14):
        base = 40 + k * 44
        amp = 18 + (k % 5) * 6
        phase = k * 0.7
        pts = [(x, 2 * (base + amp * math.sin(x / 2 / 130.0 + phase)
                        + 0.35 * amp * math.sin(x / 2 / 47.0 + phase * 1.7)))
               for x in range(0, w * 2 + 8, 8)]
        d.line(pts, fill=26 if k % 3 else 44, width=3)
    waves = waves.resize((w, h), Image.BOX)
    img = Image.composite(Image.new("RGBA", (w, h), (170, 205, 235, 255)), img, waves)

    # Footer band behind the buttons, with a hairline on top.
    foot = Image.new("RGBA", (w, 50), (10, 20, 34, 92))
    img.alpha_composite(foot, (0, 550))
    img.alpha_composite(Image.new("RGBA", (w, 1), (255, 255, 255, 40)), (0, 550))

    # The mark and the name, upper left: an upward arrow in a rounded square.
    mark = Image.new("RGBA", (44 * SS, 44 * SS), (0, 0, 0, 0))
    md = ImageDraw.Draw(mark)
    md.rounded_rectangle([0, 0, 44 * SS - 1, 44 * SS - 1], 11 * SS, fill=ACCENT + (255,))
    md.rounded_rectangle([0, 0, 44 * SS - 1, 22 * SS], 11 * SS, fill=(66, 134, 210, 255))
    md.rectangle([0, 12 * SS, 44 * SS - 1, 22 * SS], fill=(66, 134, 210, 255))
    md.rounded_rectangle([0, 22 * SS, 44 * SS - 1, 44 * SS - 1], 11 * SS, fill=ACCENT + (255,))
    md.rectangle([0, 22 * SS, 44 * SS - 1, 32 * SS], fill=ACCENT + (255,))
    c = 22 * SS
    md.polygon([(c, 9 * SS), (c + 11 * SS, 21 * SS), (c + 4 * SS, 21 * SS), (c + 4 * SS, 33 * SS),
                (c - 4 * SS, 33 * SS), (c - 4 * SS, 21 * SS), (c - 11 * SS, 21 * SS)],
               fill=WHITE + (255,))
    md.rectangle([c - 11 * SS, 35 * SS, c + 11 * SS, 37 * SS], fill=WHITE + (255,))
    img.alpha_composite(shrink(mark, 44, 44), (22, 27))
    name = text_mask("Zephrix", font(BOLD, 28))
    img.alpha_composite(colour_layer(name, WHITE), (78, 32))
    rule = Image.new("RGBA", (120, 2), (255, 255, 255, 70))
    img.alpha_composite(rule, (80, 70))
    return img


# ----------------------------------------------------------------------------- program icon

def program_icon(px):
    """The mark of the background's header (an upward arrow over a bar, in a rounded
    square of two blues) as the program's icon, px pixels square. At 16 pixels the
    arrow is drawn larger and the bar left out, so that it stays sharp."""
    S = px * SS
    u = S / 44.0  # the mark is drawn on a 44-unit grid
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    r = round((11 if px > 16 else 8) * u)
    d.rounded_rectangle([0, 0, S - 1, S - 1], r, fill=ACCENT + (255,))
    top = Image.new("L", (S, S), 0)  # the lighter upper half, inside the same rounded square
    ImageDraw.Draw(top).rectangle([0, 0, S - 1, S // 2 - 1], fill=255)
    light = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    ImageDraw.Draw(light).rounded_rectangle([0, 0, S - 1, S - 1], r, fill=(66, 134, 210, 255))
    im.paste(light, (0, 0), ImageChops.multiply(top, light.getchannel("A")))
    c = S / 2
    if px > 16:
        head, shaft, tip, foot = 11 * u, 4 * u, 9 * u, 33 * u
        d.rectangle([c - 11 * u, 35 * u, c + 11 * u, 37 * u], fill=WHITE + (255,))
    else:
        head, shaft, tip, foot = 15 * u, 6 * u, 6 * u, 38 * u
    mid = tip + head * 12 / 11
    d.polygon([(c, tip), (c + head, mid), (c + shaft, mid), (c + shaft, foot),
               (c - shaft, foot), (c - shaft, mid), (c - head, mid)], fill=WHITE + (255,))
    return shrink(im, px, px)


# ----------------------------------------------------------------------------- map

def map_picture():
    w, h = 504, 756
    height = value_noise(w, h, 2606, [(5, 1.0), (11, 0.55), (23, 0.28), (47, 0.12)])
    height = stretch(height)
    sea_level = 132

    # Colour ramp: deep water, shallows, beach, lowland greens, upland, peaks.
    stops = [(0, (24, 63, 104)), (sea_level - 40, (40, 98, 146)), (sea_level - 6, (88, 160, 196)),
             (sea_level, (222, 214, 176)), (sea_level + 10, (150, 184, 120)),
             (sea_level + 60, (98, 150, 92)), (sea_level + 100, (150, 146, 104)),
             (235, (190, 180, 158)), (255, (218, 212, 198))]
    ramp = []
    for v in range(256):
        for (a, ca), (b, cb) in zip(stops, stops[1:]):
            if a <= v <= b:
                ramp.extend(lerp(ca, cb, (v - a) / max(1, b - a)))
                break
    terrain = height.copy()
    terrain.putpalette(ramp)
    img = terrain.convert("RGB").convert("RGBA")

    # Hill shading from the upper left.
    relief = height.filter(ImageFilter.EMBOSS).point(lambda v: v)
    land = height.point(lambda v: 255 if v >= sea_level else 0)
    shade = ImageChops.multiply(relief.point(lambda v: max(0, min(255, (v - 96) * 2))), land)
    img = Image.composite(Image.new("RGBA", (w, h), (255, 255, 240, 255)), img,
                          shade.point(lambda v: v // 4))
    dark = ImageChops.multiply(relief.point(lambda v: max(0, min(255, (160 - v) * 2))), land)
    img = Image.composite(Image.new("RGBA", (w, h), (30, 40, 30, 255)), img,
                          dark.point(lambda v: v // 4))

    # Coastline and a few depth contours, traced at twice the size for smooth lines.
    fine = height.resize((w * 2, h * 2), Image.BICUBIC)

    def contour(level, strength):
        band = fine.point(lambda v: 255 if v >= level else 0)
        edge = band.filter(ImageFilter.FIND_EDGES).point(lambda v: 255 if v else 0)
        edge = edge.filter(ImageFilter.MaxFilter(3)) if strength > 128 else edge
        return edge.resize((w, h), Image.BOX).point(lambda v: v * strength // 255)

    img = Image.composite(Image.new("RGBA", (w, h), (62, 92, 110, 255)), img,
                          contour(sea_level, 200))
    for level in (sea_level - 18, sea_level - 45):
        img = Image.composite(Image.new("RGBA", (w, h), (200, 226, 240, 255)), img,
                              contour(level, 110))

    # Graticule every 63 pixels, faint.
    grid = Image.new("L", (w, h), 0)
    gd = ImageDraw.Draw(grid)
    for x in range(0, w, 63):
        gd.line([(x, 0), (x, h)], fill=42)
    for y in range(0, h, 63):
        gd.line([(0, y), (w, y)], fill=42)
    img = Image.composite(Image.new("RGBA", (w, h), WHITE + (255,)), img, grid)

    # A thin frame.
    ImageDraw.Draw(img).rectangle([0, 0, w - 1, h - 1], outline=(30, 48, 70, 255))
    return img


# ----------------------------------------------------------------------------- interface sheet

# Mirrors ui/sheet.cpp: kind -> (x, y, width, height, cap).
FRAMES = {
    0: (2, 2, 100, 26, 10), 1: (106, 2, 100, 26, 20), 2: (210, 2, 52, 26, 10),
    3: (266, 2, 52, 26, 10), 4: (2, 34, 28, 16, 10), 5: (34, 34, 28, 16, 10),
    7: (66, 34, 65, 24, 10), 8: (135, 34, 16, 16, 7), 9: (322, 2, 51, 26, 10),
    10: (377, 2, 68, 24, 26),
}
PANELS = {
    14: (2, 64), 15: (68, 64), 16: (134, 64), 17: (200, 64), 18: (266, 64), 19: (332, 64),
    20: (398, 64), 21: (2, 132), 22: (68, 132),
}
CHECK_BOX = (155, 34)
CHECK_MARK = (175, 34)
ICONS = [(134, 132), (170, 132), (206, 132), (242, 132), (278, 132)]
ARROWS = [(314, 132), (334, 132), (354, 132), (374, 132)]
SLIDER_TRACK = (134, 170, 64, 8)
SLIDER_KNOB = (202, 168, 14)

# Mirrors ui/colour.cpp: colour number, label, pixel, built-in value.
LEGEND = [
    (39, "BACKGROUND", 319, 356, (68, 85, 105)),
    (40, "MENU RECTANGLE", 319, 364, (97, 97, 92)),
    (41, "MENU HILIGHT", 319, 372, (23, 40, 60)),
    (42, "MENU RECTANGLE", 319, 380, (142, 143, 139)),
    (43, "MENU TEXT", 319, 388, (255, 255, 255)),
    (45, "SUBTITLE BAR TXT", 319, 396, (241, 241, 241)),
    (46, "TAB FRONT", 319, 404, (23, 40, 60)),
    (47, "TAB BACK", 319, 412, (112, 118, 128)),
    (48, "METAL TEXT", 319, 420, (49, 57, 71)),
    (50, "LIST TEXT", 319, 428, (55, 60, 69)),
    (51, "PEN LINE", 319, 436, (51, 59, 71)),
    (52, "GLASS HELP TXT", 319, 444, (144, 226, 187)),
    (49, "COCKPIT-MAKER TEXT", 395, 396, (226, 226, 226)),
]


def icon(kind):
    S = 32 * SS
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    glyph_font = font(BOLD, 20 * SS)
    if kind == "warning":
        d.polygon([(S / 2, 2 * SS), (S - 2 * SS, S - 4 * SS), (2 * SS, S - 4 * SS)],
                  fill=(232, 160, 36, 255))
        glyph, colour, dy = "!", (58, 40, 8), 3 * SS
    else:
        fill = {"info": ACCENT, "error": (196, 56, 56), "question": (62, 120, 196),
                "done": (46, 150, 96)}[kind]
        d.ellipse([1 * SS, 1 * SS, S - 1 * SS, S - 1 * SS], fill=fill + (255,))
        glyph, colour, dy = {"info": "i", "error": "\u00d7", "question": "?", "done": ""}[kind], \
            WHITE, 0
        if kind == "done":
            d.line([(9 * SS, 17 * SS), (14 * SS, 22 * SS), (23 * SS, 11 * SS)], fill=WHITE + (255,),
                   width=3 * SS, joint="curve")
    if glyph:
        box = glyph_font.getbbox(glyph)
        d.text(((S - (box[2] - box[0])) / 2 - box[0], (S - (box[3] - box[1])) / 2 - box[1] + dy),
               glyph, font=glyph_font, fill=colour + (255,))
    return shrink(im, 32, 32)


def arrow(direction):
    S = 16 * SS
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([0, 0, S - 1, S - 1], 4 * SS, fill=(232, 236, 241, 255),
                        outline=LINE + (255,), width=SS)
    c, r = S / 2, 4 * SS
    tri = {"up": [(c, c - r), (c + r, c + r * 0.6), (c - r, c + r * 0.6)],
           "down": [(c, c + r), (c + r, c - r * 0.6), (c - r, c - r * 0.6)],
           "left": [(c - r, c), (c + r * 0.6, c - r), (c + r * 0.6, c + r)],
           "right": [(c + r, c), (c - r * 0.6, c - r), (c - r * 0.6, c + r)]}[direction]
    d.polygon(tri, fill=INK + (255,))
    return shrink(im, 16, 16)


def interface_sheet():
    sheet = Image.new("RGBA", (512, 512), (0, 0, 0, 0))

    # Stretched frames (the middles are even from side to side, so they repeat seamlessly).
    looks = {
        0: dict(top=(88, 108, 132), bottom=(58, 76, 98), border=(40, 54, 72)),
        1: dict(top=(52, 118, 196), bottom=(32, 92, 166), border=(24, 70, 130)),
        2: dict(top=(255, 255, 255), bottom=(236, 240, 245), border=LINE),
        3: dict(top=(218, 232, 250), bottom=(196, 216, 244), border=ACCENT),
        4: dict(top=(220, 225, 232), bottom=(236, 240, 245), border=(190, 198, 209)),
        5: dict(top=(72, 140, 216), bottom=(36, 104, 184), border=ACCENT_DARK),
        7: dict(top=(246, 248, 251), bottom=(255, 255, 255), border=(160, 170, 184)),
        8: dict(top=(255, 255, 255), bottom=(240, 243, 247), border=LINE),
        9: dict(top=(255, 255, 255), bottom=(244, 246, 249), border=(170, 178, 190)),
        10: dict(top=(255, 255, 255), bottom=(238, 241, 246), border=(170, 178, 190)),
    }
    for kind, (x, y, w, h, cap) in FRAMES.items():
        radius = 4 if kind == 8 else min(cap, h // 2, 8)
        put(sheet, card(w, h, radius, looks[kind]["top"], looks[kind]["bottom"],
                        looks[kind]["border"]), x, y)
    # The wide tab of the pop-up selector carries its drop-down arrow in the right cap.
    x, y, w, h, cap = FRAMES[10]
    tri = Image.new("RGBA", (10 * SS, 6 * SS), (0, 0, 0, 0))
    ImageDraw.Draw(tri).polygon([(0, 0), (10 * SS - 1, 0), (5 * SS, 6 * SS - 1)],
                                fill=INK + (255,))
    put(sheet, shrink(tri, 10, 6), x + w - 18, y + (h - 6) // 2)

    # Check box and its mark.
    put(sheet, card(16, 16, 4, (255, 255, 255), (240, 243, 247), (150, 160, 174)), *CHECK_BOX)
    mark = card(16, 16, 4, (66, 132, 210), ACCENT, ACCENT_DARK)
    tick = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
    ImageDraw.Draw(tick).line([(4 * SS, 8 * SS), (7 * SS, 11 * SS), (12 * SS, 5 * SS)],
                              fill=WHITE + (255,), width=2 * SS, joint="curve")
    mark.alpha_composite(shrink(tick, 16, 16))
    put(sheet, mark, *CHECK_MARK)

    # Panels for the alerts and the status display.
    panel_looks = {
        14: ((255, 255, 255), (246, 248, 251), LINE, None),
        15: ((52, 68, 90), (38, 52, 72), (24, 34, 48), None),
        16: ((58, 124, 200), (36, 104, 184), ACCENT_DARK, None),
        17: ((232, 236, 241), (242, 245, 248), (186, 194, 205), None),
        18: ((23, 40, 60, 214), (23, 40, 60, 214), (96, 122, 150), None),
        19: ((255, 255, 255), (246, 248, 251), LINE, ACCENT),
        20: ((255, 248, 230), (252, 240, 210), (224, 176, 80), None),
        21: ((255, 238, 236), (250, 224, 222), (208, 96, 92), None),
    }
    for kind, (top, bottom, border, edge) in panel_looks.items():
        put(sheet, card(64, 64, 10, top, bottom, border, top_edge=edge), *PANELS[kind])
    shadow = Image.new("L", (64, 64), 0)
    ImageDraw.Draw(shadow).rounded_rectangle([10, 10, 53, 53], 10, fill=120)
    shadow = shadow.filter(ImageFilter.GaussianBlur(5))
    put(sheet, colour_layer(shadow, (8, 16, 28)), *PANELS[22])

    # Icons, scroll arrows, slider.
    for pos, kind in zip(ICONS, ["info", "warning", "error", "question", "done"]):
        put(sheet, icon(kind), *pos)
    for pos, direction in zip(ARROWS, ["up", "down", "left", "right"]):
        put(sheet, arrow(direction), *pos)
    x, y, w, h = SLIDER_TRACK
    put(sheet, card(w, h, 4, (206, 212, 221), (224, 229, 235), (180, 188, 199)), x, y)
    x, y, d = SLIDER_KNOB
    knob = Image.new("RGBA", (d * SS, d * SS), (0, 0, 0, 0))
    ImageDraw.Draw(knob).ellipse([0, 0, d * SS - 1, d * SS - 1], fill=WHITE + (255,),
                                 outline=ACCENT + (255,), width=2 * SS)
    put(sheet, shrink(knob, d, d), x, y)

    # The colour legend, lower middle, on a light card: labels beside 9 x 6 swatches.
    put(sheet, card(308, 112, 8, (255, 255, 255), (248, 249, 251), LINE), 202, 344)
    d = ImageDraw.Draw(sheet)
    label_font = font(REGULAR, 8)
    for number, label, px, py, colour in LEGEND:
        d.rectangle([px - 5, py - 4, px + 5, py + 3], fill=(120, 128, 140, 255))  # outline
        d.rectangle([px - 4, py - 3, px + 4, py + 2], fill=colour + (255,))
        mask = text_mask(label, label_font)
        tx = px - 9 - mask.size[0] if px < 360 else px + 9
        put(sheet, colour_layer(mask, (72, 80, 92)), tx, py - mask.size[1] // 2)
    for number, label, px, py, colour in LEGEND:  # exact, whatever the text did
        assert sheet.getpixel((px, py)) == colour + (255,), (number, sheet.getpixel((px, py)))
    return sheet


# ----------------------------------------------------------------------------- elements sheets

# Mirrors ui/sheet.cpp: left edges of the seven labels and the right edge of the last.
LABEL_EDGES = {
    "ENGLISH": [0, 56, 145, 246, 357, 489, 605, 691],
    "FRENCH": [0, 91, 172, 284, 477, 695, 874, 958],
    "GERMAN": [0, 96, 181, 256, 422, 611, 762, 859],
    "RUSSIAN": [0, 75, 144, 211, 346, 422, 501, 616],
    "ITALIAN": [0, 54, 212, 312, 480, 673, 840, 921],
    "SPANISH": [0, 60, 156, 269, 421, 606, 789, 892],
}
# QUIT, GO BACK, CONTINUE, SELECT ALL, SELECT NONE, BUY ONLINE, OPTIONS.
LABELS = {
    "ENGLISH": ["QUIT", "GO BACK", "CONTINUE", "SELECT ALL", "SELECT NONE", "BUY ONLINE",
                "OPTIONS"],
    "FRENCH": ["QUITTER", "RETOUR", "CONTINUER", "TOUT SÉLECTIONNER", "TOUT DÉSÉLECTIONNER",
               "ACHETER EN LIGNE", "OPTIONS"],
    "GERMAN": ["BEENDEN", "ZURÜCK", "WEITER", "ALLE AUSWÄHLEN", "KEINE AUSWÄHLEN",
               "ONLINE KAUFEN", "OPTIONEN"],
    "RUSSIAN": ["ВЫХОД", "НАЗАД", "ДАЛЕЕ", "ВЫБРАТЬ ВСЁ", "СНЯТЬ ВСЁ", "КУПИТЬ", "НАСТРОЙКИ"],
    "ITALIAN": ["ESCI", "TORNA INDIETRO", "CONTINUA", "SELEZIONA TUTTO", "DESELEZIONA TUTTO",
                "ACQUISTA ONLINE", "OPZIONI"],
    "SPANISH": ["SALIR", "ATRÁS", "CONTINUAR", "SELECCIONAR TODO", "DESELECCIONAR TODO",
                "COMPRAR EN LÍNEA", "OPCIONES"],
}
# Label rows counted from the sheet's bottom edge, and the colour of each row's text.
LABEL_ROWS = [
    (46, INK),            # normal: dark text on the light face
    (23, WHITE),          # held: white text on the dark blue face
    (0, ACCENT),          # hovered: blue text on the light face
]
LABEL_HEIGHT = 22
LABEL_MARGIN = 3          # clear pixels kept at each end of a label's extent
FACES = {13: 877, 11: 926, 12: 975}  # kind -> x; 48 x 31 at the top
PANEL_23 = (960, 64, 64)  # x, y, side


def fitted_font(texts_and_widths):
    """The largest bold size (12 down to 10) at which every text fits its width: one size
    for all labels of a sheet."""
    for size in range(12, 9, -1):
        f = font(BOLD, size)
        if all(f.getlength(t) <= w for t, w in texts_and_widths):
            return f
    raise SystemExit("a label does not fit its extent even at 10 pixels: %r" % texts_and_widths)


def label_mask(text, fnt):
    """The text on one label band (22 rows), capitals centred on the band: every label of
    a sheet shares the baseline, accents rise above it."""
    cap_top, cap_bottom = fnt.getbbox("H", anchor="ls")[1::2]
    cap = cap_bottom - cap_top
    baseline = (LABEL_HEIGHT + cap + 1) // 2
    w = int(math.ceil(fnt.getlength(text))) + 2
    m = Image.new("L", (w, LABEL_HEIGHT), 0)
    ImageDraw.Draw(m).text((1, baseline), text, font=fnt, fill=255, anchor="ls")
    return m


def face(top, bottom, border):
    return card(48, 31, 7, top, bottom, border)


def page_panel():
    """Kind 23: the light panel of the wizard pages, even inside, with a dark frame."""
    _, _, side = PANEL_23
    return card(side, side, 8, PAPER, PAPER, (74, 90, 110), border_width=1)


def elements_sheet(language):
    sheet = Image.new("RGBA", (1024, 128), (0, 0, 0, 0))
    edges = LABEL_EDGES[language]
    labels = LABELS[language]
    extents = [(edges[i], edges[i + 1]) for i in range(7)]
    fnt = fitted_font([(t, r - l - 2 * LABEL_MARGIN) for t, (l, r) in zip(labels, extents)])
    for base, colour in LABEL_ROWS:
        band_top = 128 - base - LABEL_HEIGHT  # y of the band's top row in the picture
        for text, (left, right) in zip(labels, extents):
            mask = label_mask(text, fnt)
            x = left + (right - left - mask.size[0]) // 2
            ink = mask.getbbox()
            assert ink and left + LABEL_MARGIN <= x + ink[0] and x + ink[2] <= right - LABEL_MARGIN, \
                (language, text)
            put(sheet, colour_layer(mask, colour), x, band_top)
    put(sheet, face((255, 255, 255), (235, 239, 244), (150, 162, 178)), FACES[11], 0)
    put(sheet, face((50, 112, 188), (28, 78, 146), (20, 58, 110)), FACES[12], 0)
    put(sheet, face((236, 238, 241), (226, 229, 233), (196, 201, 208)), FACES[13], 0)
    x, y, _ = PANEL_23
    put(sheet, page_panel(), x, y)
    return sheet


# ----------------------------------------------------------------------------- main

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    os.makedirs(out, exist_ok=True)
    pictures = {
        "BACKGROUND.PNG": background(),
        "MAP.PNG": map_picture(),
        "INTERFACE.PNG": interface_sheet(),
    }
    for language in LABELS:
        pictures["ELEMENTS_%s.PNG" % language] = elements_sheet(language)
    # The program's icon for the desktop's menu (installed into the hicolor theme).
    for px in (16, 32, 48):
        pictures["icons/zephrix-updater-%d.png" % px] = program_icon(px)
    for name, picture in pictures.items():
        assert picture.mode == "RGBA"
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        picture.save(path, optimize=True)  # 8-bit RGBA, no gamma chunk: samples as drawn
        print("%-22s %4d x %-4d %7d bytes" % (name, picture.size[0], picture.size[1],
                                              os.path.getsize(path)))


if __name__ == "__main__":
    main()
