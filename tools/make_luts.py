#!/usr/bin/python3
"""Writes the four static residual tables (resources/tables/{MicIn,LineIn}_{L,R}_lut.json).

Each table samples the reference preamp simulation's static transfer curve (tools/preamp_sim.py: the
gain stage at its rest bias; the transformer passes no DC) at 4097 points from -1 to 1 in steps of
1/2048 and stores the residual curve(x) - x. The curve passes through the origin, and the residual at
x = 0 is written as exactly 0. Deterministic: no randomness involved.
"""
import json
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import preamp_sim  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
POINTS = 4097


def table(path, channel):
    x = np.linspace(-1.0, 1.0, POINTS)
    x[POINTS // 2] = 0.0
    residual = preamp_sim.static_residual(x, path, channel)
    residual[POINTS // 2] = 0.0
    p = preamp_sim.CHANNELS[(path, channel)]
    label = f"{'MicIn' if path == 'mic' else 'LineIn'}_{channel.upper()}"
    return {
        "format": "standard_static_waveshaper_1d",
        "label": label,
        "channel": channel.upper(),
        "description": f"Static residual of the {path} path, {'left' if channel == 'l' else 'right'} channel: "
                       "static transfer curve minus identity",
        "source": "reference preamp simulation (tools/preamp_sim.py), not measured hardware",
        "fit_metadata": {
            "curve": "(tanh(g (x + b0)) - tanh(g b0)) / (g sech^2(g b0))",
            "g": p.g,
            "b0": p.b0,
            "points": POINTS,
            "x_step": 1.0 / 2048.0,
        },
        "stats": {
            "residual_min": float(residual.min()),
            "residual_max": float(residual.max()),
            "residual_at_minus_1": float(residual[0]),
            "residual_at_plus_1": float(residual[-1]),
        },
        "x_axis": [float(v) for v in x],
        "residual": [float(v) for v in residual],
    }


def main():
    out = ROOT / "resources" / "tables"
    out.mkdir(parents=True, exist_ok=True)
    for path, stem in (("mic", "MicIn"), ("line", "LineIn")):
        for channel in ("l", "r"):
            doc = table(path, channel)
            target = out / f"{stem}_{channel.upper()}_lut.json"
            target.write_text(json.dumps(doc) + "\n", encoding="utf-8")
            print(f"{target.name}: residual {doc['stats']['residual_min']:.4f} .. {doc['stats']['residual_max']:.4f}")


if __name__ == "__main__":
    main()
