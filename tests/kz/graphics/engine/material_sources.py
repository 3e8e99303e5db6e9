#!/usr/bin/python3
"""Source images of the material input tests, written as PNG files into a folder.

material_sources.py <folder>
"""
import os
import sys

from PIL import Image


def solid(path, size, rgba):
    Image.new("RGBA", size, rgba).save(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    # Uniform 128 x 128 sources keep their bytes through resizing and mip chains.
    solid(at("base.png"), (128, 128), (200, 10, 230, 77))
    solid(at("mask.png"), (128, 128), (0, 0, 0, 128))
    solid(at("white.png"), (128, 128), (0, 0, 255, 255))
    solid(at("normal.png"), (128, 128), (255, 128, 128, 255))
    solid(at("refl.png"), (64, 64), (1, 2, 3, 255))
    big = Image.new("RGBA", (300, 200))
    big.putdata([(x % 256, y % 256, (x + y) % 256, 255) for y in range(200) for x in range(300)])
    big.save(at("big.png"))
    # A sequence with its first frame missing and a frame after a gap.
    for frame in (1, 2, 3, 4, 5, 7):
        solid(at("tex%02d.png" % frame), (100, 100), (frame * 40, 255 - frame * 40, 7, 255))
    for frame in range(4):
        solid(at("small%d.png" % frame), (64, 64), (frame * 60, 20, 30, 255))
    # A colour-correction strip: 8 x 2 tiles of 16 x 16, tile t filled with t x 16.
    strip = Image.new("RGBA", (128, 32))
    strip.putdata([(((y // 16) * 8 + x // 16) * 16, 0, 0, 255) for y in range(32) for x in range(128)])
    strip.save(at("strip.png"))
    # Not an image at all.
    with open(at("broken.png"), "wb") as broken:
        broken.write(b"not a picture")


if __name__ == "__main__":
    main()
