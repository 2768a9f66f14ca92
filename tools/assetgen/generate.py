#!/usr/bin/python3
"""Regenerates every file under assets/ (images, sounds, font sheets) and the review sheets under
build/assetgen/. Deterministic: the same code gives the same bytes.

    /usr/bin/python3 tools/assetgen/generate.py            # everything
    /usr/bin/python3 tools/assetgen/generate.py fonts      # only some parts: fonts, images, icon, sounds
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import common  # noqa: E402


def main(argv):
    parts = argv[1:] or ["fonts", "images", "icon", "sounds"]
    if "fonts" in parts:
        import fonts
        fonts.generate()
    if "images" in parts:
        import images
        images.generate()
    if "icon" in parts:
        import icon
        icon.generate()
    if "sounds" in parts:
        import sounds
        sounds.generate()
    import review
    review.write(parts)
    for kind, rel, extra in common.WRITTEN:
        print(f"{kind:6} {rel} {extra if extra else ''}")


if __name__ == "__main__":
    main(sys.argv)
