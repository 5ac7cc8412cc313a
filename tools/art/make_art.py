#!/usr/bin/env python3
"""Draws the page's pictures (ui/art) and the window icons (icons) with ImageMagick.

Run from the repository root: python3 tools/art/make_art.py. Needs imagemagick, webp, woff2
and icnsutils (apt). The results are committed; the build only packs them.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ART = os.path.join(ROOT, "ui", "art")
ICONS = os.path.join(ROOT, "icons")
TITLE_FONT = os.path.join(ROOT, "ui", "fonts", "Grenze-SemiBold.woff2")

# name: (sky top, sky horizon, glow, far ridge, near ridge, seed)
SCENES = {
    "v0": ("#05080f", "#1b2a3a", "#d98a3a", "#121a24", "#07090d", 3),
    "v4": ("#0a0807", "#4a2a18", "#ffb35a", "#1e1612", "#0a0807", 7),
    "v7": ("#0c0605", "#5a1e10", "#ff6a2a", "#22100b", "#0b0605", 11),
    "v9": ("#040a0a", "#173a33", "#8fd0a0", "#0f1f1c", "#050a09", 19),
}


def run(*args):
    subprocess.run(args, check=True)


def ridge(rng, width, height, base, rough, step=8):
    """A ridge line by midpoint displacement, as polygon points closed along the bottom."""
    count = 129
    ys = [0.0] * count
    ys[0], ys[-1] = rng.uniform(-1, 1), rng.uniform(-1, 1)
    span, scale = count - 1, 1.0
    while span > 1:
        half = span // 2
        for start in range(0, count - 1, span):
            ys[start + half] = (ys[start] + ys[start + span]) / 2 + rng.uniform(-scale, scale)
        span, scale = half, scale * 0.55
    points = [(round(i * width / (count - 1)), round(base + y * rough)) for i, y in enumerate(ys)]
    return points + [(width, height), (0, height)]


def polygon(points):
    return "polygon " + " ".join(f"{x},{y}" for x, y in points)


def scene_png(name, top, horizon, glow, far, near, seed, out, width=1600, height=900):
    """A dusk landscape: sky, a glow on the horizon, two ridges and drifting embers."""
    rng = random.Random(seed)
    sparks = []
    for _ in range(90):
        x, y, r = rng.uniform(0, width), rng.uniform(height * 0.25, height * 0.95), rng.uniform(1.0, 3.2)
        sparks.append(f"circle {x:.0f},{y:.0f} {x + r:.0f},{y:.0f}")
    run("convert", "-size", f"{width}x{height}", f"gradient:{top}-{horizon}",
        "(", "-size", f"{width}x{height}", "xc:none", "-fill", glow,
        "-draw", f"ellipse {width * 0.62:.0f},{height * 0.66:.0f} {width * 0.42:.0f},{height * 0.22:.0f} 0,360",
        "-blur", "0x90", "-channel", "A", "-evaluate", "multiply", "0.95", "+channel", ")",
        "-compose", "screen", "-composite",
        "-fill", far, "-draw", polygon(ridge(rng, width, height, height * 0.62, 70)),
        "(", "-size", f"{width}x{height}", "xc:none", "-fill", glow,
        "-draw", " ".join(sparks), "-blur", "0x1.2", ")", "-compose", "screen", "-composite",
        "-fill", near, "-draw", polygon(ridge(rng, width, height, height * 0.8, 55)),
        out)


def darken(plain_png, out, width=1600, height=900):
    """The background's own darkening: a vignette and a shade behind the hero at the bottom left,
    deep enough that the hero's text keeps its contrast over the glow at every window size."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "dark.png")
        run("convert", plain_png,
            "(", "-size", f"{width}x{height}", "radial-gradient:none-rgba(0,0,0,0.6)", ")",
            "-compose", "over", "-composite",
            "(", "-size", f"{height}x{width}", "gradient:rgba(0,0,0,0.55)-none", "-rotate", "90", ")",
            "-compose", "over", "-composite",
            "(", "-size", f"{width}x{height}", "xc:none", "-fill", "rgba(0,0,0,0.8)",
            "-draw", f"ellipse {width * 0.26:.0f},{height * 0.56:.0f} {width * 0.33:.0f},{height * 0.2:.0f} 0,360",
            "-blur", "0x70", ")", "-compose", "over", "-composite", png)
        run("cwebp", "-quiet", "-q", "80", png, "-o", out)


