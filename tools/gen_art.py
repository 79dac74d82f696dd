#!/usr/bin/python3
"""Procedural art for the editor: knob film strips, shadows, LEDs, buttons,
screws, rack rails, wood end cheeks and panel textures.

Every image is drawn from analytic shapes (signed distances for edges, height
fields lit by one fixed light from the top left) plus seeded, band-limited
noise, so the same seed always gives byte-identical PNG files.

    tools/gen_art.py                      # write all images to resources/images
    tools/gen_art.py --contact-sheet PATH # also write a review sheet there
    tools/gen_art.py --sheet-only --contact-sheet PATH   # only the sheet
"""

import argparse
import functools
import math
import os
import re
import sys

import numpy as np
from PIL import Image, ImageDraw

DEFAULT_SEED = 1111
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(REPO, "resources", "images")

# Rotary travel of every knob: 130 degrees (measured from +x towards +y, i.e.
# clockwise on screen) plus 280 degrees times the value proportion p.
ANGLE_START_DEG = 130.0
ANGLE_SPAN_DEG = 280.0

# Film strip geometry, in strip pixels. The knob code scales a frame so that the
# cap (capScale x frame width across) matches its cap diameter and puts pivot on
# the knob centre; body_top is the pivot-to-body-top distance / cap diameter.
KNOB_STRIPS = {
    "knob_big_yellow_plain_300x316_141f.png": dict(
        frames=141, fw=300, fh=316, pivot=(149.0, 139.5), cap_scale=0.8633,
        reversed=False, offset=0, body_top=0.5323, colour="yellow", kind="plain"),
    "knob_big_yellow_pointer_358x342_141f.png": dict(
        frames=141, fw=358, fh=342, pivot=(178.5, 166.5), cap_scale=0.7207,
        reversed=False, offset=91, body_top=0.5323, colour="yellow", kind="pointer"),
    "knob_small_grey_plain_174x182_121f.png": dict(
        frames=121, fw=174, fh=182, pivot=(86.42, 80.35), cap_scale=0.8633,
        reversed=False, offset=0, body_top=0.5315, colour="grey", kind="plain"),
    "knob_small_grey_pointer_206x198_121f.png": dict(
        frames=121, fw=206, fh=198, pivot=(102.71, 96.39), cap_scale=0.7207,
        reversed=False, offset=0, body_top=0.5315, colour="grey", kind="pointer"),
    "knob_yellow_lit_128x384.png": dict(
        frames=64, fw=384, fh=384, pivot=(186.0, 162.0), cap_scale=0.6302,
        reversed=True, offset=0, body_top=0.5461, colour="yellow", kind="lit"),
    "knob_grey_lit_128x384.png": dict(
        frames=64, fw=384, fh=384, pivot=(186.0, 162.0), cap_scale=0.6302,
        reversed=True, offset=0, body_top=0.5459, colour="grey", kind="lit"),
    "knob_yellow_gain_lit_128x384.png": dict(
        frames=64, fw=384, fh=384, pivot=(186.0, 162.0), cap_scale=0.6302,
        reversed=True, offset=0, body_top=0.5461, colour="yellow", kind="gain_lit"),
    "knob_grey_gain_lit_128x384.png": dict(
        frames=64, fw=384, fh=384, pivot=(186.0, 162.0), cap_scale=0.6302,
        reversed=True, offset=0, body_top=0.5459, colour="grey", kind="gain_lit"),
}

# Drop shadows: knob centre and knob diameter inside the image, in its pixels.
KNOB_SHADOWS = {
    "knobs_shadow_big_418_523.png": dict(w=418, h=523, centre=(210.5, 155.0), diameter=258.0),
    "knobs_shadow_small_244_360.png": dict(w=244, h=360, centre=(122.5, 115.5), diameter=140.0),
}

# The resource table's image rows, in table order.
IMAGES = [
    ("vintage_panel_texture_v2.png", 1987, 1987),
    ("vintage_blue_panel_texture_v2.png", 1445, 1445),
    ("knob_big_yellow_plain_300x316_141f.png", 42300, 316),
    ("knob_big_yellow_pointer_358x342_141f.png", 50478, 342),
    ("knob_small_grey_plain_174x182_121f.png", 21054, 182),
    ("knob_small_grey_pointer_206x198_121f.png", 24926, 198),
    ("knobs_shadow_big_418_523.png", 418, 523),
    ("knobs_shadow_small_244_360.png", 244, 360),
    ("knob_yellow_lit_128x384.png", 24576, 384),
    ("knob_grey_lit_128x384.png", 24576, 384),
    ("knob_yellow_gain_lit_128x384.png", 24576, 384),
    ("knob_grey_gain_lit_128x384.png", 24576, 384),
    ("tarvik_knob_panel_shadow_768.png", 768, 768),
    ("knob_ring_shadow_384.png", 384, 384),
    ("screw_corner_tl.png", 96, 96),
    ("screw_corner_tr.png", 96, 96),
    ("screw_corner_bl.png", 96, 96),
    ("screw_corner_br.png", 96, 96),
    ("yellow_button_off.png", 700, 700),
    ("yellow_button_on.png", 650, 650),
    ("red_button_led_off.png", 603, 603),
    ("red_button_led_on.png", 603, 603),
    ("led_meter_cyan_off.png", 600, 600),
    ("led_meter_cyan_on.png", 600, 600),
    ("led_meter_green_off.png", 600, 600),
    ("led_meter_green_on.png", 600, 600),
    ("led_meter_yellow_off.png", 600, 600),
    ("led_meter_yellow_on.png", 600, 600),
    ("led_meter_red_off.png", 600, 600),
    ("led_meter_red_on.png", 600, 600),
    ("green_led_off.png", 600, 600),
    ("green_led_on.png", 600, 600),
    ("racking_t1.png", 3000, 70),
    ("racking_t2.png", 3000, 70),
    ("racking_t3.png", 3000, 70),
    ("racking_b1.png", 3000, 70),
    ("racking_b2.png", 3000, 70),
    ("racking_b3.png", 3000, 70),
    ("racking_top_wood.png", 3300, 72),
    ("racking_bottom_wood.png", 3300, 72),
]

