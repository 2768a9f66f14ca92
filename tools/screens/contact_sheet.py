"""Lays the screenshots of a folder out on one contact sheet, in file-name order, each labelled with
its name; or makes one screenshot into a 960 x 540 picture for the README.
    python3 contact_sheet.py FOLDER OUTPUT.png
    python3 contact_sheet.py --picture SCREENSHOT.png OUTPUT.png"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

COLUMNS, THUMB_W, THUMB_H, GAP, LABEL_H = 6, 480, 270, 8, 22
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"


def main(folder, output):
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png") and n[0].isdigit())
    rows = (len(names) + COLUMNS - 1) // COLUMNS
    cell_w, cell_h = THUMB_W + GAP, THUMB_H + LABEL_H + GAP
    sheet = Image.new("RGB", (COLUMNS * cell_w + GAP, rows * cell_h + GAP), (16, 16, 24))
    draw = ImageDraw.Draw(sheet)
    label_font = ImageFont.truetype(FONT, 14)
    for i, name in enumerate(names):
        x, y = GAP + (i % COLUMNS) * cell_w, GAP + (i // COLUMNS) * cell_h
        with Image.open(os.path.join(folder, name)) as shot:
            shot.draft("RGB", (THUMB_W, THUMB_H))
            thumb = shot.convert("RGB").resize((THUMB_W, THUMB_H), Image.BILINEAR, reducing_gap=2.0)
        sheet.paste(thumb, (x, y))
        draw.text((x + 2, y + THUMB_H + 3), name[:-4], font=label_font, fill=(208, 240, 255))
    sheet.save(output, optimize=False)
    print(f"contact sheet: {len(names)} screens in {output}")


def picture(source, output):
    with Image.open(source) as shot:
        shot.convert("RGB").resize((960, 540), Image.LANCZOS).save(output, optimize=True)
    print(f"picture: {output}")


if __name__ == "__main__":
    if sys.argv[1] == "--picture":
        picture(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1], sys.argv[2])
