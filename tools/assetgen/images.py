"""Every picture of the game: a night sky over a tower of neon platforms, in one palette built on the
two accents, cyan and amber. Sizes are chosen so the screens' layouts fit the 1920 x 1080 content area
(see README.md)."""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from common import (AMBER, CYAN, DEEP, INDIGO, MAGENTA, NAVY, WHITE, blank, draw_text, font, glow, neon, over,
                    rgba, rounded_mask, save_jpg, save_png, text_size, vertical_gradient)

BUTTON = (440, 92)
SMALL_BUTTON = (240, 92)


# ---------------------------------------------------------------- building blocks

def glass_fill(w, h, r, top=(18, 26, 72, 236), bottom=(8, 10, 34, 240), inset=0):
    """A dark glass plate with a rounded outline, as an RGBA image of w x h."""
    grad = vertical_gradient(w, h, [(0, top), (1, bottom)])
    plate = blank(w, h)
    plate.paste(grad, (0, 0), rounded_mask(w, h, r, inset))
    # a faint sheen over the upper half
    sheen = vertical_gradient(w, h, [(0, (255, 255, 255, 30)), (0.45, (255, 255, 255, 0)), (1, (255, 255, 255, 0))])
    sh = blank(w, h)
    sh.paste(sheen, (0, 0), rounded_mask(w, h, r, inset + 3))
    over(plate, sh)
    return plate


def neon_rect(img, box, r, color, width, blur=8, strength=1.6):
    neon(img, lambda d, c, wd: d.rounded_rectangle(box, r, outline=c, width=wd), color, width, blur, strength)


def corner_ticks(img, box, color, length=36, width=5):
    """Amber brackets at the four corners of a panel."""
    x0, y0, x1, y1 = box

    def fn(d, c, wd):
        for (x, y, sx, sy) in ((x0, y0, 1, 1), (x1, y0, -1, 1), (x0, y1, 1, -1), (x1, y1, -1, -1)):
            d.line([(x, y + sy * length), (x, y), (x + sx * length, y)], fill=c, width=wd, joint="curve")
    neon(img, fn, color, width, blur=6, strength=1.4)


def panel(w, h, accent=CYAN, pad=18, r=28, ticks=AMBER):
    img = blank(w, h)
    box = (pad, pad, w - 1 - pad, h - 1 - pad)
    plate = glass_fill(w - 2 * pad, h - 2 * pad, r)
    over(img, plate, (pad, pad))
    neon_rect(img, box, r, accent, 4, blur=10)
    if ticks:
        corner_ticks(img, (pad + 10, pad + 10, w - 1 - pad - 10, h - 1 - pad - 10), ticks, length=40, width=4)
    return img