# Pairs whose two states must share one outline (identical alpha after scaling
# to a common size).
ON_OFF_PAIRS = [
    ("yellow_button_off.png", "yellow_button_on.png"),
    ("red_button_led_off.png", "red_button_led_on.png"),
    ("led_meter_cyan_off.png", "led_meter_cyan_on.png"),
    ("led_meter_green_off.png", "led_meter_green_on.png"),
    ("led_meter_yellow_off.png", "led_meter_yellow_on.png"),
    ("led_meter_red_off.png", "led_meter_red_on.png"),
    ("green_led_off.png", "green_led_on.png"),
]

TEXTURES = ["vintage_panel_texture_v2.png", "vintage_blue_panel_texture_v2.png"]

# One light for everything: from the top left and in front of the panel.
LIGHT = np.array([-0.48, -0.62, 0.62], dtype=np.float64)
LIGHT /= np.linalg.norm(LIGHT)
HALF = LIGHT + np.array([0.0, 0.0, 1.0])
HALF /= np.linalg.norm(HALF)


# ---------------------------------------------------------------- helpers

def frame_proportion(geo, frame):
    """Value proportion p that the knob code shows with this frame."""
    n = geo["frames"]
    q = ((frame - geo["offset"]) % n) / (n - 1)
    return 1.0 - q if geo["reversed"] else q


def frame_angle_deg(geo, frame):
    return ANGLE_START_DEG + ANGLE_SPAN_DEG * frame_proportion(geo, frame)


def grid(w, h, cx=0.0, cy=0.0):
    """Pixel-centre coordinates relative to (cx, cy)."""
    x = np.arange(w, dtype=np.float64) + 0.5 - cx
    y = np.arange(h, dtype=np.float64) + 0.5 - cy
    return np.meshgrid(x, y)


def cover(sdf, soft=1.0):
    """Anti-aliased coverage of the region sdf < 0."""
    return np.clip(0.5 - sdf / soft, 0.0, 1.0)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def stadium_sdf(x, y, r, depth):
    """A disc of radius r swept straight down by depth: a cylinder seen from above."""
    return np.hypot(x, y - np.clip(y, 0.0, depth)) - r


def shade_height(h, albedo, amb=0.38, kd=0.72, ks=0.35, shin=28.0, ks2=0.0, shin2=200.0):
    """Lit colour of a height field (heights in pixels)."""
    gy, gx = np.gradient(h)
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    nx, ny = -gx * nz, -gy * nz
    ndl = np.maximum(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0.0)
    ndh = np.maximum(nx * HALF[0] + ny * HALF[1] + nz * HALF[2], 0.0)
    spec = ks * ndh ** shin + ks2 * ndh ** shin2
    return albedo * (amb + kd * ndl)[..., None] + spec[..., None]


def over(dst_rgb, dst_a, src_rgb, src_a):
    """Straight-alpha 'over' compositing."""
    out_a = src_a + dst_a * (1.0 - src_a)
    num = src_rgb * src_a[..., None] + dst_rgb * (dst_a * (1.0 - src_a))[..., None]
    safe = np.where(out_a > 0.0, out_a, 1.0)
    return num / safe[..., None], out_a


def to_rgba8(rgb, a):
    """Quantise to straight RGBA bytes, zeroing colour where fully transparent."""
    a8 = np.clip(np.rint(a * 255.0), 0, 255).astype(np.uint8)
    c8 = np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)
    c8[a8 == 0] = 0
    return np.dstack([c8, a8])


def rgb8(rgb):
    return np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)


def hexcol(v):
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255], dtype=np.float64) / 255.0


def periodic_noise(rng, h, w, sx, sy):
    """Gaussian-filtered white noise that wraps around both edges (unit std)."""
    white = rng.standard_normal((h, w))
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    filt = np.exp(-2.0 * math.pi ** 2 * ((fx * sx) ** 2 + (fy * sy) ** 2))
    out = np.fft.irfft2(np.fft.rfft2(white) * filt, s=(h, w))
    return (out - out.mean()) / (out.std() + 1e-12)


# ---------------------------------------------------------------- knobs

KNOB_COLOURS = {
    # cap face (inside the groove), fluted band, pointer line, side wall, lit parts
    "yellow": dict(cap=hexcol(0xF6D516), body=hexcol(0xF6D516), line=hexcol(0x1F1F1F),
                   side=hexcol(0xB8921A), glow=hexcol(0xFFB52E)),
    "grey": dict(cap=hexcol(0xD2D3D6), body=hexcol(0x8E9096), line=hexcol(0x1F1F1F),
                 side=hexcol(0x5E6066), glow=hexcol(0x7FD8FF)),
}
FLANGE_COLOUR = hexcol(0x26272B)
FLANGE_LINE = hexcol(0xF2F2F2)
TRACK_COLOUR = hexcol(0x18191D)


def knob_layout(geo):
    """Radii of the drawn parts, in frame pixels, derived from the strip geometry."""
    rc = geo["cap_scale"] * geo["fw"] / 2.0
    rb = geo["body_top"] * 2.0 * rc
    return dict(
        rc=rc,                       # cap: the disc the knob code scales to its cap diameter
        rb=rb,                       # outer edge of the knob top
        depth=0.17 * rc,             # visible side wall below the top
        flange=1.22 * rc,            # pointer skirt under the knob
        flange_depth=0.05 * rc,
        arc=1.19 * rc,               # lit value ring
        inner_cap=0.64 * rc,         # grey knob's light centre insert
    )


