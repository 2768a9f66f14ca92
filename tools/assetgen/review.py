"""Review sheets under build/assetgen/: a contact sheet of every image under assets/ (each labelled
with its file name and size, on a checkerboard so transparency shows) and a listing of every sound."""
import os
import wave

import numpy as np
from PIL import Image, ImageDraw

from common import ASSETS, BUILD, FONT_DIR_DEJAVU, font

CELL_W = 480
THUMB_H = 300
LABEL_H = 36


def checker(w, h, s=16):
    y, x = np.mgrid[0:h, 0:w]
    v = np.where(((x // s) + (y // s)) % 2 == 0, 70, 95).astype(np.uint8)
    return Image.fromarray(np.dstack([v, v, v + 10, np.full_like(v, 255)]), "RGBA")


def all_files(exts):
    out = []
    for d, _, files in os.walk(ASSETS):
        for f in files:
            if f.lower().endswith(exts):
                out.append(os.path.relpath(os.path.join(d, f), ASSETS))
    return sorted(out)


def contact_sheet():
    files = all_files((".png", ".jpg"))
    cols = 6
    rows = (len(files) + cols - 1) // cols
    sheet = Image.new("RGBA", (cols * CELL_W, rows * (THUMB_H + LABEL_H)), (30, 30, 36, 255))
    label_font = font(17, os.path.join(FONT_DIR_DEJAVU, "DejaVuSans.ttf"))
    d = ImageDraw.Draw(sheet)
    for i, rel in enumerate(files):
        img = Image.open(os.path.join(ASSETS, rel)).convert("RGBA")
        w, h = img.size
        s = min((CELL_W - 12) / w, (THUMB_H - 12) / h, 1.0)
        thumb = img.resize((max(1, int(w * s)), max(1, int(h * s))), Image.LANCZOS)
        cx, cy = (i % cols) * CELL_W, (i // cols) * (THUMB_H + LABEL_H)
        bg = checker(CELL_W - 4, THUMB_H - 4)
        sheet.alpha_composite(bg, (cx + 2, cy + 2))
        sheet.alpha_composite(thumb, (cx + (CELL_W - thumb.size[0]) // 2, cy + (THUMB_H - thumb.size[1]) // 2))
        d.text((cx + 6, cy + THUMB_H + 6), f"{rel}  {w}x{h}", font=label_font, fill=(230, 230, 230, 255))
    os.makedirs(BUILD, exist_ok=True)
    sheet.convert("RGB").save(os.path.join(BUILD, "contact_sheet.png"))


def sound_listing():
    lines = []
    for rel in all_files((".mp3", ".wav")):
        path = os.path.join(ASSETS, rel)
        size = os.path.getsize(path)
        if rel.endswith(".wav"):
            with wave.open(path) as w:
                secs = w.getnframes() / w.getframerate()
                fmt = f"{w.getnchannels()} ch {w.getframerate()} Hz"
        else:
            secs, fmt = mp3_length(path)
        lines.append(f"{rel:28} {secs:7.3f} s  {fmt:22} {size:9d} bytes")
    os.makedirs(BUILD, exist_ok=True)
    with open(os.path.join(BUILD, "sounds.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


MP3_BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


def mp3_length(path):
    """Length of an MPEG-1 layer III file from its frame headers (1152 samples a frame)."""
    data = open(path, "rb").read()
    i, frames, rate, chans = 0, 0, 44100, 1
    while i + 4 <= len(data):
        if data[i] == 0xFF and (data[i + 1] & 0xE0) == 0xE0:
            b1, b2, b3 = data[i + 1], data[i + 2], data[i + 3]
            br = MP3_BITRATES[(b2 >> 4) & 15]
            sr = [44100, 48000, 32000, 0][(b2 >> 2) & 3]
            if (b1 >> 3) & 3 == 3 and br and sr:
                pad = (b2 >> 1) & 1
                size = 144000 * br // sr + pad
                frames += 1
                rate = sr
                chans = 1 if (b3 >> 6) == 3 else 2
                i += size
                continue
        i += 1
    # the first frame is the encoder's info frame and carries no audio
    return max(0, frames - 1) * 1152 / rate, f"{chans} ch {rate} Hz mp3"


def write(parts):
    contact_sheet()
    sound_listing()
