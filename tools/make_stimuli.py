#!/usr/bin/python3
"""Training and held-out stimuli for the preamp models, generated from fixed seeds.

Kinds of material (48 kHz, digital full scale, peaks up to about +1 dBFS):
  sweeps      exponential sine sweeps 20 Hz - 20 kHz at fixed levels from -36 to 0 dBFS
  noise       pink and bass-band noise whose level steps every 0.2 - 1.0 s between -40 and -1 dBFS RMS
  multitone   5 - 12 sines (30 Hz - 12 kHz) whose common level steps every 0.3 - 1.5 s
  drums       kick, snare and hat patterns with random velocities and a level that changes per bar
  bass        saw-tooth bass notes (30 - 110 Hz) through a one-pole filter, with note envelopes
  mix         drums + bass + a multitone pad

"train" and "heldout" use the same generators with different seeds and never share material.
"steady" is the simpler material of the version 1.0 models: sweeps, and noise and multitones held at
one level per item, so the level never changes within an item.

Run as a script to write the sets as .npy files into a folder (default build/stimuli).
"""
import argparse
import pathlib

import numpy as np
from scipy.signal import lfilter

FS = 48000
GAP = int(0.2 * FS)


def db(level_db):
    return 10.0 ** (level_db / 20.0)


def sweep(seconds, level_db, f0=20.0, f1=20000.0):
    t = np.arange(int(seconds * FS)) / FS
    r = np.log(f1 / f0)
    phase = 2 * np.pi * f0 * seconds / r * (np.exp(t / seconds * r) - 1.0)
    fade = np.minimum(1.0, np.minimum(t, seconds - t) / 0.01)
    return db(level_db) * np.sin(phase) * fade


def pink(rng, n):
    white = rng.standard_normal(n)
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1.0, -2.494956002, 2.017265875, -0.522189400]
    y = lfilter(b, a, white)
    return y / np.std(y)


def band_noise(rng, n, lo, hi):
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / FS)
    spec[(f < lo) | (f > hi)] = 0.0
    y = np.fft.irfft(spec, n)
    return y / np.std(y)


def ramp_steps(rng, n, lo_db, hi_db, min_s, max_s, steady=False):
    """Per-sample gain that holds random levels for random durations, with 5 ms ramps between."""
    if steady:
        return np.full(n, db(rng.uniform(lo_db, hi_db)))
    g = np.empty(n)
    i = 0
    while i < n:
        length = int(rng.uniform(min_s, max_s) * FS)
        g[i:i + length] = db(rng.uniform(lo_db, hi_db))
        i += length
    k = int(0.005 * FS)
    return np.convolve(g, np.ones(k) / k, mode="same")


def noise_item(rng, seconds, steady=False):
    n = int(seconds * FS)
    kind = rng.integers(3)
    if kind == 0:
        x = pink(rng, n)
    elif kind == 1:
        x = band_noise(rng, n, 20.0, 250.0)
    else:
        x = band_noise(rng, n, 20.0, 20000.0)
    x = x * ramp_steps(rng, n, -40.0, -4.0, 0.2, 1.0, steady)
    return np.clip(x, -1.12, 1.12)


def multitone_item(rng, seconds, steady=False):
    n = int(seconds * FS)
    t = np.arange(n) / FS
    count = rng.integers(5, 13)
    freqs = np.exp(rng.uniform(np.log(30.0), np.log(12000.0), count))
    x = sum(np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi)) for f in freqs)
    x = x / np.max(np.abs(x))
    return x * ramp_steps(rng, n, -36.0, 0.0, 0.3, 1.5, steady)