def knob_frame(geo, theta_deg, p):
    """One film-strip frame as straight RGBA floats."""
    fw, fh = geo["fw"], geo["fh"]
    lay = knob_layout(geo)
    rc, rb = lay["rc"], lay["rb"]
    col = KNOB_COLOURS[geo["colour"]]
    x, y = grid(fw, fh, *geo["pivot"])
    r = np.hypot(x, y)
    phi = np.arctan2(y, x)
    th = math.radians(theta_deg)
    ux, uy = math.cos(th), math.sin(th)
    along = x * ux + y * uy                 # distance along the pointer direction
    across = np.abs(-x * uy + y * ux)       # distance from the pointer's axis
    rgb = np.zeros((fh, fw, 3))
    a = np.zeros((fh, fw))
    kind = geo["kind"]

    if kind == "pointer":
        fl, fd = lay["flange"], lay["flange_depth"]
        side_a = cover(stadium_sdf(x, y, fl, fd))
        side_rgb = np.broadcast_to(FLANGE_COLOUR * 0.55, (fh, fw, 3))
        rgb, a = over(rgb, a, side_rgb, side_a)
        hf = 0.06 * rc * smoothstep(fl, fl - 0.06 * rc, r)
        top = shade_height(hf, FLANGE_COLOUR, amb=0.55, kd=0.55, ks=0.25, shin=20.0)
        line_w = 0.075 * rc
        line = cover(across - line_w / 2) * cover(1.075 * rc - along) * cover(along - 1.18 * rc)
        top = top * (1.0 - line[..., None]) + FLANGE_LINE * line[..., None] * 0.95
        rgb, a = over(rgb, a, top, cover(r - fl))

    if kind in ("lit", "gain_lit"):
        rgb, a = lit_ring(rgb, a, r, phi, lay, col, p, kind == "gain_lit")

    # Side wall: a cylinder seen from slightly above, lit by the same light.
    depth = lay["depth"]
    wall_a = cover(stadium_sdf(x, y, rb, depth))
    nx = np.clip(x / rb, -1.0, 1.0)
    wall_l = 0.30 + 0.55 * np.maximum(-nx * LIGHT[0] * 1.6 + 0.25, 0.0)
    wall_l = wall_l * (1.0 - 0.35 * np.clip((y - np.sqrt(np.maximum(rb * rb - x * x, 0.0))) / depth, 0.0, 1.0))
    rgb, a = over(rgb, a, col["side"] * wall_l[..., None], wall_a)

    # Top: rounded bevel, fluted grip band, slightly domed cap with a groove at its rim.
    bevel = rb - rc
    h = np.where(r <= rc, 0.0, np.sqrt(np.maximum(bevel ** 2 - (r - rc) ** 2, 0.0)) - bevel)
    h = h + 0.10 * rc * (1.0 - np.clip(r / rc, 0.0, 1.0) ** 2)
    groove_r = lay["inner_cap"] if geo["colour"] == "grey" else 0.78 * rc
    h = h - 0.025 * rc * np.clip(1.0 - np.abs(r - groove_r) / (0.025 * rc), 0.0, 1.0)
    n_flutes = 24 if geo["colour"] == "yellow" else 18
    band_lo = groove_r + 0.04 * rc
    band = smoothstep(band_lo, band_lo + 0.05 * rc, r) * smoothstep(rb, rc * 0.97, r)
    flute = np.clip(np.cos(n_flutes * (phi - th)) * 1.6 - 0.6, 0.0, 1.0)
    h = h - 0.045 * rc * band * flute
    albedo = np.where((r < groove_r)[..., None], col["cap"], col["body"])

    lit_pointer = kind in ("lit", "gain_lit")
    p_start = 0.12 * rc
    p_end = (0.60 if geo["colour"] == "grey" else 0.72) * rc
    p_w = 0.10 * rc
    pointer = cover(across - p_w / 2) * cover(p_start - along) * cover(along - p_end)
    if not lit_pointer:
        h = h - 0.02 * rc * pointer
    top = shade_height(h, albedo, ks=0.30 if geo["colour"] == "yellow" else 0.42,
                       shin=24.0, ks2=0.25, shin2=160.0)
    if lit_pointer:
        top = top * (1.0 - pointer[..., None]) + (col["glow"] * 0.35 + 0.65) * pointer[..., None]
    else:
        top = top * (1.0 - pointer[..., None]) + col["line"] * pointer[..., None]
    rgb, a = over(rgb, a, top, cover(r - rb))
    return rgb, a


def lit_ring(rgb, a, r, phi, lay, col, p, bipolar):
    """Value ring around the lit knobs: dark track, glowing arc over the value."""
    ra, rc = lay["arc"], lay["rc"]
    half_w = 0.05 * rc
    span = math.radians(ANGLE_SPAN_DEG)
    rel = np.mod(phi - math.radians(ANGLE_START_DEG), 2.0 * math.pi)   # 0 at p = 0

    def ends_px(lo, hi):
        """Distance along the ring inside the angle range [lo, hi], negative outside."""
        return np.minimum(rel - lo, hi - rel) * ra

    radial = cover(np.abs(r - ra) - half_w)
    track = radial * cover(-ends_px(0.0, span))
    rgb, a = over(rgb, a, np.broadcast_to(TRACK_COLOUR, rgb.shape), track * 0.9)
    lo, hi = (span * min(p, 0.5), span * max(p, 0.5)) if bipolar else (0.0, span * p)
    if hi - lo <= 1e-9:
        return rgb, a
    inside = ends_px(lo, hi)
    core = radial * cover(-inside)
    glow_w = 0.09 * rc
    glow = np.clip(1.0 - np.abs(r - ra) / (half_w + glow_w), 0.0, 1.0) ** 2
    glow = glow * np.clip(1.0 + inside / glow_w, 0.0, 1.0) ** 2 * 0.55
    rgb, a = over(rgb, a, np.broadcast_to(col["glow"], rgb.shape), glow)
    hot = col["glow"] * 0.55 + 0.45
    rgb, a = over(rgb, a, np.broadcast_to(hot, rgb.shape), core)
    return rgb, a


