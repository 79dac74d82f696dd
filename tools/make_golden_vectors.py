#!/usr/bin/python3
"""Writes tests/data/golden/*.json: engine input/output pairs computed by the double-precision
reference engines of tools/lumora_nets.py from the exported model files.

Run after tools/train_models.py (the vectors belong to the model files they were made from). The
format is described in tests/data/golden/README.md. Inputs are fixed test signals (no randomness
beyond a seeded noise floor), rounded to float so the C++ side feeds exactly the same values.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import copy
import json
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import lumora_nets as ln  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOLERANCE = 1e-4


def signal(n, seed, f_lo=55.0, f_hi=1100.0):
    """Bass and mid tones over a noise floor; quiet first quarter, then a level step up."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / ln.TRAINING_RATE
    x = 0.6 * np.sin(2 * np.pi * f_lo * t) + 0.2 * np.sin(2 * np.pi * f_hi * t + 0.3)
    x += 0.05 * rng.standard_normal(n)
    x *= np.where(np.arange(n) < n // 4, 0.15, 1.0)
    return x.astype(np.float32).astype(np.float64)


def wavenet_cases():
    return [
        dict(name="one_batch", max_block=512, scale=1, film_rate=48000, calls=[480], streams=1,
             description="one call inside one batch: the first batch after priming conditions on its own RMS"),
        dict(name="block_boundaries", max_block=64, scale=1, film_rate=48000, calls=[200, 37, 64, 1, 130, 96],
             streams=1, description="calls split into batches of at most 64; the envelope is held per batch"),
        dict(name="n200_one_call", max_block=64, scale=1, film_rate=48000, calls=[200], streams=1,
             description="n = 200 at block size 64 runs batches 64, 64, 64, 8"),
        dict(name="n200_four_calls", max_block=64, scale=1, film_rate=48000, calls=[64, 64, 64, 8], streams=1,
             description="the same input as n200_one_call in four calls: identical output"),
        dict(name="stereo", max_block=128, scale=1, film_rate=48000, calls=[300, 211, 89], streams=2,
             description="processStereo: two streams batched together, each with its own envelope and history"),
        dict(name="dilation_scale_2", max_block=256, scale=2, film_rate=96000, calls=[512, 300], streams=1,
             description="setDilationScale(2) and setFilmSmoothingRate(96000): dilations doubled, re-primed"),
        dict(name="reset_between_calls", max_block=128, scale=1, film_rate=48000, calls=[300, 250, 170], streams=2,
             resets=[1, 2], description="reset before the second and third calls: each restarts from the primed "
                                        "silent state with an unprimed envelope"),
    ]


def lstm_cases():
    return [
        dict(name="scale_1", max_block=512, scale=1, calls=[300, 200], streams=1,
             description="plain gates from the primed state"),
        dict(name="stereo", max_block=512, scale=1, calls=[256, 100], streams=2,
             description="processStereo: stream 0 over the left, then stream 1 over the right"),
        dict(name="scale_2_sqrt", max_block=512, scale=2, calls=[400], streams=1,
             description="forget gate with one square root per step (k = 2)"),
        dict(name="scale_3_powf", max_block=512, scale=3, calls=[400], streams=1,
             description="forget gate raised to 1/3 (general power)"),
        dict(name="scale_8_sqrt3", max_block=512, scale=8, calls=[400], streams=1,
             description="forget gate with three square roots per step (k = 8)"),
        dict(name="reset_between_calls", max_block=512, scale=1, calls=[300, 200], streams=2, resets=[1],
             description="reset before the second call restores the primed state in both streams"),
    ]


def numbers(a, digits=9):
    return [float(f"{v:.{digits}g}") for v in a]


def run_case(engine_factory, case, is_wavenet):
    n = sum(case["calls"])
    inputs = [signal(n, 7), signal(n, 8, f_lo=73.0, f_hi=2400.0)][:case["streams"]]
    if case["name"] == "n200_four_calls" or case["name"] == "n200_one_call":
        inputs = [signal(n, 9)]
    engine = engine_factory()
    if is_wavenet:
        engine.prepare(48000, case["max_block"])
        engine.set_dilation_scale(case["scale"])
        engine.set_film_smoothing_rate(case["film_rate"])
    else:
        engine.set_dilation_scale(case["scale"])
    resets = case.get("resets", [])
    parts = []
    pos = 0
    for index, n in enumerate(case["calls"]):
        if index in resets:
            engine.reset()
        parts.append(engine.process([x[pos:pos + n] for x in inputs], [n]))
        pos += n
    outputs = [np.concatenate([p[i] for p in parts]) for i in range(len(inputs))]
    doc = {
        "name": case["name"],
        "description": case["description"],
        "prepare": {"sample_rate": 48000, "max_block": case["max_block"]},
        "dilation_scale": case["scale"],
        "stereo": case["streams"] == 2,
        "calls": case["calls"],
        "reset_before_calls": case.get("resets", []),
        "input": [numbers(x) for x in inputs],
        "output": [numbers(y) for y in outputs],
    }
    if is_wavenet:
        doc["film_rate"] = case["film_rate"]
    return doc


def write(name, architecture, stem, factory, cases, is_wavenet):
    model_file = ROOT / "resources" / "models" / f"{stem}.json"
    doc = json.loads(model_file.read_text(encoding="utf-8"))
    loaded = factory(doc)
    out = {
        "architecture": architecture,
        "model_resource": f"{stem}_json",
        "model_file": f"resources/models/{stem}.json",
        "tolerance": TOLERANCE,
        "cases": [run_case(lambda: copy.deepcopy(loaded), c, is_wavenet) for c in cases],
    }
    target = ROOT / "tests" / "data" / "golden" / f"{name}.json"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(json.dumps(out) + "\n", encoding="utf-8")
    print(f"{target.name}: {len(out['cases'])} cases from {stem}")


def main():
    write("wavenet_small", "WaveNetFiLM C8 L10", "wavenet_mic_small_l", ln.WaveNetEngineRef, wavenet_cases(), True)
    write("wavenet_big", "WaveNetFiLM C16 L12 skip", "wavenet_line_big_r", ln.WaveNetEngineRef, wavenet_cases(), True)
    write("lstm", "LSTM H48", "lstm_mic_h48_l", ln.LstmEngineRef, lstm_cases(), False)


if __name__ == "__main__":
    main()
