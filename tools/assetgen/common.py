"""Shared helpers of the asset generator: paths, palette, deterministic file writing, text drawing."""
import io
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ASSETS = os.path.join(ROOT, "assets")
BUILD = os.path.join(ROOT, "build", "assetgen")

# The two accent colours of the game, as 8-bit RGB.
CYAN = (4, 255, 255)
AMBER = (255, 200, 0)
# Supporting colours of the night-sky palette.
NAVY = (8, 12, 38)
DEEP = (14, 20, 58)
INDIGO = (38, 30, 92)
MAGENTA = (255, 70, 170)
WHITE = (255, 255, 255)

FONT_DIR_DEJAVU = "/usr/share/fonts/truetype/dejavu"
FONT_DIR_LIBERATION = "/usr/share/fonts/truetype/liberation2"
# The display face of every label: a condensed bold sans, close to the game's bitmap font.
DISPLAY_FONT = os.path.join(FONT_DIR_DEJAVU, "DejaVuSansCondensed-Bold.ttf")
KEYBOARD_FONT = os.path.join(FONT_DIR_LIBERATION, "LiberationSans-Bold.ttf")

# Every file written in this run, relative to assets/, with its kind (for the listings).
WRITTEN = []


def out_path(rel):
    path = os.path.join(ASSETS, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def save_png(img, rel):
    """Writes an RGBA PNG without any metadata chunk, so the bytes depend on the pixels only."""
    if img.mode != "RGBA":
        img = img.convert("RGBA")
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=True)
    with open(out_path(rel), "wb") as f:
        f.write(buf.getvalue())
    WRITTEN.append(("image", rel, img.size))


def save_jpg(img, rel, quality=85):
    buf = io.BytesIO()
    img.convert("RGB").save(buf, format="JPEG", quality=quality, optimize=True, subsampling=0)
    with open(out_path(rel), "wb") as f:
        f.write(buf.getvalue())
    WRITTEN.append(("image", rel, img.size))


def save_bytes(data, rel, kind, extra=None):
    with open(out_path(rel), "wb") as f:
        f.write(data)
    WRITTEN.append((kind, rel, extra))


def font(size, path=DISPLAY_FONT):
    return ImageFont.truetype(path, size)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


def blank(w, h, color=(0, 0, 0, 0)):
    return Image.new("RGBA", (w, h), color)


def glow(layer, radius, strength=1.0):
    """A blurred copy of a layer, brightened, to lay under it as a neon glow."""
    g = layer.filter(ImageFilter.GaussianBlur(radius))
    if strength != 1.0:
        a = np.asarray(g).astype(np.float32)
        a[..., 3] = np.clip(a[..., 3] * strength, 0, 255)
        g = Image.fromarray(a.astype(np.uint8), "RGBA")
    return g


def over(base, layer, pos=(0, 0)):
    """Alpha-composites layer onto base at pos (in place) and returns base."""
    base.alpha_composite(layer, dest=(int(pos[0]), int(pos[1])))
    return base


def neon(base, draw_fn, color, width, blur=10, strength=1.6, core_white=True):
    """Draws a neon stroke: a coloured glow, the coloured line, and a thin pale core."""
    w, h = base.size
    line = blank(w, h)
    draw_fn(ImageDraw.Draw(line), rgba(color), width)
    over(base, glow(line, blur, strength))
    over(base, line)
    if core_white and width >= 3:
        core = blank(w, h)
        pale = tuple(int(c + (255 - c) * 0.65) for c in color)
        draw_fn(ImageDraw.Draw(core), rgba(pale), max(1, width // 3))
        over(base, core)
    return base


def text_size(text, fnt, spacing=0):
    if not text:
        return 0, 0
    widths = [fnt.getbbox(ch)[2] - fnt.getbbox(ch)[0] if ch != " " else fnt.size * 0.3 for ch in text]
    return sum(widths) + spacing * (len(text) - 1), fnt.getbbox("H")[3] - fnt.getbbox("H")[1]


def draw_text(img, text, size, color, center, spacing=None, fnt_path=DISPLAY_FONT, glow_color=None,
              glow_radius=8, stroke=0, stroke_color=None):
    """Draws a capital text line centred on `center` (the cap height is centred vertically)."""
    fnt = font(size, fnt_path)
    if spacing is None:
        spacing = max(1, size // 14)
    w, h = img.size
    layer = blank(w, h)
    d = ImageDraw.Draw(layer)
    total, cap = text_size(text, fnt, spacing)
    x = center[0] - total / 2
    top = fnt.getbbox("H")[1]
    y = center[1] - cap / 2 - top
    for ch in text:
        if ch == " ":
            x += fnt.size * 0.3 + spacing
            continue
        bb = fnt.getbbox(ch)
        d.text((x - bb[0], y), ch, font=fnt, fill=rgba(color),
               stroke_width=stroke, stroke_fill=rgba(stroke_color) if stroke_color else None)
        x += bb[2] - bb[0] + spacing
    if glow_color is not None:
        gl = layer.copy()
        arr = np.asarray(gl).copy()
        arr[..., 0], arr[..., 1], arr[..., 2] = glow_color
        over(img, glow(Image.fromarray(arr, "RGBA"), glow_radius, 1.5))
    over(img, layer)
    return img


def vertical_gradient(w, h, stops):
    """RGBA image filled with a vertical gradient through (position 0..1, rgba) stops."""
    ys = np.linspace(0, 1, h)
    arr = np.zeros((h, w, 4), np.float32)
    pos = [s[0] for s in stops]
    for c in range(4):
        col = np.interp(ys, pos, [s[1][c] for s in stops])
        arr[:, :, c] = col[:, None]
    return Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8), "RGBA")


def rounded_mask(w, h, r, inset=0):
    m = Image.new("L", (w, h), 0)
    ImageDraw.Draw(m).rounded_rectangle((inset, inset, w - 1 - inset, h - 1 - inset), r, fill=255)
    return m


def supersample(w, h, fn, factor=3):
    """Runs fn(image, factor) on a canvas `factor` times larger and scales it down (smooth edges)."""
    big = blank(w * factor, h * factor)
    fn(big, factor)
    return big.resize((w, h), Image.LANCZOS)