def knob_strip(geo):
    frames = []
    for f in range(geo["frames"]):
        rgb, a = knob_frame(geo, frame_angle_deg(geo, f), frame_proportion(geo, f))
        frames.append(to_rgba8(rgb, a))
    return np.concatenate(frames, axis=1)


# ---------------------------------------------------------------- shadows

def blurred(mask, sigma):
    """Gaussian blur through the FFT, padded so that nothing wraps around."""
    pad = int(math.ceil(3.0 * sigma))
    h, w = mask.shape
    big = np.pad(mask, pad)
    fy = np.fft.fftfreq(big.shape[0])[:, None]
    fx = np.fft.rfftfreq(big.shape[1])[None, :]
    filt = np.exp(-2.0 * math.pi ** 2 * sigma ** 2 * (fx ** 2 + fy ** 2))
    out = np.fft.irfft2(np.fft.rfft2(big) * filt, s=big.shape)
    return out[pad:pad + h, pad:pad + w]


def edge_window(w, h, margin):
    x, y = grid(w, h)
    d = np.minimum(np.minimum(x, w - x), np.minimum(y, h - y))
    return smoothstep(0.0, margin, d)


def knob_drop_shadow(w, h, cx, cy, diameter, strength=0.85):
    """Soft shadow of a round knob lit from the top left: a dense contact shadow
    close to the body and a wide penumbra falling down and slightly right."""
    r = diameter / 2.0
    x, y = grid(w, h, cx, cy)
    contact = cover(np.hypot(x - 0.02 * r, y - np.clip(y, 0.0, 0.25 * r)) - 0.97 * r, 2.0)
    cast = cover(np.hypot(x - 0.06 * r, y - np.clip(y, 0.0, 0.75 * r)) - 0.92 * r, 2.0)
    sh = blurred(contact, 0.10 * r) * 0.55 + blurred(cast, 0.30 * r) * 0.5
    sh = np.clip(sh, 0.0, 1.0) * edge_window(w, h, 0.15 * r) * strength
    return to_rgba8(np.zeros((h, w, 3)), sh)


def ring_shadow(size):
    """Contact shadow ring around a knob foot."""
    x, y = grid(size, size, size / 2.0, size / 2.0)
    r = np.hypot(x, y - 0.03 * size)
    ring = cover(np.abs(r - 0.34 * size) - 0.035 * size, 2.0)
    sh = np.clip(blurred(ring, 0.035 * size) * 0.75, 0.0, 1.0) * edge_window(size, size, 0.06 * size)
    return to_rgba8(np.zeros((size, size, 3)), sh)


# ---------------------------------------------------------------- screws

def screw(size, slot_deg, phillips):
    c = size / 2.0
    x, y = grid(size, size, c, c)
    r = np.hypot(x, y)
    rh = 0.48 * size
    h = 0.16 * size * np.sqrt(np.maximum(1.0 - (r / rh) ** 2, 0.0))
    th = math.radians(slot_deg)
    ux, uy = math.cos(th), math.sin(th)
    along = x * ux + y * uy
    across = -x * uy + y * ux
    sw = 0.075 * size
    slot = cover(np.abs(across) - sw) * cover(np.abs(along) - 0.36 * size)
    if phillips:
        slot = np.maximum(slot, cover(np.abs(along) - sw) * cover(np.abs(across) - 0.36 * size))
    h = h - 0.09 * size * slot
    steel = hexcol(0xB9BCC2)
    top = shade_height(h, steel, amb=0.35, kd=0.75, ks=0.55, shin=18.0, ks2=0.4, shin2=90.0)
    top = top * (1.0 - 0.55 * slot[..., None])
    rim = np.clip(1.0 - np.abs(r - rh + 1.5) / 2.5, 0.0, 1.0)
    top = top * (1.0 - 0.25 * rim[..., None])
    return to_rgba8(top, cover(r - rh))


# ---------------------------------------------------------------- LEDs and buttons

LED_COLOURS = {
    "cyan": hexcol(0x10D8E0),
    "green": hexcol(0x30E040),
    "yellow": hexcol(0xFFC81E),
    "red": hexcol(0xFF2A22),
}


def lens(x, y, rl, colour, on, depth):
    """Domed coloured lens: dark tinted when off, glowing with a hot centre when on."""
    r = np.hypot(x, y)
    t = np.clip(r / rl, 0.0, 1.0)
    h = depth * np.sqrt(np.maximum(1.0 - t * t, 0.0))
    if on:
        body = colour * (1.05 - 0.35 * t ** 2)[..., None]
        hot = np.clip(1.0 - t / 0.55, 0.0, 1.0) ** 2
        body = body + (1.0 - body) * (0.75 * hot)[..., None]
        out = shade_height(h, body, amb=0.9, kd=0.18, ks=0.25, shin=40.0, ks2=0.45, shin2=260.0)
    else:
        body = colour * (0.22 + 0.10 * (1.0 - t))[..., None] + 0.03
        out = shade_height(h, body, amb=0.75, kd=0.45, ks=0.35, shin=40.0, ks2=0.6, shin2=260.0)
    return out


def bezel(x, y, r_out, r_in, colour):
    r = np.hypot(x, y)
    w = r_out - r_in
    mid = (r_out + r_in) / 2.0
    h = 0.5 * w * np.sqrt(np.maximum(1.0 - ((r - mid) / (w / 2.0)) ** 2, 0.0))
    return shade_height(h, colour, amb=0.35, kd=0.8, ks=0.45, shin=16.0, ks2=0.3, shin2=80.0)