def fit_label(label, size, room):
    """The largest text size up to `size` whose label is at most `room` wide."""
    while size > 20:
        total, _ = text_size(label, font(size), max(1, size // 14))
        if total <= room:
            break
        size -= 1
    return size


def switch_lamp(img, x, y, lit, pressed):
    """The state lamp of a switch button: lit green-cyan for on, a dark hollow ring for off."""
    lamp = blank(*img.size)
    d = ImageDraw.Draw(lamp)
    if lit:
        d.ellipse((x - 9, y - 9, x + 9, y + 9), fill=(30, 40, 50, 255) if pressed else (120, 255, 200, 255))
        if not pressed:
            over(img, glow(lamp, 6, 1.8))
    else:
        d.ellipse((x - 9, y - 9, x + 9, y + 9), fill=(12, 14, 22, 255), outline=(150, 150, 160, 255), width=2)
    over(img, lamp)


def button(w, h, label, pressed, text_size=44, switch=None):
    """A pill button; `switch` "on" or "off" adds the state lamp at the left end, and an off switch
    is drawn unlit (dark plate, grey rim, dim label) so that state and action tell apart."""
    pad = 10
    img = blank(w, h)
    bw, bh = w - 2 * pad, h - 2 * pad
    r = bh // 2 - 4
    # long labels shrink so they keep clear of the pill's rounded ends (and of a switch's lamp)
    room = bw - 2 * r - (44 if switch else 0)
    text_size = fit_label(label, text_size, room)
    box = (pad, pad, w - 1 - pad, h - 1 - pad)
    cx = w / 2 + (16 if switch else 0)
    if not pressed and switch == "off":
        plate = glass_fill(bw, bh, r, top=(34, 36, 48, 245), bottom=(16, 17, 26, 250))
        over(img, plate, (pad, pad))
        rim = blank(w, h)
        ImageDraw.Draw(rim).rounded_rectangle(box, r, outline=(96, 102, 120, 255), width=3)
        over(img, rim)
        draw_text(img, label, text_size, (140, 146, 162), (cx, h / 2))
    elif not pressed:
        plate = glass_fill(bw, bh, r, top=(22, 34, 92, 240), bottom=(8, 12, 40, 245))
        over(img, plate, (pad, pad))
        neon_rect(img, box, r, CYAN, 3, blur=6, strength=1.3)
        draw_text(img, label, text_size, (225, 255, 255), (cx, h / 2), glow_color=CYAN, glow_radius=6)
    else:
        # lit: an amber plate burning bright, with a white-hot rim and dark lettering
        lit = vertical_gradient(bw, bh, [(0, (255, 236, 120, 255)), (0.5, (255, 200, 0, 255)),
                                         (1, (235, 140, 0, 255))])
        halo = blank(w, h)
        ImageDraw.Draw(halo).rounded_rectangle(box, r, fill=rgba(AMBER, 255))
        over(img, glow(halo, 8, 1.2))
        plate = blank(bw, bh)
        plate.paste(lit, (0, 0), rounded_mask(bw, bh, r))
        over(img, plate, (pad, pad))
        rim = blank(w, h)
        ImageDraw.Draw(rim).rounded_rectangle(box, r, outline=(255, 250, 220, 255), width=3)
        over(img, rim)
        draw_text(img, label, text_size, (30, 16, 40), (cx, h / 2 + 1))
    if switch:
        switch_lamp(img, pad + r + 6, h / 2, switch == "on", pressed)
    return img


def ring_highlight(w, h, color=AMBER, r=None):
    """A glowing outline a little larger than the button it marks, open in the middle."""
    img = blank(w, h)
    pad = 14
    r = r if r is not None else (h - 2 * pad) // 2
    box = (pad, pad, w - 1 - pad, h - 1 - pad)
    neon_rect(img, box, r, color, 5, blur=9, strength=1.8)
    # small arrow heads pointing at the button from both sides
    cy = h / 2

    def heads(d, c, wd):
        d.polygon([(pad + 2, cy - 12), (pad + 18, cy), (pad + 2, cy + 12)], fill=c)
        d.polygon([(w - pad - 3, cy - 12), (w - pad - 19, cy), (w - pad - 3, cy + 12)], fill=c)
    neon(img, heads, color, 1, blur=5, strength=1.5, core_white=False)
    return img


def title_plate(w, h, text, color):
    img = blank(w, h)
    pad = 8
    plate = glass_fill(w - 2 * pad, h - 2 * pad, (h - 2 * pad) // 2, top=(16, 22, 64, 250), bottom=(6, 8, 30, 250))
    over(img, plate, (pad, pad))
    neon_rect(img, (pad, pad, w - 1 - pad, h - 1 - pad), (h - 2 * pad) // 2, color, 3, blur=6)
    draw_text(img, text, int(h * 0.5), (255, 255, 255), (w / 2, h / 2), glow_color=color, glow_radius=7)
    return img


# ---------------------------------------------------------------- backgrounds and frames

def background():
    w, h = 1920, 1080
    rng = np.random.default_rng(20240611)
    sky = vertical_gradient(w, h, [(0, (3, 4, 18, 255)), (0.45, (12, 16, 52, 255)), (0.78, (44, 26, 86, 255)),
                                   (1, (18, 10, 38, 255))])
    arr = np.asarray(sky).astype(np.float32)
    # a soft nebula band across the sky
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    band = np.exp(-((yy - 300 - 0.18 * (xx - 960)) / 170) ** 2) * (0.5 + 0.5 * np.sin(xx / 210.0 + 1.3))
    arr[..., 0] += band * 26
    arr[..., 1] += band * 10
    arr[..., 2] += band * 48
    # stars
    n = 900
    sx = rng.integers(0, w, n)
    sy = (rng.random(n) ** 1.6 * h * 0.85).astype(int)
    br = rng.random(n) ** 3 * 200 + 40
    for x, y, b in zip(sx, sy, br):
        arr[y, x, :3] = np.minimum(255, arr[y, x, :3] + b)
    img = Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8), "RGBA")
    # a few bright stars with a glow
    bright = blank(w, h)
    d = ImageDraw.Draw(bright)
    for _ in range(40):
        x, y = int(rng.integers(0, w)), int(rng.integers(0, int(h * 0.6)))
        rr = int(rng.integers(1, 3))
        d.ellipse((x - rr, y - rr, x + rr, y + rr), fill=(220, 240, 255, 255))
    over(img, glow(bright, 3, 2.0))
    over(img, bright)
    # the moon
    moon = blank(w, h)
    ImageDraw.Draw(moon).ellipse((1530, 110, 1650, 230), fill=(230, 236, 255, 255))
    ImageDraw.Draw(moon).ellipse((1560, 96, 1680, 216), fill=(0, 0, 0, 0))
    over(img, glow(moon, 14, 1.3))
    over(img, moon)
    # distant towers with lit windows
    city = blank(w, h)
    d = ImageDraw.Draw(city)
    x = 0
    lights = []
    while x < w:
        bw = int(rng.integers(50, 130))
        bh = int(rng.integers(90, 300))
        if 700 < x < 1220:
            bh = int(rng.integers(60, 150))
        d.rectangle((x, h - bh, x + bw, h), fill=(10, 8, 28, 255))
        for wy in range(h - bh + 14, h - 10, 18):
            for wx in range(x + 8, x + bw - 8, 14):
                if rng.random() < 0.18:
                    lights.append((wx, wy, AMBER if rng.random() < 0.6 else CYAN))
        x += bw + int(rng.integers(0, 12))
    over(img, city)
    win = blank(w, h)
    d = ImageDraw.Draw(win)
    for wx, wy, c in lights:
        d.rectangle((wx, wy, wx + 5, wy + 7), fill=rgba(c, 170))
    over(img, glow(win, 3, 1.0))
    over(img, win)
    # far-off towers of neon platforms, small and dim behind the city, so they never read as the
    # play field's own platforms
    tower = blank(w, h)
    d = ImageDraw.Draw(tower)
    for tx, levels, half0 in ((1500, 9, 70), (330, 7, 55)):
        for i in range(levels):
            y = h - 150 - i * 52
            half = half0 - i * 4
            col = AMBER if i % 2 else CYAN
            a = int(110 * (1 - i / (levels + 2)))
            d.line([(tx - half, y), (tx + half, y)], fill=rgba(col, a), width=3)
            d.ellipse((tx - half - 4, y - 4, tx - half + 4, y + 4), fill=rgba(col, a))
            d.ellipse((tx + half - 4, y - 4, tx + half + 4, y + 4), fill=rgba(col, a))
        d.line([(tx, h), (tx, h - 150 - (levels - 1) * 52)], fill=(120, 140, 255, 40), width=2)
    tower = tower.filter(ImageFilter.GaussianBlur(1.2))
    over(img, glow(tower, 8, 1.4))
    over(img, tower)
    # haze at the horizon
    haze = vertical_gradient(w, h, [(0, (0, 0, 0, 0)), (0.8, (90, 40, 140, 0)), (0.95, (120, 60, 170, 50)),
                                    (1, (60, 20, 90, 80))])
    over(img, haze)
    save_jpg(img, "image/bg.jpg", 85)


def logo_text(w, h, size, sub=None):
    img = blank(w, h)
    cy = h / 2 if not sub else h * 0.42
    draw_text(img, "UPDRAFT", size, (255, 255, 255), (w / 2, cy), spacing=size // 9, glow_color=CYAN,
              glow_radius=size // 7, stroke=max(2, size // 40), stroke_color=(160, 255, 255))
    # an amber swoosh under the word: the jump of the character
    def swoosh(d, c, wd):
        # the arc of a jump, under the word
        d.arc((w * 0.12, cy + size * 0.42, w * 0.88, cy + size * 1.3), 195, 345, fill=c, width=wd)
    neon(img, swoosh, AMBER, max(4, size // 22), blur=8)
    if sub:
        draw_text(img, sub, size // 4, AMBER, (w / 2, h * 0.86), spacing=size // 20, glow_color=AMBER,
                  glow_radius=6)
    return img


def menu_frame():
    """The menu's frame. Its bottom edge opens in the middle, ending in lamps: the blinking hint
    "HOLD ANY KEY TO CONFIGURE KEY" stands there (about 660 wide, crossing y 968..1007 of the frame),
    so it never sits on the neon line."""
    w, h = 1560, 1000
    img = blank(w, h)
    pad = 16
    gap0, gap1 = 420, w - 420
    # only a faint veil inside: the sky stays visible behind the menu
    veil = blank(w, h)
    ImageDraw.Draw(veil).rounded_rectangle((pad, pad, w - 1 - pad, h - 1 - pad), 40, fill=(6, 8, 30, 120))
    over(img, veil)
    outline = blank(w, h)
    neon_rect(outline, (pad, pad, w - 1 - pad, h - 1 - pad), 40, CYAN, 4, blur=12)
    # cut the opening out of the outline and its glow
    a = np.asarray(outline).copy()
    a[h - pad - 40:, gap0:gap1, 3] = 0
    over(img, Image.fromarray(a, "RGBA"))
    lamps = blank(w, h)
    d = ImageDraw.Draw(lamps)
    for x in (gap0, gap1):
        d.ellipse((x - 7, h - 1 - pad - 7, x + 7, h - 1 - pad + 7), fill=rgba(AMBER))
    over(img, glow(lamps, 6, 1.6))
    over(img, lamps)
    corner_ticks(img, (pad + 14, pad + 14, w - 1 - pad - 14, h - 1 - pad - 14), AMBER, 60, 5)
    # a rail near the bottom, over the help line
    def rail(d, c, wd):
        d.line([(300, h - 120), (w - 300, h - 120)], fill=c, width=wd)
    neon(img, rail, CYAN, 2, blur=5, strength=1.0, core_white=False)
    save_png(img, "image/frame1.png")


def menu_top():
    """The menu's top band. Its amber rail runs along both sides and stops short of the middle,
    where the logo's swoosh takes over: the key-configuration screen writes its help line 260 above
    the screen's centre (y 262..298 on screen, up to about 1010 wide for its longest line), right
    over the band's foot, so the rail's ends stand 560 either side of the middle."""
    w, h = 1560, 250
    img = blank(w, h)
    pad = 16
    band = vertical_gradient(w - 2 * pad, h - 2 * pad, [(0, (20, 28, 84, 200)), (1, (10, 12, 40, 60))])
    m = Image.new("L", (w - 2 * pad, h - 2 * pad), 0)
    ImageDraw.Draw(m).rounded_rectangle((0, 0, w - 2 * pad - 1, h + 60), 40, fill=255)
    plate = blank(w - 2 * pad, h - 2 * pad)
    plate.paste(band, (0, 0), m)
    over(img, plate, (pad, pad))
    ends = (w / 2 - 560, w / 2 + 560)
    y = h - 34

    def deco(d, c, wd):
        d.line([(pad + 40, y), (ends[0], y)], fill=c, width=wd)
        d.line([(ends[1], y), (w - pad - 40, y)], fill=c, width=wd)
    neon(img, deco, AMBER, 4, blur=8)
    lamps = blank(w, h)
    d = ImageDraw.Draw(lamps)
    for x in ends:
        d.ellipse((x - 7, y - 7, x + 7, y + 7), fill=rgba(AMBER))
    over(img, glow(lamps, 6, 1.6))
    over(img, lamps)
    save_png(img, "image/frame3.png")


def side_pillar(w, h, name, rungs):
    """A neon girder tower for the sides of wide screens."""
    img = blank(w, h)

    def girders(d, c, wd):
        x0, x1 = 30, w - 40
        d.line([(x0, 10), (x0, h - 10)], fill=c, width=wd)
        d.line([(x1, 30), (x1, h - 10)], fill=c, width=wd)
        step = (h - 40) / rungs
        for i in range(rungs):
            y = 20 + i * step
            d.line([(x0, y), (x1, y + step)], fill=c, width=max(1, wd - 2))
            d.line([(x0, y + step), (x1, y)], fill=c, width=max(1, wd - 2))
    neon(img, girders, (60, 120, 255), 4, blur=7, strength=1.2)
    lamp = blank(w, h)
    d = ImageDraw.Draw(lamp)
    step = (h - 40) / rungs
    for i in range(rungs + 1):
        y = 20 + i * step
        c = AMBER if i % 2 == 0 else CYAN
        d.ellipse((w - 50, y - 10, w - 30, y + 10), fill=rgba(c))
        d.ellipse((20, y - 10, 40, y + 10), fill=rgba(c))
    over(img, glow(lamp, 8, 1.8))
    over(img, lamp)
    save_png(img, name)


def play_frame():
    """The play field's frame: a HUD column on each side of the window where the tower climbs.

    The game writes texts into fixed places of this frame, so the frame leaves those places free:
    - the score (20 in, 22 down) and the clock of the timed modes (its right edge 12 beyond the
      frame's right edge, 22 down, about 150 wide, so it reaches 20 into the window) stand in open
      header bays at the top corners: no border, divider or corner mark within ~20 px of them, a dark
      plate behind them and an amber underline below;
    - the help lines of the screen's bottom corners (about 40 high, their bottom 20 above the
      screen's, up to 560 in from the sides) fall on the frame's bottom corners: the border opens
      there, ending in lamps, so the texts stand on dark glass instead of on a neon line."""
    w, h = 1600, 1040
    col = 130  # HUD column width; the window of the world lies between the two columns
    pad = 6
    bay_h = 92      # header bays: the score and the clock stand in y 22..60
    left_bay = 150  # x extent of the left bay (the score, up to four digits)
    right_bay = w - 172  # the clock reaches 20 px into the window
    foot_y = 980    # the border turns away above the help lines (their top is ~1000 in the frame)
    left_gap, right_gap = 420, w - 420  # the help lines reach ~400 in from each side
    r = 26
    img = blank(w, h)

    # dark glass of the HUD columns, below the header bays and down to the foot
    hud = blank(w, h)
    d = ImageDraw.Draw(hud)
    d.rounded_rectangle((pad, bay_h + 8, col - 6, foot_y + 6), 18, fill=(8, 10, 36, 190))
    d.rounded_rectangle((w - col + 6, bay_h + 8, w - 1 - pad, foot_y + 6), 18, fill=(8, 10, 36, 190))
    over(img, hud)
    # the header bays: a soft dark plate, brighter at the top, no outline
    for x0, x1 in ((pad, left_bay), (right_bay, w - 1 - pad)):
        bay = blank(w, h)
        plate = vertical_gradient(x1 - x0, bay_h, [(0, (16, 22, 70, 215)), (1, (8, 10, 36, 200))])
        bay.paste(plate, (x0, pad), rounded_mask(x1 - x0, bay_h, 18))
        over(img, bay)

    def border(d, c, wd):
        # top edge, between the header bays
        d.line([(left_bay + 24, pad), (right_bay - 24, pad)], fill=c, width=wd)
        # sides, from below the bays down to the foot
        for x in (pad, w - 1 - pad):
            d.line([(x, bay_h + 22), (x, foot_y)], fill=c, width=wd)
        # bottom edge, between the help lines
        d.line([(left_gap, h - 1 - pad), (right_gap, h - 1 - pad)], fill=c, width=wd)
        # column dividers: the window's sides, from below the bays to above the foot
        d.line([(col, bay_h + 22), (col, h - 60)], fill=c, width=max(2, wd - 1))
        d.line([(w - col, bay_h + 22), (w - col, h - 60)], fill=c, width=max(2, wd - 1))
    neon(img, border, CYAN, 4, blur=8, strength=1.4)

    # lamps where the border ends, so the openings read as built, not broken
    lamps = blank(w, h)
    d = ImageDraw.Draw(lamps)
    ends = [(left_bay + 24, pad), (right_bay - 24, pad), (pad, bay_h + 22), (w - 1 - pad, bay_h + 22),
            (pad, foot_y), (w - 1 - pad, foot_y), (left_gap, h - 1 - pad), (right_gap, h - 1 - pad),
            (col, bay_h + 22), (w - col, bay_h + 22), (col, h - 60), (w - col, h - 60)]
    for x, y in ends:
        d.ellipse((x - 6, y - 6, x + 6, y + 6), fill=rgba(AMBER))
    over(img, glow(lamps, 6, 1.6))
    over(img, lamps)

    # amber underlines: under the score, under the clock, above the best, around the pause button
    def marks(d, c, wd):
        d.line([(22, 76), (left_bay - 22, 76)], fill=c, width=wd)
        d.line([(right_bay + 22, 76), (w - 22, 76)], fill=c, width=wd)
        d.line([(pad + 22, 260), (col - 20, 260)], fill=c, width=wd)
        d.line([(w - col + 20, 110), (w - pad - 22, 110)], fill=c, width=wd)
        d.line([(w - col + 20, 232), (w - pad - 22, 232)], fill=c, width=wd)
    neon(img, marks, AMBER, 2, blur=4, strength=1.0, core_white=False)
    save_png(img, "image/mainframecenter.png")


def play_side(w, h, name):
    """The play screen's side tower (left edge; mirrored for the right). It stands between y 110 and
    985: the clock of the timed modes reaches 12 px over it at the top, and the help lines cross it
    at the bottom."""
    img = blank(w, h)
    y0, y1 = 110, 985
    rungs = 7
    x0, x1 = 30, w - 56
    step = (y1 - y0) / rungs

    def girders(d, c, wd):
        d.line([(x0, y0), (x0, y1)], fill=c, width=wd)
        d.line([(x1, y0), (x1, y1)], fill=c, width=wd)
        for i in range(rungs):
            y = y0 + i * step
            d.line([(x0, y), (x1, y + step)], fill=c, width=max(1, wd - 2))
            d.line([(x0, y + step), (x1, y)], fill=c, width=max(1, wd - 2))
        # a base plate and a beacon mast
        d.line([(x0 - 14, y1), (x1 + 14, y1)], fill=c, width=wd)
        d.line([((x0 + x1) / 2, y0), ((x0 + x1) / 2, y0 - 40)], fill=c, width=max(1, wd - 1))
    neon(img, girders, (60, 120, 255), 4, blur=7, strength=1.2)
    lamp = blank(w, h)
    d = ImageDraw.Draw(lamp)
    for i in range(rungs + 1):
        y = y0 + i * step
        c = AMBER if i % 2 == 0 else CYAN
        d.ellipse((x1 - 9, y - 9, x1 + 9, y + 9), fill=rgba(c))
        d.ellipse((x0 - 9, y - 9, x0 + 9, y + 9), fill=rgba(c))
    bx, by = (x0 + x1) / 2, y0 - 48
    d.ellipse((bx - 9, by - 9, bx + 9, by + 9), fill=rgba(MAGENTA))
    over(img, glow(lamp, 8, 1.8))
    over(img, lamp)
    save_png(img, name)


def play_mask():
    # The window of the world: opaque (white) where it shows, transparent around; centred on the
    # content centre it spans x 294..1626 and y 40..980: between the HUD columns of the frame and
    # above its bottom decorations (the under-effects start at y 981), so a block that scrolls out
    # leaves the window there instead of showing as a strip under them.
    w, h = 1348, 1008
    img = blank(w, h, (0, 0, 0, 0))
    ImageDraw.Draw(img).rectangle((4, 4, w - 5, h - 65), fill=(255, 255, 255, 255))
    save_png(img, "image/maskplay.png")


# ---------------------------------------------------------------- panels

def pause_panel():
    """Pause and game-over panel, opaque glass. The game-over panel writes its title (up to about 640
    wide, y 27..104), the score (y 135..237) and the best line (y 267..318) inside it above its
    three buttons; the pause panel centres its four rows on it. The corner brackets stand at the
    bottom only, clear of a wide title."""
    w, h = 720, 720
    top, side, bottom = 8, 18, 18
    img = blank(w, h)
    r = 28
    plate = glass_fill(w - 2 * side, h - top - bottom, r, top=(20, 30, 80, 255), bottom=(8, 10, 34, 255))
    over(img, plate, (side, top))
    box = (side, top, w - 1 - side, h - 1 - bottom)
    neon_rect(img, box, r, CYAN, 3, blur=5, strength=1.2)

    def brackets(d, c, wd):
        x0, x1, y1 = side + 10, w - 1 - side - 10, h - 1 - bottom - 10
        for (x, sx) in ((x0, 1), (x1, -1)):
            d.line([(x, y1 - 40), (x, y1), (x + sx * 40, y1)], fill=c, width=wd, joint="curve")
    neon(img, brackets, AMBER, 4, blur=6, strength=1.4)
    save_png(img, "image/bgpause.png")


def exit_panel():
    w, h = 860, 420
    img = panel(w, h, accent=CYAN)
    draw_text(img, "EXIT THE GAME?", 64, (255, 255, 255), (w / 2, 120), glow_color=CYAN, glow_radius=8)
    draw_text(img, "YOUR BEST SCORES ARE SAVED", 28, AMBER, (w / 2, 190))
    save_png(img, "image/bgexit.png")


def conf_panel():
    w, h = 900, 380
    img = panel(w, h, accent=AMBER, ticks=CYAN)
    draw_text(img, "KEEP HOLDING", 56, (255, 255, 255), (w / 2, 72), glow_color=AMBER, glow_radius=8)
    draw_text(img, "TO CONFIGURE THE KEYS", 34, CYAN, (w / 2, 126))
    # the ring in which the countdown stands (30 below the centre)
    def ring(d, c, wd):
        d.ellipse((w / 2 - 62, h / 2 + 30 - 62, w / 2 + 62, h / 2 + 30 + 62), outline=c, width=wd)
    neon(img, ring, CYAN, 4, blur=8)
    save_png(img, "image/msgconf.png")


def row_background():
    """A leaderboard row: a blue glass plate whose rim lies on the picture's edge, so that the rank
    (20 in) and the score (30 in from the right) stand clear of it."""
    w, h = 820, 100
    img = blank(w, h)
    r = 30
    plate = vertical_gradient(w, h, [(0, (70, 120, 230, 255)), (1, (30, 50, 140, 255))])
    img.paste(plate, (0, 0), rounded_mask(w, h, r))
    sheen = vertical_gradient(w, h, [(0, (255, 255, 255, 40)), (0.5, (255, 255, 255, 0)), (1, (255, 255, 255, 0))])
    sh = blank(w, h)
    sh.paste(sheen, (0, 0), rounded_mask(w, h, r, 3))
    over(img, sh)
    edge = blank(w, h)
    ImageDraw.Draw(edge).rounded_rectangle((0, 0, w - 1, h - 1), r, outline=rgba(CYAN), width=3)
    over(img, edge)
    save_png(img, "image/bgpeople.png")


# ---------------------------------------------------------------- sprites

def character(look, frame, size=99):
    """One frame of a player look, `size` pixels square (99 in the sprite sheets). Look 1: an amber
    flame sprite with big eyes; look 2: a cyan box robot with a visor and an antenna. Frames: rest,
    squash, stretch."""
    f = 4 * max(1, -(-size // 99))  # drawn at least four times larger, then scaled down
    s = 99 * f
    img = blank(s, s)
    d = ImageDraw.Draw(img)
    squash = [(1.0, 1.0), (1.12, 0.88), (0.9, 1.1)][frame]
    cx = s / 2
    bottom = 96 * f
    if look == 1:
        bw, bh = 64 * f * squash[0], 70 * f * squash[1]
        top = bottom - bh
        body = blank(s, s)
        bd = ImageDraw.Draw(body)
        # flame tuft on the head
        tip = top - (10 + 6 * frame) * f
        bd.polygon([(cx - 18 * f, top + 16 * f), (cx - 4 * f, tip), (cx + 4 * f, top + 8 * f),
                    (cx + 16 * f, tip + 10 * f), (cx + 22 * f, top + 20 * f)], fill=(255, 120, 20, 255))
        bd.ellipse((cx - bw / 2, top, cx + bw / 2, bottom), fill=(255, 178, 0, 255))
        over(img, glow(body, 6 * f, 0.7))
        over(img, body)
        # belly light
        d.ellipse((cx - bw * 0.28, top + bh * 0.52, cx + bw * 0.28, bottom - bh * 0.08), fill=(255, 236, 150, 255))
        # eyes
        ey = top + bh * 0.36
        for sx in (-1, 1):
            ex = cx + sx * bw * 0.2
            d.ellipse((ex - 9 * f, ey - 11 * f, ex + 9 * f, ey + 11 * f), fill=(255, 255, 255, 255))
            px = ex + 2 * f
            if frame == 2:  # blink
                d.rectangle((ex - 9 * f, ey - 2 * f, ex + 9 * f, ey + 2 * f), fill=(40, 20, 60, 255))
                d.ellipse((ex - 9 * f, ey - 11 * f, ex + 9 * f, ey - 1 * f), fill=(255, 178, 0, 255))
            else:
                d.ellipse((px - 4 * f, ey - 4 * f, px + 4 * f, ey + 6 * f), fill=(30, 16, 60, 255))
        # feet
        for sx in (-1, 1):
            fx = cx + sx * bw * 0.24
            d.ellipse((fx - 10 * f, bottom - 8 * f, fx + 10 * f, bottom + 2 * f), fill=(200, 90, 0, 255))
    else:
        bw, bh = 62 * f * squash[0], 60 * f * squash[1]
        top = bottom - bh
        body = blank(s, s)
        bd = ImageDraw.Draw(body)
        # antenna with a lit bead
        ay = top - (14 + 3 * frame) * f
        bd.line([(cx, top), (cx, ay)], fill=(200, 255, 255, 255), width=3 * f)
        bd.rounded_rectangle((cx - bw / 2, top, cx + bw / 2, bottom - 6 * f), 14 * f, fill=(4, 220, 235, 255))
        bd.ellipse((cx - 6 * f, ay - 6 * f, cx + 6 * f, ay + 6 * f), fill=rgba(MAGENTA))
        over(img, glow(body, 6 * f, 0.7))
        over(img, body)
        # dark visor with two eye slits
        vy0, vy1 = top + bh * 0.2, top + bh * 0.52
        d.rounded_rectangle((cx - bw * 0.38, vy0, cx + bw * 0.38, vy1), 9 * f, fill=(10, 18, 50, 255))
        eh = 4 * f if frame == 2 else 9 * f
        for sx in (-1, 1):
            ex = cx + sx * bw * 0.17
            d.rounded_rectangle((ex - 7 * f, (vy0 + vy1) / 2 - eh / 2, ex + 7 * f, (vy0 + vy1) / 2 + eh / 2),
                                3 * f, fill=(180, 255, 255, 255))
        # chest light and legs
        d.rounded_rectangle((cx - 10 * f, vy1 + 8 * f, cx + 10 * f, vy1 + 16 * f), 3 * f, fill=rgba(AMBER))
        for sx in (-1, 1):
            lx = cx + sx * bw * 0.25
            d.rounded_rectangle((lx - 8 * f, bottom - 10 * f, lx + 8 * f, bottom), 4 * f, fill=(0, 150, 170, 255))
    return img.resize((size, size), Image.LANCZOS)


def mainchar(look):
    sheet = blank(297, 99)
    for i in range(3):
        sheet.alpha_composite(character(look, i), (99 * i, 0))
    save_png(sheet, f"image/mainchar{look}.png")


def arrow_sheet():
    fw, fh = 137, 206
    sheet = blank(fw * 3, fh)
    for k in range(3):
        f = 3
        img = blank(fw * f, fh * f)
        cx = fw * f / 2
        # three chevrons pointing up; the lit one moves up frame by frame, like a gust
        for i in range(3):
            y = (150 - i * 52) * f
            lit = (2 - i) == (2 - k)
            col = AMBER if lit else CYAN
            a = 255 if lit else 150

            def chev(d, c, wd, y=y):
                d.line([(cx - 50 * f, y + 30 * f), (cx, y - 16 * f), (cx + 50 * f, y + 30 * f)], fill=c,
                       width=wd, joint="curve")
            layer = blank(fw * f, fh * f)
            neon(layer, chev, col, 12 * f, blur=7 * f, strength=1.4 if lit else 0.8)
            if not lit:
                arr = np.asarray(layer).copy()
                arr[..., 3] = (arr[..., 3].astype(np.float32) * a / 255).astype(np.uint8)
                layer = Image.fromarray(arr, "RGBA")
            over(img, layer)
        sheet.alpha_composite(img.resize((fw, fh), Image.LANCZOS), (fw * k, 0))
    save_png(sheet, "image/arrow.png")


def under_sheet():
    fw, fh = 243, 48
    sheet = blank(fw * 2, fh * 5)
    for i in range(10):
        f = 3
        img = blank(fw * f, fh * f)
        cy = fh * f / 2
        t = i / 10.0
        # a neon pad with a pulse running along it and sparks rising from the pulse
        def base(d, c, wd):
            d.rounded_rectangle((10 * f, cy - 5 * f, (fw - 10) * f, cy + 5 * f), 5 * f, outline=c, width=wd)
        neon(img, base, CYAN, 2 * f, blur=5 * f, strength=1.2)
        px = (14 + t * (fw - 28)) * f
        pulse = blank(fw * f, fh * f)
        pd = ImageDraw.Draw(pulse)
        pd.ellipse((px - 30 * f, cy - 6 * f, px + 30 * f, cy + 6 * f), fill=rgba(AMBER))
        for j in range(4):
            sx = px - (8 + 16 * j) * f
            sy = cy - (8 + ((i + j * 3) % 5) * 3) * f
            pd.ellipse((sx - 2 * f, sy - 2 * f, sx + 2 * f, sy + 2 * f), fill=rgba(AMBER, 200 - 40 * j))
        over(img, glow(pulse, 6 * f, 1.6))
        over(img, pulse)
        small = img.resize((fw, fh), Image.LANCZOS)
        sheet.alpha_composite(small, ((i % 2) * fw, (i // 2) * fh))
    save_png(sheet, "image/effunder.png")


def clock_pickup():
    # Drawn in white and light grey: the game tints it red-orange.
    f = 4
    s = 72
    img = blank(s * f, s * f)
    c = s * f / 2
    d = ImageDraw.Draw(img)
    r = 27 * f
    d.rounded_rectangle((c - 7 * f, c - r - 9 * f, c + 7 * f, c - r + 2 * f), 2 * f, fill=(235, 235, 235, 255))
    for sx in (-1, 1):
        a = math.radians(-90 + sx * 45)
        bx, by = c + math.cos(a) * (r + 4 * f), c + math.sin(a) * (r + 4 * f)
        d.ellipse((bx - 6 * f, by - 6 * f, bx + 6 * f, by + 6 * f), fill=(235, 235, 235, 255))
    d.ellipse((c - r, c - r, c + r, c + r), fill=(255, 255, 255, 255))
    d.ellipse((c - r + 5 * f, c - r + 5 * f, c + r - 5 * f, c + r - 5 * f), fill=(200, 200, 200, 255))
    for k in range(12):
        a = math.radians(k * 30)
        r0 = r - (12 if k % 3 == 0 else 9) * f
        d.line([(c + math.cos(a) * r0, c + math.sin(a) * r0),
                (c + math.cos(a) * (r - 6 * f), c + math.sin(a) * (r - 6 * f))], fill=(255, 255, 255, 255),
               width=(3 if k % 3 == 0 else 2) * f)
    d.line([(c, c), (c, c - 15 * f)], fill=(255, 255, 255, 255), width=4 * f)
    d.line([(c, c), (c + 11 * f, c + 5 * f)], fill=(255, 255, 255, 255), width=4 * f)
    d.ellipse((c - 4 * f, c - 4 * f, c + 4 * f, c + 4 * f), fill=(255, 255, 255, 255))
    save_png(img.resize((s, s), Image.LANCZOS), "image/clock.png")


def pause_button(pressed):
    s = 84
    f = 3
    img = blank(s * f, s * f)
    c = s * f / 2
    r = 32 * f
    if pressed:
        halo = blank(s * f, s * f)
        ImageDraw.Draw(halo).ellipse((c - r, c - r, c + r, c + r), fill=rgba(AMBER))
        over(img, glow(halo, 6 * f, 1.4))
        ImageDraw.Draw(img).ellipse((c - r, c - r, c + r, c + r), fill=rgba(AMBER), outline=(255, 250, 220, 255),
                                    width=3 * f)
        bars = (30, 16, 40, 255)
    else:
        ImageDraw.Draw(img).ellipse((c - r, c - r, c + r, c + r), fill=(14, 20, 60, 230))
        neon(img, lambda d, col, wd: d.ellipse((c - r, c - r, c + r, c + r), outline=col, width=wd), CYAN, 3 * f,
             blur=4 * f, strength=1.3)
        bars = (225, 255, 255, 255)
    d = ImageDraw.Draw(img)
    for sx in (-1, 1):
        x = c + sx * 9 * f
        d.rounded_rectangle((x - 5 * f, c - 15 * f, x + 5 * f, c + 15 * f), 2 * f, fill=bars)
    save_png(img.resize((s, s), Image.LANCZOS), f"image/btnpause{2 if pressed else 1}.png")


def loading_label():
    w, h = 360, 80
    img = blank(w, h)
    draw_text(img, "LOADING", 44, (255, 255, 255), (w / 2 - 40, h / 2), glow_color=CYAN, glow_radius=6)
    d = ImageDraw.Draw(img)
    for i in range(3):
        x = w / 2 + 90 + i * 22
        d.ellipse((x - 6, h / 2 + 8, x + 6, h / 2 + 20), fill=rgba(AMBER, 255 - i * 60))
    save_png(img, "image/load.png")


# ---------------------------------------------------------------- the on-screen keyboard (light keys)

def key_image(w, h, label=None, label_size=40, icon=None):
    """A key of the on-screen keyboard: a pale ice face (the game draws a dark label on it) with a
    navy rim, a cyan line along its top and a deep navy foot."""
    f = 2
    img = blank(w * f, h * f)
    d = ImageDraw.Draw(img)
    r = 18 * f
    d.rounded_rectangle((1 * f, 6 * f, w * f - 1 * f, h * f - 1 * f), r, fill=(14, 20, 58, 255))  # foot
    face = vertical_gradient(w * f - 4 * f, h * f - 10 * f, [(0, (236, 250, 255, 255)), (1, (186, 214, 236, 255))])
    img.paste(face, (2 * f, 2 * f), rounded_mask(w * f - 4 * f, h * f - 10 * f, r))
    d.rounded_rectangle((1 * f, 1 * f, w * f - 1 * f, h * f - 8 * f), r, outline=(24, 36, 96, 255), width=3 * f)
    d.line([(r, 5 * f), (w * f - r, 5 * f)], fill=rgba(CYAN), width=2 * f)
    if label:
        draw_text(img, label, label_size * f, (20, 26, 70), (w * f / 2 + (20 * f if icon else 0), (h - 6) * f / 2))
    if icon == "del":
        cx, cy = w * f / 2 - 60 * f, (h - 6) * f / 2
        d.polygon([(cx - 26 * f, cy), (cx - 10 * f, cy - 16 * f), (cx + 22 * f, cy - 16 * f), (cx + 22 * f, cy + 16 * f),
                   (cx - 10 * f, cy + 16 * f)], fill=(220, 50, 110, 255))
        d.line([(cx - 4 * f, cy - 7 * f), (cx + 10 * f, cy + 7 * f)], fill=(255, 255, 255, 255), width=4 * f)
        d.line([(cx - 4 * f, cy + 7 * f), (cx + 10 * f, cy - 7 * f)], fill=(255, 255, 255, 255), width=4 * f)
    if icon == "ok":
        cx, cy = w * f / 2 - 50 * f, (h - 6) * f / 2
        d.line([(cx - 16 * f, cy), (cx - 4 * f, cy + 12 * f), (cx + 18 * f, cy - 14 * f)], fill=(0, 150, 170, 255),
               width=7 * f, joint="curve")
    return img.resize((w, h), Image.LANCZOS)


def key_highlight(w, h):
    # White so the keyboard's focus and press colours tint it; the keys' own rounded shape.
    img = blank(w, h)
    ImageDraw.Draw(img).rounded_rectangle((0, 0, w - 1, h - 1), 18, fill=(255, 255, 255, 255))
    return img


def keyboard():
    save_png(key_image(140, 110), "script/bitmapfont/key1.png")
    save_png(key_image(900, 110, "SPACE", 36), "script/bitmapfont/key3.png")
    save_png(key_image(300, 110, "OK", 48, "ok"), "script/bitmapfont/keyok.png")
    save_png(key_image(300, 110, "DEL", 48, "del"), "script/bitmapfont/keydel.png")
    # The text box: a white field (the typed name is black) whose navy and cyan rim lies on its
    # edge, 5 wide, so the name (20 in) keeps a clear margin to it.
    w, h = 1400, 130
    box = blank(w, h)
    d = ImageDraw.Draw(box)
    d.rounded_rectangle((0, 0, w - 1, h - 1), 20, fill=(255, 255, 255, 255), outline=(24, 36, 96, 255), width=3)
    d.rounded_rectangle((3, 3, w - 4, h - 4), 17, outline=rgba(CYAN), width=2)
    save_png(box, "script/bitmapfont/key_textbox.png")
    save_png(key_highlight(140, 110), "script/bitmapfont/overkey1.png")
    save_png(key_highlight(300, 110), "script/bitmapfont/overkey2.png")
    save_png(key_highlight(900, 110), "script/bitmapfont/overkey3.png")


# ---------------------------------------------------------------- all of it

BUTTONS = [
    ("classicmode", "CLASSIC MODE"), ("speedmode", "SPEED MODE"), ("timemode", "TIME MODE"),
    ("leaderboards", "LEADERBOARDS"), ("option", "OPTION"), ("btnmenu", "MENU"), ("replay", "REPLAY"),
    ("upload", "UPLOAD"), ("resume", "RESUME"), ("musicon", "MUSIC ON"), ("musicoff", "MUSIC OFF"),
    ("soundon", "SOUND ON"), ("soundoff", "SOUND OFF"), ("conf", "KEY CONFIG"), ("credits", "CREDITS"),
]


def generate():
    background()
    save_png(logo_text(1200, 420, 180, "CLIMB THE NEON TOWER"), "image/titleload.png")
    loading_label()
    save_png(logo_text(900, 200, 112), "image/tlogo.png")
    menu_frame()
    side_pillar(220, 820, "image/frame2.png", 6)
    menu_top()
    play_frame()
    play_side(180, 1080, "image/mainframeleftright.png")
    play_mask()
    for name, label in BUTTONS:
        switch = "off" if name.endswith("off") else "on" if name in ("musicon", "soundon") else None
        for pressed in (False, True):
            save_png(button(*BUTTON, label, pressed, switch=switch), f"image/{name}{2 if pressed else 1}.png")
    for name, label in (("btnyes", "YES"), ("btnno", "NO")):
        for pressed in (False, True):
            save_png(button(*SMALL_BUTTON, label, pressed), f"image/{name}{2 if pressed else 1}.png")
    save_png(ring_highlight(500, 124), "image/overchoice.png")
    save_png(ring_highlight(280, 124), "image/overys.png")
    pause_button(False)
    pause_button(True)
    pause_panel()
    exit_panel()
    conf_panel()
    save_png(title_plate(640, 84, "TOP DAILY", CYAN), "image/title_topdaily.png")
    save_png(title_plate(640, 84, "TOP WEEKLY", CYAN), "image/title_topweekly.png")
    save_png(title_plate(640, 84, "ALL TIME", AMBER), "image/title_alltime.png")
    row_background()
    clock_pickup()
    mainchar(1)
    mainchar(2)
    arrow_sheet()
    under_sheet()
    keyboard()
