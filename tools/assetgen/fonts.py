"""The three bitmap fonts: sheet images and their frame data.

The two game fonts keep fixed figures (cell sizes, glyph boxes, widths, baselines); this module types
them in as tables and draws every glyph from a free font into exactly its box, in white so the game can
colour the text. The keyboard font ("arial") is drawn from Liberation Sans Bold, metric twin of Arial.
"""
import json

import numpy as np
from PIL import Image, ImageDraw

from common import DISPLAY_FONT, KEYBOARD_FONT, WRITTEN, font, out_path, save_png

SHEET_W, SHEET_H = 512, 1024
GAP = 2  # pixels between two rectangles, and from the sheet's top left corner

DIGITS = "0123456789"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

LARGE_WIDTHS = dict(zip(DIGITS + LETTERS + "_", [
    82, 52, 78, 82, 90, 78, 78, 80, 80, 78,
    84, 84, 82, 82, 68, 66, 84, 82, 50, 74, 88, 70, 106, 84, 84, 80, 84, 84, 76, 82, 82, 84, 130, 94,
    88, 76,
    94]))
SMALL_WIDTHS = dict(zip(",." + DIGITS + LETTERS + "_", [
    28, 28,
    76, 48, 72, 76, 84, 72, 74, 76, 74, 72,
    78, 78, 76, 76, 64, 62, 78, 78, 46, 70, 82, 66, 98, 80, 78, 74, 78, 78, 72, 78, 76, 78, 122, 88,
    82, 72,
    88]))

# Per font: cell size, capital/digit box (height, top), Q box, underscore box, period and comma boxes.
LARGE = dict(name="aldo_the_apache", cell=(320, 320), cap=(138, 90), q=(162, 90), under=(94, 20, 240),
             widths=LARGE_WIDTHS, chars="0123456789" + LETTERS + "_")
SMALL = dict(name="aldo_the_apache_small", cell=(300, 300), cap=(128, 86), q=(150, 86), under=(88, 20, 224),
             period=(28, 30, 184), comma=(28, 52, 185), space_cell=(16, 150),
             widths=SMALL_WIDTHS, chars=" ,." + "0123456789" + LETTERS + "_")

# The keyboard font: a cell of 80 x 80 with capitals 40 high, their top 15 below the cell's top
# (baseline 55, a little above the middle: the key faces sit a little above their shadow), so that a
# label at size 140 stands 56 high on a 110-high key and a name at size 160 stands 64 high in the
# 130-high text box: centred 15 below the box's centre it keeps 18 clear below it (14 under the
# tail of Q, which is kept short) and more above.
ARIAL_CELL = 80
ARIAL_CAP = 40
ARIAL_TOP = 15
ARIAL_Q = 45
ARIAL_SHEET = (512, 512)


def glyph_ink(ch, path, px=720):
    """Renders one character large and returns its ink as a float alpha array cropped to its box."""
    f = font(px, path)
    l, t, r, b = f.getbbox(ch)
    img = Image.new("L", (r - l + 40, b - t + 40), 0)
    ImageDraw.Draw(img).text((20 - l, 20 - t), ch, font=f, fill=255)
    box = img.getbbox()
    return img.crop(box)