def led_image(size, colour, on, r_frac=0.41, ring_frac=0.78, bezel_colour=0x2E3036):
    """Round LED in a metal bezel, geometry in fractions of the image size so that
    the two states share one outline."""
    c = size / 2.0
    x, y = grid(size, size, c, c)
    r = np.hypot(x, y)
    ro = r_frac * size
    ri = ring_frac * ro
    rgb = bezel(x, y, ro, ri - 0.5, hexcol(bezel_colour))
    ln = lens(x, y, ri, colour, on, 0.45 * ri)
    inner = cover(r - ri)[..., None]
    rgb = rgb * (1.0 - inner) + ln * inner
    seat = np.clip(1.0 - np.abs(r - ri) / (0.03 * size), 0.0, 1.0)
    rgb = rgb * (1.0 - 0.45 * seat[..., None])
    return to_rgba8(rgb, cover(r - ro))


def yellow_button(size, on):
    c = size / 2.0
    x, y = grid(size, size, c, c)
    r = np.hypot(x, y)
    ro = 0.47 * size
    ri = 0.36 * size
    rgb = bezel(x, y, ro, ri - 0.5, hexcol(0x34363C))
    yellow = hexcol(0xF6D516)
    t = np.clip(r / ri, 0.0, 1.0)
    h = 0.10 * size * np.sqrt(np.maximum(1.0 - t * t, 0.0)) ** 0.6
    if on:
        body = yellow * (1.08 - 0.18 * t ** 2)[..., None]
        hot = np.clip(1.0 - t / 0.7, 0.0, 1.0) ** 2
        body = body + (1.0 - body) * (0.55 * hot)[..., None]
        cap = shade_height(h, body, amb=0.85, kd=0.25, ks=0.25, shin=30.0, ks2=0.35, shin2=220.0)
    else:
        cap = shade_height(h, yellow * 0.74 + 0.05, amb=0.48, kd=0.62, ks=0.28, shin=30.0, ks2=0.35, shin2=220.0)
    inner = cover(r - ri)[..., None]
    rgb = rgb * (1.0 - inner) + cap * inner
    seat = np.clip(1.0 - np.abs(r - ri) / (0.025 * size), 0.0, 1.0)
    rgb = rgb * (1.0 - 0.5 * seat[..., None])
    return to_rgba8(rgb, cover(r - ro))


# ---------------------------------------------------------------- textures

def vintage_texture(rng, size, base, tint_amount):
    """Painted, lightly brushed metal with soft patina; wraps on both axes."""
    brushed = periodic_noise(rng, size, size, 90.0, 1.2)
    grain = periodic_noise(rng, size, size, 6.0, 2.0)
    mottle = periodic_noise(rng, size, size, 45.0, 45.0)
    cloud = periodic_noise(rng, size, size, 220.0, 220.0)
    spots = np.clip(periodic_noise(rng, size, size, 7.0, 7.0) - 2.3, 0.0, None)
    lum = 1.0 + 0.055 * brushed + 0.02 * grain + 0.05 * mottle + 0.07 * cloud - 0.25 * spots
    warm = hexcol(0xC8B890)
    tint = np.clip(0.5 + 0.5 * cloud, 0.0, 1.0)[..., None] * tint_amount
    colour = base * (1.0 - tint) + warm * tint
    return rgb8(colour * lum[..., None])


# ---------------------------------------------------------------- rails and wood

