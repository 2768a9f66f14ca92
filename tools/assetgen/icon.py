"""The game's icon: the amber flame character leaping off a sliding amber block into a cyan updraft,
on a rounded tile of the night sky's navy glass with a cyan neon rim. Drawn once at 1024 pixels and
scaled down: the window icon under assets/ and the desktop's hicolor theme sizes under
game/packaging/icons/ (installed by the game's package)."""
import io
import os

import numpy as np
from PIL import Image, ImageDraw

from common import (AMBER, CYAN, DEEP, NAVY, ROOT, WRITTEN, blank, glow, neon, over, rgba, rounded_mask, save_png,
                    vertical_gradient)
from images import character

APP_ID = "org.updraft.Updraft"
MASTER = 1024
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
WINDOW_ICON_SIZE = 128
PACKAGING = os.path.join(ROOT, "game", "packaging")


def master():
    s = MASTER
    img = blank(s, s)
    pad = s * 0.04
    r = s * 0.2
    # the tile: the sky's gradient with a few stars, inside a rounded square
    sky = vertical_gradient(s, s, [(0, (6, 8, 30, 255)), (0.55, rgba(DEEP)), (1, (40, 24, 84, 255))])
    rng = np.random.default_rng(14)
    d = ImageDraw.Draw(sky)
    for _ in range(40):
        x, y = rng.integers(int(pad * 2), int(s - pad * 2), 2)
        rr = int(rng.integers(2, 6))
        d.ellipse((x - rr, y * 0.6 - rr, x + rr, y * 0.6 + rr), fill=(200, 225, 255, int(rng.integers(90, 220))))
    inner = int(s - 2 * pad)
    tile = blank(inner, inner)
    tile.paste(sky.resize((inner, inner)), (0, 0), rounded_mask(inner, inner, int(r)))
    over(img, tile, (pad, pad))
    box = (pad, pad, s - pad, s - pad)
    neon(img, lambda dr, c, w: dr.rounded_rectangle(box, r, outline=c, width=w), CYAN, int(s * 0.03),
         blur=int(s * 0.02), strength=1.2)
    # the updraft: three cyan chevrons rising, the top one lit amber
    cx = s * 0.5
    for i, y in enumerate((0.40, 0.28, 0.16)):
        yy = s * y
        col = AMBER if i == 2 else CYAN

        def chev(dr, c, w, yy=yy):
            dr.line([(cx - s * 0.16, yy + s * 0.09), (cx, yy - s * 0.03), (cx + s * 0.16, yy + s * 0.09)], fill=c,
                    width=w, joint="curve")
        neon(img, chev, col, int(s * 0.035), blur=int(s * 0.018), strength=1.3)
    # the block: an amber bar low on the tile, glowing
    block = blank(s, s)
    bx0, bx1, by0, by1 = s * 0.22, s * 0.78, s * 0.80, s * 0.86
    ImageDraw.Draw(block).rounded_rectangle((bx0, by0, bx1, by1), s * 0.03, fill=rgba(AMBER))
    over(img, glow(block, s * 0.03, 1.0))
    over(img, block)
    # the character, leaping off the block
    size = int(s * 0.34)
    over(img, character(1, 0, size), (cx - size / 2, by0 - size * 1.1))
    return img


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=True)
    return buf.getvalue()


def generate():
    big = master()
    save_png(big.resize((WINDOW_ICON_SIZE, WINDOW_ICON_SIZE), Image.LANCZOS), "image/icon.png")
    for n in HICOLOR_SIZES:
        rel = os.path.join("icons", "hicolor", f"{n}x{n}", "apps", f"{APP_ID}.png")
        path = os.path.join(PACKAGING, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png_bytes(big.resize((n, n), Image.LANCZOS)))
        WRITTEN.append(("image", os.path.relpath(path, os.path.join(ROOT, "assets")), (n, n)))