def fit(ink, w, h, max_stretch=1.25):
    """Scales the ink into a w x h box: exact height, width squeezed to fit or stretched a little and
    centred, so narrow letters keep their weight."""
    iw, ih = ink.size
    natural = iw * h / ih
    if natural >= w:
        sw = w
    else:
        sw = min(w, max(1, int(round(natural * max_stretch))))
    scaled = ink.resize((sw, h), Image.LANCZOS)
    out = Image.new("L", (w, h), 0)
    out.paste(scaled, ((w - sw) // 2, 0))
    return out


def bar(w, h):
    """The underscore: a bar with rounded ends filling its box."""
    big = Image.new("L", (w * 4, h * 4), 0)
    ImageDraw.Draw(big).rounded_rectangle((0, 0, w * 4 - 1, h * 4 - 1), radius=h, fill=255)
    return big.resize((w, h), Image.LANCZOS)


def white_rgba(alpha):
    """White glyph pixels with the given coverage as alpha (white everywhere, no dark fringes)."""
    a = np.asarray(alpha, np.uint8)
    arr = np.full(a.shape + (4,), 255, np.uint8)
    arr[..., 3] = a
    return Image.fromarray(arr, "RGBA")


def pack(sizes, sheet_w, sheet_h):
    """Shelf packing from (GAP, GAP), rows left to right, at least GAP pixels between rectangles."""
    pos = []
    x, y, row_h = GAP, GAP, 0
    for w, h in sizes:
        if x + w > sheet_w:
            x, y, row_h = GAP, y + row_h + GAP, 0
        if y + h > sheet_h:
            raise RuntimeError("glyphs do not fit the sheet")
        pos.append((x, y))
        x += w + GAP
        row_h = max(row_h, h)
    return pos


def game_font_glyphs(spec):
    """(character, box width, box height, sourceY, alpha image or None) for every frame, in code order."""
    cw, chh = spec["cell"]
    cap_h, cap_top = spec["cap"]
    out = []
    for ch in sorted(spec["chars"], key=ord):
        if ch == " ":
            out.append((ch, 1, 1, 0, None))
            continue
        w = spec["widths"][ch]
        if ch == "_":
            uw, uh, uy = spec["under"]
            out.append((ch, uw, uh, uy, bar(uw, uh)))
        elif ch == ".":
            pw, ph, py = spec["period"]
            out.append((ch, pw, ph, py, fit(glyph_ink(ch, DISPLAY_FONT), pw, ph, 1.6)))
        elif ch == ",":
            pw, ph, py = spec["comma"]
            out.append((ch, pw, ph, py, fit(glyph_ink(ch, DISPLAY_FONT), pw, ph, 1.6)))
        elif ch == "Q":
            qh, qy = spec["q"]
            out.append((ch, w, qh, qy, fit(glyph_ink(ch, DISPLAY_FONT), w, qh)))
        else:
            out.append((ch, w, cap_h, cap_top, fit(glyph_ink(ch, DISPLAY_FONT), w, cap_h)))
    return out


def write_font(name, glyphs, cell_for, sheet_size, info=None):
    sheet = Image.new("RGBA", sheet_size, (255, 255, 255, 0))
    drawn = [(i, g) for i, g in enumerate(glyphs) if g[4] is not None]
    positions = pack([(g[1], g[2]) for _, g in drawn], *sheet_size)
    where = {}
    for (i, g), (x, y) in zip(drawn, positions):
        sheet.alpha_composite(white_rgba(g[4]), (x, y))
        where[i] = (x, y)
    frames, index = [], {}
    for i, (ch, w, h, sy, img) in enumerate(glyphs):
        cw, chh = cell_for(ch)
        x, y = where.get(i, (0, 0))
        sx = 0 if img is None else (cw - w) // 2
        frames.append(dict(x=x, y=y, width=w, height=h, sourceX=sx, sourceY=sy, sourceWidth=cw,
                           sourceHeight=chh))
        index[str(ord(ch))] = i + 1
    data = dict(sheet=dict(frames=frames, sheetContentWidth=sheet_size[0], sheetContentHeight=sheet_size[1]),
                frameIndex=index)
    if info:
        data["info"] = info
    rel = "script/bitmapfont/" + name
    save_png(sheet, rel + ".png")
    text = json.dumps(data, indent=1) + "\n"
    with open(out_path(rel + ".json"), "w") as f:
        f.write(text)
    WRITTEN.append(("data", rel + ".json", None))


def generate():
    for spec in (LARGE, SMALL):
        cell = spec["cell"]
        space_cell = spec.get("space_cell")

        def cell_for(ch, cell=cell, space_cell=space_cell):
            return space_cell if ch == " " else cell

        write_font(spec["name"], game_font_glyphs(spec), cell_for, (SHEET_W, SHEET_H))

    # Keyboard font: capitals and digits at their natural widths from Liberation Sans Bold.
    f = font(720, KEYBOARD_FONT)
    hb = f.getbbox("H")
    scale = ARIAL_CAP / (hb[3] - hb[1])
    glyphs = []
    for ch in DIGITS + LETTERS:
        ink = glyph_ink(ch, KEYBOARD_FONT)
        h = ARIAL_CAP
        w = max(1, int(round(ink.size[0] * scale)))
        top = ARIAL_TOP
        if ch == "Q":  # the tail of Q hangs below the baseline
            h = min(ARIAL_Q, int(round(ink.size[1] * scale)))
        glyphs.append((ch, w, h, top, ink.resize((w, h), Image.LANCZOS)))
    write_font("arial", glyphs, lambda ch: (ARIAL_CELL, ARIAL_CELL), ARIAL_SHEET)