def card(plain_png, out):
    """A news card's picture: the scene without the background's darkening, dimmed towards the
    bottom where the card's text lies so that the glow stays behind it."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "card.png")
        run("convert", plain_png, "-resize", "420x300^", "-gravity", "center", "-extent", "420x300",
            "(", "-size", "420x300", "gradient:none-rgba(0,0,0,0.5)", ")", "-compose", "over", "-composite", png)
        run("cwebp", "-quiet", "-q", "80", png, "-o", out)


def wordmark(out):
    with tempfile.TemporaryDirectory() as tmp:
        ttf = os.path.join(tmp, "title.ttf")
        shutil.copy(TITLE_FONT, os.path.join(tmp, "title.woff2"))
        run("woff2_decompress", os.path.join(tmp, "title.woff2"))
        png = os.path.join(tmp, "wordmark.png")
        run("convert", "-size", "540x91", "xc:none", "-font", ttf, "-pointsize", "84",
            "-gravity", "center", "-kerning", "4",
            "(", "-size", "540x91", "gradient:#ffe6ad-#c79457", ")", "-compose", "over",
            "(", "-size", "540x91", "xc:none", "-font", ttf, "-pointsize", "84", "-gravity", "center",
            "-kerning", "4", "-fill", "white", "-annotate", "+0+4", "EMBERWAKE", ")",
            "-delete", "0", "-compose", "copy_opacity", "-composite",
            "(", "+clone", "-background", "black", "-shadow", "70x3+0+2", ")", "+swap",
            "-background", "none", "-compose", "over", "-layers", "merge", "+repage",
            "-gravity", "center", "-extent", "540x91", png)
        run("cwebp", "-quiet", "-q", "90", "-alpha_q", "100", png, "-o", out)


def icons():
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "icon.png")
        flame = ("path 'M 512,150 C 600,300 760,380 740,600 C 725,760 620,860 512,870 "
                 "C 404,860 299,760 284,600 C 270,450 380,400 420,300 C 440,420 480,450 520,460 "
                 "C 500,360 470,260 512,150 Z'")
        core = ("path 'M 512,520 C 560,600 640,640 630,730 C 620,800 570,840 512,842 "
                "C 454,840 404,800 394,730 C 390,660 450,640 470,580 C 490,640 505,650 520,655 "
                "C 515,610 500,560 512,520 Z'")
        run("convert", "-size", "1024x1024", "xc:none",
            "-fill", "#15171c", "-stroke", "#b08a4a", "-strokewidth", "28",
            "-draw", "roundrectangle 40,40 984,984 190,190",
            "(", "-size", "1024x1024", "xc:none", "-fill", "#f7c75c", "-stroke", "none",
            "-draw", flame, "-blur", "0x40", ")", "-compose", "screen", "-composite",
            "-stroke", "none", "-fill", "#e07a2a", "-draw", flame,
            "-fill", "#ffe6ad", "-draw", core, big)
        for size in (16, 32, 48, 64, 128, 256):
            run("convert", big, "-resize", f"{size}x{size}", "-strip", os.path.join(ICONS, f"{size}x{size}.png"))
        shutil.copy(os.path.join(ICONS, "256x256.png"), os.path.join(ICONS, "128x128@2x.png"))
        run("convert", *[os.path.join(ICONS, f"{s}x{s}.png") for s in (16, 32, 48, 64, 128, 256)],
            os.path.join(ICONS, "icon.ico"))
        run("png2icns", os.path.join(ICONS, "icon.icns"),
            *[os.path.join(ICONS, f"{s}x{s}.png") for s in (16, 32, 48, 128, 256)])


def main():
    os.makedirs(ART, exist_ok=True)
    os.makedirs(ICONS, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, colours in SCENES.items():
            plain = os.path.join(tmp, f"{name}.png")
            scene_png(name, *colours, plain)
            darken(plain, os.path.join(ART, f"{name}.webp"))
            card(plain, os.path.join(ART, f"{name}-card.webp"))
    wordmark(os.path.join(ART, "wordmark.webp"))
    icons()
    return 0


if __name__ == "__main__":
    sys.exit(main())