def rack_rail(rng, w, h, phase, lower):
    x, y = grid(w, h)
    streak = periodic_noise(rng, h, w, 160.0, 1.5)
    v = y / h
    # Folded sheet profile: bright lip at the top, flat face, dark return at the bottom.
    prof = 0.90 + 0.22 * (1.0 - smoothstep(0.0, 0.16, v)) - 0.45 * smoothstep(0.80, 1.0, v)
    if lower:
        prof = prof - 0.08 * smoothstep(0.0, 0.12, 0.12 - v)
    steel = hexcol(0xA7ABB3)
    rgb = steel * (prof + 0.035 * streak)[..., None]
    pitch = 125.0
    hx = np.mod(x - phase, pitch) - pitch / 2.0
    hy = y - 0.48 * h
    hole_sdf = np.hypot(np.maximum(np.abs(hx) - 5.0, 0.0), np.maximum(np.abs(hy) - 10.0, 0.0)) - 6.0
    hole = cover(hole_sdf)
    inner_shadow = smoothstep(6.0, -4.0, hole_sdf + np.clip(hy + 8.0, -4.0, 4.0))
    lip = np.clip(1.0 - np.abs(hole_sdf - 2.0) / 2.5, 0.0, 1.0) * (hy > 0)
    rgb = rgb * (1.0 + 0.25 * lip)[..., None]
    cavity = hexcol(0x060608) + 0.05 * (1.0 - inner_shadow)[..., None]
    rgb = rgb * (1.0 - hole[..., None]) + cavity * hole[..., None]
    # The panel is held by one screw in the first and the last hole.
    first = phase + pitch / 2.0
    last = first + pitch * ((w - 60.0 - first) // pitch)
    for sx in (first, last):
        srgb, sa = screw_head_on_rail(x - sx, hy)
        rgb = rgb * (1.0 - sa[..., None]) + srgb * sa[..., None]
    return rgb8(rgb)


def screw_head_on_rail(x, y):
    r = np.hypot(x, y)
    rh = 21.0
    h = 7.0 * np.sqrt(np.maximum(1.0 - (r / rh) ** 2, 0.0))
    slot = cover(np.abs(y + 0.35 * x) - 3.2) * cover(r - 15.0)
    h = h - 3.0 * slot
    rgb = shade_height(h, hexcol(0xB4B7BD), amb=0.35, kd=0.75, ks=0.5, shin=16.0)
    rgb = rgb * (1.0 - 0.5 * slot[..., None])
    return rgb, cover(r - rh)


def wood_strip(rng, w, h, top):
    x, y = grid(w, h)
    warp = periodic_noise(rng, h, w, 260.0, 40.0) * 9.0 + periodic_noise(rng, h, w, 60.0, 10.0) * 2.0
    yy = y + warp + 0.004 * x
    grain = 0.5 + 0.5 * np.sin(2.0 * math.pi * yy / 11.0 + 1.5 * periodic_noise(rng, h, w, 400.0, 30.0))
    fibre = periodic_noise(rng, h, w, 45.0, 1.3)
    dark = hexcol(0x3F2413)
    light = hexcol(0x8A5530)
    mix = np.clip(0.55 * grain ** 1.5 + 0.15 * fibre + 0.25 + 0.12 * periodic_noise(rng, h, w, 300.0, 60.0), 0.0, 1.0)
    rgb = dark * (1.0 - mix)[..., None] + light * mix[..., None]
    v = y / h
    edge_hi = 1.0 - smoothstep(0.0, 0.10, v)
    edge_lo = smoothstep(0.86, 1.0, v)
    shade = 1.0 + 0.28 * edge_hi - 0.38 * edge_lo
    if not top:
        shade = shade - 0.05 * (1.0 - v)
    sheen = 0.06 * np.exp(-((v - 0.3) / 0.18) ** 2)
    return rgb8(rgb * shade[..., None] + sheen[..., None])


# ---------------------------------------------------------------- assembly

def build_one(name, w, h, rng):
    if name in KNOB_STRIPS:
        return knob_strip(KNOB_STRIPS[name])
    if name in KNOB_SHADOWS:
        s = KNOB_SHADOWS[name]
        return knob_drop_shadow(w, h, s["centre"][0], s["centre"][1], s["diameter"])
    if name == "tarvik_knob_panel_shadow_768.png":
        # The fallback places a knob frame of width w / 1.7 with its centre near (0.5, 0.43).
        return knob_drop_shadow(w, h, 0.5 * w, 0.41 * h, 0.86 * w / 1.7, strength=0.8)
    if name == "knob_ring_shadow_384.png":
        return ring_shadow(w)
    if name.startswith("screw_corner_"):
        corner = name[len("screw_corner_"):-4]
        slot = {"tl": 28.0, "tr": -52.0, "bl": 71.0, "br": 9.0}[corner] + rng.uniform(-6.0, 6.0)
        return screw(w, slot, phillips=corner in ("tl", "br"))
    if name.startswith("yellow_button_"):
        return yellow_button(w, on=name.endswith("_on.png"))
    if name.startswith("red_button_led_"):
        return led_image(w, LED_COLOURS["red"], name.endswith("_on.png"), r_frac=0.46,
                         ring_frac=0.74, bezel_colour=0x1C1D21)
    if name.startswith("led_meter_"):
        colour = name.split("_")[2]
        return led_image(w, LED_COLOURS[colour], name.endswith("_on.png"))
    if name.startswith("green_led_"):
        return led_image(w, LED_COLOURS["green"], name.endswith("_on.png"), r_frac=0.44,
                         ring_frac=0.70, bezel_colour=0x9A9DA4)
    if name == "vintage_panel_texture_v2.png":
        return vintage_texture(rng, w, hexcol(0xB0B3BD), 0.18)
    if name == "vintage_blue_panel_texture_v2.png":
        return vintage_texture(rng, w, hexcol(0x4C5AB8), 0.10)
    rail = re.fullmatch(r"racking_([tb])([123])\.png", name)
    if rail:
        lower = rail.group(1) == "b"
        return rack_rail(rng, w, h, phase=23.0 * int(rail.group(2)) + (61.0 if lower else 0.0), lower=lower)
    if name.endswith("_wood.png"):
        return wood_strip(rng, w, h, top=name == "racking_top_wood.png")
    raise KeyError(name)


def save_png(name, arr, path):
    """Film strips go out as 256-colour palette images with alpha: at the sizes they
    are shown the palette steps vanish, and the files shrink about fourfold."""
    mode = "RGBA" if arr.shape[2] == 4 else "RGB"
    im = Image.fromarray(arr, mode)
    if name in KNOB_STRIPS:
        im = im.quantize(colors=256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.NONE)
    im.save(path, optimize=True)


# ---------------------------------------------------------------- contact sheet

@functools.lru_cache(maxsize=None)
def _load(img_dir, name):
    return Image.open(os.path.join(img_dir, name)).convert("RGBA")


def _paste(canvas, im, x, y, w, h, opacity=1.0):
    w, h = max(1, int(round(w))), max(1, int(round(h)))
    im = im.resize((w, h), Image.LANCZOS)
    if opacity < 1.0:
        a = np.asarray(im).copy()
        a[..., 3] = np.rint(a[..., 3] * opacity).astype(np.uint8)
        im = Image.fromarray(a, "RGBA")
    canvas.alpha_composite(im, (int(round(x)), int(round(y))))


def _fill(canvas, x, y, w, h, top, bottom, texture=None, opacity=0.0):
    """Vertical gradient rectangle, optionally with a texture tiled from the canvas origin."""
    x, y, w, h = int(x), int(y), int(w), int(h)
    t = np.linspace(0.0, 1.0, h)[:, None, None]
    rgb = hexcol(top) * (1.0 - t) + hexcol(bottom) * t
    rgb = np.broadcast_to(rgb, (h, w, 3)).copy()
    if texture is not None:
        tex = np.asarray(texture.convert("RGB"), dtype=np.float64) / 255.0
        ty = np.arange(y, y + h) % tex.shape[0]
        tx = np.arange(x, x + w) % tex.shape[1]
        rgb = rgb * (1.0 - opacity) + tex[np.ix_(ty, tx)] * opacity
    canvas.alpha_composite(Image.fromarray(to_rgba8(rgb, np.ones((h, w))), "RGBA"), (x, y))


def _frame(strip, geo, p):
    n = geo["frames"]
    q = 1.0 - p if geo["reversed"] else p
    i = (int(round((n - 1) * q)) + geo["offset"]) % n
    return strip.crop((i * geo["fw"], 0, (i + 1) * geo["fw"], geo["fh"]))


def _knob(canvas, img_dir, bounds, big, pointer, p, s, ticks, tick_radius=None):
    """Place a tick arc, a drop shadow and a knob exactly as the panels and the knob
    component do (shadow, ticks, then the knob covering the ticks' inner ends)."""
    name = {(True, False): "knob_big_yellow_plain_300x316_141f.png",
            (True, True): "knob_big_yellow_pointer_358x342_141f.png",
            (False, False): "knob_small_grey_plain_174x182_121f.png",
            (False, True): "knob_small_grey_pointer_206x198_121f.png"}[(big, pointer)]
    geo = KNOB_STRIPS[name]
    x, y, w, h = bounds
    m = 2.0 * s
    cw, ch = max(w - 2 * m, 0), max(h - 2 * m, 0)
    d = min(cw, ch)
    px, py = x + m + cw / 2.0, y + m + ch / 2.0 - 0.097 * d
    cap = d * (0.52634305 if big else 0.5444928)
    lift = (2.0 if big else 1.0) * s
    # A knob of 90 design pixels or more takes the small shadow image, a smaller one the big.
    sname = "knobs_shadow_small_244_360.png" if min(w, h) / s >= 90 else "knobs_shadow_big_418_523.png"
    shadow = KNOB_SHADOWS[sname]
    k = cap / shadow["diameter"]
    top = max(py - shadow["centre"][1] * k, py + 3 * s - geo["body_top"] * cap - lift)
    _paste(canvas, _load(img_dir, sname), px - shadow["centre"][0] * k, top,
           shadow["w"] * k, shadow["h"] * k, 0.82)
    _ticks(ImageDraw.Draw(canvas), px, py, 0.44 * d if tick_radius is None else tick_radius, ticks, p, s)
    fw_drawn = cap / geo["cap_scale"]
    sc = fw_drawn / geo["fw"]
    frame = _frame(_load(img_dir, name), geo, p)
    _paste(canvas, frame, px - geo["pivot"][0] * sc, py - lift - geo["pivot"][1] * sc,
           fw_drawn, fw_drawn * geo["fh"] / geo["fw"])


def _ticks(draw, cx, cy, r, n, p, s):
    a = int(round((n - 1) * p))
    draw.arc([cx - r, cy - r, cx + r, cy + r], 130, 410, fill=(240, 240, 240, 200), width=max(1, int(s)))
    for i in range(n):
        th = math.radians(ANGLE_START_DEG + i * ANGLE_SPAN_DEG / (n - 1))
        col = (250, 224, 98, 255) if i == a else (240, 240, 240, 180)
        draw.line([cx, cy, cx + r * math.cos(th), cy + r * math.sin(th)], fill=col,
                  width=max(1, int(round((2.2 if i == a else 1.2) * s))))


def _mock_panel(img_dir, s):
    """A console strip at UI scale s: wood, rails, trim row, mic/line plate, EQ tiles."""
    W = int(round(1100 * s))
    v = lambda u: int(round(u * s))
    canvas = Image.new("RGBA", (W, v(770)), (26, 28, 36, 255))
    blue = _load(img_dir, "vintage_blue_panel_texture_v2.png")
    grey = _load(img_dir, "vintage_panel_texture_v2.png")
    _fill(canvas, 0, v(40), W, v(730), 0x5060C4, 0x3B4790, blue, 0.32)
    _paste(canvas, _load(img_dir, "racking_top_wood.png"), 0, v(40), W, v(24))
    for name, yy in (("racking_t1.png", 64), ("racking_b1.png", 152), ("racking_t2.png", 160),
                     ("racking_b2.png", 272), ("racking_t3.png", 312), ("racking_b3.png", 730)):
        _paste(canvas, _load(img_dir, name), 0, v(yy), W, v(8))
    _paste(canvas, _load(img_dir, "racking_bottom_wood.png"), 0, v(738), W, v(24))
    canvas.alpha_composite(Image.new("RGBA", (W, v(32)), (0, 0, 0, 255)), (0, v(280)))
    draw = ImageDraw.Draw(canvas)

    # Trim row: two trim knobs and a stereo LED meter at -9 / -20 dB.
    leds = {c: (_load(img_dir, f"led_meter_{c}_off.png"), _load(img_dir, f"led_meter_{c}_on.png"))
            for c in ("cyan", "green", "yellow", "red")}
    glow = {"cyan": 0x00BFBF, "green": 0x3FBF3F, "yellow": 0xE8C420, "red": 0xEC2424}
    for row, lit in ((0, 27), (1, 16)):
        for j in range(36):
            zone = "cyan" if j < 18 else "green" if j < 24 else "yellow" if j < 30 else "red"
            cx, cy, dd = v(300) + j * v(14) + v(7), v(92) + row * v(22) + v(7), v(12)
            if j < lit:
                g = knob_drop_shadow(64, 64, 32, 32, 20, 1.0)
                g[..., :3] = rgb8(hexcol(glow[zone]))
                g[..., 3] = (g[..., 3] * 0.35).astype(np.uint8)
                _paste(canvas, Image.fromarray(g, "RGBA"), cx - 1.1 * dd, cy - 1.1 * dd, 2.2 * dd, 2.2 * dd)
            _paste(canvas, leds[zone][1 if j < lit else 0], cx - 0.61 * dd, cy - 0.61 * dd, 1.22 * dd, 1.22 * dd)
    for i, xx in enumerate((150, 880)):
        _knob(canvas, img_dir, (v(xx), v(76), v(72), v(72)), False, False, 0.35 + 0.3 * i, s, 9)

    # Mic/line plate with x3 buttons, LED buttons and corner screws.
    _fill(canvas, v(110), v(168), v(870), v(104), 0xBEC1CB, 0x9A9DAA, grey, 0.24)
    draw.rounded_rectangle([v(110), v(168), v(980), v(272)], radius=v(5), outline=(59, 71, 144, 214), width=max(1, v(1)))
    for i, (xx, p) in enumerate(((352, 0.2), (476, 0.5), (596, 0.75), (725, 1.0))):
        _knob(canvas, img_dir, (v(xx), v(168 + 26), v(88), v(68)), True, i == 3, p, s, 9)
        if i < 3:
            b = _load(img_dir, "yellow_button_on.png" if i == 1 else "yellow_button_off.png")
            _paste(canvas, b, v(xx + 70 + 4), v(168 + 57 + 3), v(30), v(30))
    for i, (name, on) in enumerate((("red_button_led", True), ("green_led", False))):
        img = _load(img_dir, f"{name}_{'on' if on else 'off'}.png")
        _paste(canvas, img, v(256), v(168 + 30 + i * 34), v(28), v(28))
    for i, (sx, sy) in enumerate(((17, 17), (1083, 17), (17, 87), (1083, 87))):
        sc = _load(img_dir, ["screw_corner_tl.png", "screw_corner_tr.png",
                             "screw_corner_bl.png", "screw_corner_br.png"][i])
        _paste(canvas, sc, v(sx - 11), v(168 + sy - 11), v(22), v(22))

    # EQ tiles: frequency, Q and gain knobs.
    for t in range(6):
        x0 = 10 + 180 * t
        _fill(canvas, v(x0), v(320), v(176), v(410), 0xC6C9D3, 0x9EA1AE, grey, 0.24)
        draw.rounded_rectangle([v(x0), v(320), v(x0 + 176), v(730)], radius=v(5), outline=(59, 71, 144, 214), width=max(1, v(1)))
        p = t / 5.0
        pointer = t in (0, 1, 4, 5)
        _knob(canvas, img_dir, (v(x0 + 15), v(362), v(146), v(118)), True, pointer, p, s, 6, v(45))
        if 1 <= t <= 4:
            _knob(canvas, img_dir, (v(x0 + 44), v(524), v(88), v(68)), False, t % 2 == 0, 1.0 - p, s, 7, v(28))
            _knob(canvas, img_dir, (v(x0 + 15), v(602), v(146), v(118)), True, False, 0.5, s, 9, v(45))
    return canvas


def write_contact_sheet(img_dir, path):
    """Review sheet: a mock console at 150 %, strips at several frames, every other image."""
    s = 1.5
    mock = _mock_panel(img_dir, s)
    W = mock.width
    rows = [mock]
    bg = (150, 154, 165, 255)
    for name, geo in KNOB_STRIPS.items():
        strip = _load(img_dir, name)
        cell = int(W / 9)
        row = Image.new("RGBA", (W, int(cell * geo["fh"] / geo["fw"]) + 8), bg)
        for k in range(9):
            p = k / 8.0
            _paste(row, _frame(strip, geo, p), k * cell + 4, 4, cell - 8, (cell - 8) * geo["fh"] / geo["fw"])
        rows.append(row)
    others = [n for n, _, _ in IMAGES if n not in KNOB_STRIPS and n not in TEXTURES
              and not n.startswith("racking_")]
    cell = int(W / 10)
    grid_rows = (len(others) + 9) // 10
    row = Image.new("RGBA", (W, grid_rows * cell), bg)
    for i, n in enumerate(others):
        im = _load(img_dir, n)
        f = (cell - 10) / max(im.size)
        _paste(row, im, (i % 10) * cell + 5, (i // 10) * cell + 5, im.width * f, im.height * f)
    rows.append(row)
    for n in [n for n, _, _ in IMAGES if n.startswith("racking_")]:
        im = _load(img_dir, n)
        rows.append(im.crop((0, 0, min(W, im.width), im.height)))
    tex_row = Image.new("RGBA", (W, 520), bg)
    for i, n in enumerate(TEXTURES):
        tex = _load(img_dir, n)
        # 2 x 2 tiles around the wrap point: a seam would show as a cross.
        tiled = Image.new("RGBA", (2 * tex.width, 2 * tex.height))
        for ox in (0, tex.width):
            for oy in (0, tex.height):
                tiled.paste(tex, (ox, oy))
        crop = tiled.crop((tex.width - 250, tex.height - 250, tex.width + 250, tex.height + 250))
        tex_row.alpha_composite(crop, (10 + i * 520, 10))
    rows.append(tex_row)
    sheet = Image.new("RGBA", (W, sum(r.height + 6 for r in rows)), (20, 20, 24, 255))
    y = 0
    for r in rows:
        sheet.alpha_composite(r, (0, y))
        y += r.height + 6
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sheet.convert("RGB").save(path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--out", default=OUT_DIR, help="folder for the PNG files")
    ap.add_argument("--only", nargs="*", help="write only these file names")
    ap.add_argument("--contact-sheet", metavar="PATH", help="also write a review sheet here")
    ap.add_argument("--sheet-only", action="store_true", help="only write the review sheet from --out")
    args = ap.parse_args(argv)

    os.makedirs(args.out, exist_ok=True)
    for name, w, h in IMAGES:
        if args.sheet_only or (args.only and name not in args.only):
            continue
        rng = np.random.default_rng([args.seed, IMAGES.index((name, w, h))])
        arr = build_one(name, w, h, rng)
        save_png(name, arr, os.path.join(args.out, name))
        print(f"{name}: {w} x {h}, {os.path.getsize(os.path.join(args.out, name))} bytes", flush=True)
    if args.contact_sheet:
        write_contact_sheet(args.out, args.contact_sheet)
        print(f"contact sheet: {args.contact_sheet}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
