#!/usr/bin/python3
"""Writes resources/tables/clipper_fit_asym.json: the two parameter sets of the output soft clipper.

The clipper curve is y = sign(x) * min(R, |x| * g * (1 + min(30, |x|/R)^N)^(-1/N)). The "practical"
set rails at 1.0 in the stage's internal units; the "accurate" set rails 8 dB higher (2.5119) and
leaves the gain at 1. Both use the exponent 3.9765: a knee between a hard clip and tanh.
"""
import json
import pathlib

N = 3.9765
fit = {
    "version": 1,
    "description": "Asymmetric N-norm soft clipper parameter sets of the output stage",
    "model": "y = sign(x) * min(R, |x| * g * (1 + min(30, |x|/R)^N)^(-1/N))",
    "rationale": "practical: unity rail with gain 2^(1/N) so the curve meets the rail at x = R; "
                 "accurate: rail 8 dB above, gain 1",
    "practical_mode": {"R": 1.0, "N_pos": N, "N_neg": N, "rail_internal_HW": 1.0},
    "accurate_mode": {"R": 2.5119, "N_pos": N, "N_neg": N, "rail_internal_HW": 2.5119},
}

out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "tables" / "clipper_fit_asym.json"
out.parent.mkdir(parents=True, exist_ok=True)
out.write_text(json.dumps(fit, indent=2) + "\n", encoding="utf-8")
