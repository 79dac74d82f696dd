#!/usr/bin/python3
"""Checks the embedded images in resources/images against what the controls read:
sizes, strip frame counts, transparent borders, shared on/off outlines, seamless
textures, and each knob frame's pointer angle measured in the picture.

    tools/check_art.py [--dir resources/images]

Exits non-zero and lists every failure.
"""

import argparse
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_art import (ANGLE_SPAN_DEG, ANGLE_START_DEG, IMAGES, KNOB_STRIPS,  # noqa: E402
                     ON_OFF_PAIRS, OUT_DIR, TEXTURES)

TRANSPARENT_SURROUND = ("knobs_shadow_", "tarvik_", "knob_ring_", "screw_", "yellow_button_",
                        "red_button_", "led_meter_", "green_led_")


def rgba(path):
    return np.asarray(Image.open(path).convert("RGBA"))


def expected_angle(geo, frame):
    """Angle the knob component shows with this frame: it picks frame
    (round((n - 1) q) + offset) mod n for q = p, or q = 1 - p when reversed."""
    n = geo["frames"]
    q = ((frame - geo["offset"]) % n) / (n - 1)
    p = 1.0 - q if geo["reversed"] else q
    return ANGLE_START_DEG + ANGLE_SPAN_DEG * p


def wrap_deg(a):
    return (a + 180.0) % 360.0 - 180.0


def measured_angles(strip, geo):
    """Pointer direction per frame: the pixels inside the cap that depart strongly
    from the per-pixel median of all frames (only the pointer moves there). A
    threshold rather than a weighting keeps palette rounding at the pointer's
    edges from pulling the direction."""
    n, fw, fh = geo["frames"], geo["fw"], geo["fh"]
    frames = strip.reshape(fh, n, fw, 4).transpose(1, 0, 2, 3)[..., :3].astype(np.float32)
    still = np.median(frames, axis=0)
    x = np.arange(fw) + 0.5 - geo["pivot"][0]
    y = np.arange(fh) + 0.5 - geo["pivot"][1]
    xx, yy = np.meshgrid(x, y)
    r = np.hypot(xx, yy)
    rc = geo["cap_scale"] * fw / 2.0
    ring = (r > 0.25 * rc) & (r < 0.55 * rc)
    phi = np.arctan2(yy, xx)
    out = []
    for f in range(n):
        dev = np.abs(frames[f] - still).sum(axis=2) * ring
        w = (dev > 0.5 * dev.max()).astype(np.float64)
        out.append(math.degrees(math.atan2((w * np.sin(phi)).sum(), (w * np.cos(phi)).sum())))
    return out


def check(img_dir):
    errors = []
    notes = []
    loaded = {}
    for name, w, h in IMAGES:
        path = os.path.join(img_dir, name)
        if not os.path.exists(path):
            errors.append(f"{name}: missing")
            continue
        im = rgba(path)
        loaded[name] = im
        if im.shape[:2] != (h, w):
            errors.append(f"{name}: {im.shape[1]} x {im.shape[0]}, expected {w} x {h}")

    for name, geo in KNOB_STRIPS.items():
        im = loaded.get(name)
        if im is None:
            continue
        if im.shape[1] != geo["frames"] * geo["fw"] or im.shape[0] != geo["fh"]:
            errors.append(f"{name}: not {geo['frames']} frames of {geo['fw']} x {geo['fh']}")
            continue
        a = im[..., 3].reshape(geo["fh"], geo["frames"], geo["fw"])
        # Only an edge's anti-aliasing fringe may reach a frame border (the small
        # plain knob's body top lies half a pixel below its frame's top).
        if max(a[0].max(), a[-1].max(), a[:, :, 0].max(), a[:, :, -1].max()) > 191:
            errors.append(f"{name}: a frame's content crosses its border")
        # The pivot sits in the middle of the opaque width on the pivot row.
        row = a[int(geo["pivot"][1])] > 153
        for f in (0, geo["frames"] - 1):
            cols = np.nonzero(row[f])[0]
            mid = (cols[0] + cols[-1] + 1) / 2.0
            if abs(mid - geo["pivot"][0]) > 1.0:
                errors.append(f"{name}: frame {f} centred at x {mid}, pivot {geo['pivot'][0]}")
        if geo["kind"] == "plain":
            col = np.nonzero(a[:, 0, int(geo["pivot"][0])] > 127)[0]
            want = geo["pivot"][1] - geo["body_top"] * geo["cap_scale"] * geo["fw"]
            if abs(col[0] - want) > 1.5:
                errors.append(f"{name}: body top at y {col[0]}, expected {want:.1f}")
        got = measured_angles(im, geo)
        worst = max(abs(wrap_deg(g - expected_angle(geo, f))) for f, g in enumerate(got))
        # Half a frame step: any larger error would show the neighbouring frame's angle.
        if worst > 0.5 * ANGLE_SPAN_DEG / (geo["frames"] - 1):
            errors.append(f"{name}: pointer off by up to {worst:.2f} degrees")
        last = geo["frames"] - 1
        want_d = expected_angle(geo, last) - expected_angle(geo, 0)
        got_d = want_d + wrap_deg(got[last] - got[0] - want_d)
        notes.append(f"{name}: frame 0 at {got[0] % 360:.1f} deg, frame {last} at {got[last] % 360:.1f} deg, "
                     f"turn {got_d:+.1f} (expected {want_d:+.1f}), worst frame error {worst:.2f}")

    for name, im in loaded.items():
        if name.startswith(TRANSPARENT_SURROUND):
            a = im[..., 3]
            if a[0].max() > 0 or a[-1].max() > 0 or a[:, 0].max() > 0 or a[:, -1].max() > 0:
                errors.append(f"{name}: surroundings not transparent")

    for off, on in ON_OFF_PAIRS:
        if off not in loaded or on not in loaded:
            continue
        a_off, a_on = loaded[off][..., 3].astype(np.float64), loaded[on][..., 3].astype(np.float64)
        if a_off.shape == a_on.shape:
            if not np.array_equal(a_off, a_on):
                errors.append(f"{off} / {on}: alpha differs")
        else:
            scaled = np.asarray(Image.fromarray(a_off.astype(np.uint8), "L")
                                .resize(a_on.shape[::-1], Image.LANCZOS), dtype=np.float64)
            if np.abs(scaled - a_on).mean() > 0.5 or abs(a_off.mean() - a_on.mean()) > 0.1:
                errors.append(f"{off} / {on}: outlines differ after scaling to one size")

    for name in TEXTURES:
        im = loaded.get(name)
        if im is None:
            continue
        lum = im[..., :3].astype(np.float64).mean(axis=2)
        for axis, label in ((0, "rows"), (1, "columns")):
            inner = np.abs(np.diff(lum, axis=axis)).mean()
            seam = np.abs(np.take(lum, 0, axis=axis) - np.take(lum, -1, axis=axis)).mean()
            if seam > 1.5 * inner:
                errors.append(f"{name}: seam between first and last {label} ({seam:.2f} vs {inner:.2f})")

    total = sum(os.path.getsize(os.path.join(img_dir, n)) for n, _, _ in IMAGES if n in loaded)
    notes.append(f"{len(loaded)} images, {total} bytes")
    return errors, notes


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dir", default=OUT_DIR)
    args = ap.parse_args(argv)
    errors, notes = check(args.dir)
    for line in notes:
        print(line)
    for line in errors:
        print("FAIL", line)
    print("ok" if not errors else f"{len(errors)} failures")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