def drum_hits(rng, n, bpm):
    step = int(FS * 60.0 / bpm / 4)
    out = np.zeros(n)
    kick_len, snare_len, hat_len = int(0.4 * FS), int(0.25 * FS), int(0.08 * FS)
    tk = np.arange(kick_len) / FS
    f_kick = rng.uniform(45.0, 65.0)
    kick = np.sin(2 * np.pi * (f_kick * tk + (150.0 - f_kick) * 0.03 * (1 - np.exp(-tk / 0.03))))
    kick *= np.exp(-tk / 0.12)
    ts = np.arange(snare_len) / FS
    snare = 0.5 * np.sin(2 * np.pi * 190.0 * ts) * np.exp(-ts / 0.05)
    snare += 0.6 * band_noise(rng, snare_len, 500.0, 9000.0) * np.exp(-ts / 0.06) / 3.0
    th = np.arange(hat_len) / FS
    hat = band_noise(rng, hat_len, 6000.0, 18000.0) * np.exp(-th / 0.015) / 4.0
    bar_gain = 1.0
    for s in range(n // step):
        if s % 16 == 0:
            bar_gain = db(rng.uniform(-24.0, 0.0))
        pos = s * step
        for sound, prob, on_beat in ((kick, 0.9, s % 8 == 0), (kick, 0.25, s % 2 == 0),
                                     (snare, 0.9, s % 8 == 4), (hat, 0.7, True)):
            if on_beat and rng.uniform() < prob:
                end = min(n, pos + len(sound))
                out[pos:end] += bar_gain * rng.uniform(0.5, 1.0) * sound[:end - pos]
    return out


def drums_item(rng, seconds):
    n = int(seconds * FS)
    x = drum_hits(rng, n, rng.uniform(90.0, 140.0))
    return np.clip(x, -1.12, 1.12)


def bass_line(rng, n):
    out = np.zeros(n)
    i = 0
    while i < n:
        length = int(rng.uniform(0.12, 0.8) * FS)
        f = np.exp(rng.uniform(np.log(30.0), np.log(110.0)))
        t = np.arange(length) / FS
        saw = 2.0 * ((f * t) % 1.0) - 1.0
        env = np.minimum(1.0, t / 0.005) * np.exp(-t / rng.uniform(0.15, 1.0))
        end = min(n, i + length)
        out[i:end] += (db(rng.uniform(-24.0, 0.0)) * saw * env)[:end - i]
        i += length + int(rng.uniform(0.0, 0.1) * FS)
    a = np.exp(-2 * np.pi * rng.uniform(200.0, 1200.0) / FS)
    return lfilter([1 - a], [1, -a], out) * 1.6


def bass_item(rng, seconds):
    x = bass_line(rng, int(seconds * FS))
    return np.clip(x, -1.12, 1.12)


def mix_item(rng, seconds):
    n = int(seconds * FS)
    x = 0.6 * drum_hits(rng, n, rng.uniform(90.0, 140.0)) + 0.5 * bass_line(rng, n)
    x += 0.3 * multitone_item(rng, seconds)
    return np.clip(x, -1.12, 1.12)


def join(items):
    parts = []
    for x in items:
        parts.append(np.zeros(GAP))
        parts.append(x)
    parts.append(np.zeros(GAP))
    return np.concatenate(parts).astype(np.float64)


def make_set(name):
    """The named stimulus set as one float64 array."""
    if name == "train":
        rng = np.random.default_rng(1001)
        items = [sweep(3.0, lv) for lv in (-36, -24, -18, -12, -9, -6, -3, 0)]
        items += [noise_item(rng, 6.0) for _ in range(6)]
        items += [multitone_item(rng, 6.0) for _ in range(6)]
        items += [drums_item(rng, 8.0) for _ in range(5)]
        items += [bass_item(rng, 8.0) for _ in range(5)]
        items += [mix_item(rng, 8.0) for _ in range(4)]
    elif name == "heldout":
        rng = np.random.default_rng(2002)
        items = [sweep(2.0, lv) for lv in (-30, -15, -4)]
        items += [noise_item(rng, 4.0) for _ in range(2)]
        items += [multitone_item(rng, 4.0) for _ in range(2)]
        items += [drums_item(rng, 5.0) for _ in range(2)]
        items += [bass_item(rng, 5.0) for _ in range(2)]
        items += [mix_item(rng, 6.0) for _ in range(2)]
    elif name == "steady":
        rng = np.random.default_rng(3003)
        items = [sweep(3.0, lv) for lv in (-36, -24, -18, -12, -9, -6, -3, 0)]
        items += [noise_item(rng, 4.0, steady=True) for _ in range(10)]
        items += [multitone_item(rng, 4.0, steady=True) for _ in range(10)]
    else:
        raise ValueError(name)
    return join(items)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default="build/stimuli")
    args = ap.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    for name in ("train", "heldout", "steady"):
        x = make_set(name)
        np.save(out / f"{name}.npy", x)
        print(f"{name}: {len(x) / FS:.1f} s, peak {np.max(np.abs(x)):.3f}")


if __name__ == "__main__":
    main()
