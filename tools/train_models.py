#!/usr/bin/python3
"""Trains the sixteen preamp models on the reference simulation and writes them to resources/models.

  tools/train_models.py [--jobs 4] [--only NAME ...] [--scale 1.0] [--stop-at UNIX_TIME]

Stages: stimuli (tools/make_stimuli.py) and their simulated outputs (tools/preamp_sim.py) are made
once and cached in the work folder; then four single-threaded processes train one chain of models
each (mic WaveNets, line WaveNets, mic LSTMs, line LSTMs; see model_specs). Each finished model is
exported at once, with its residual ESR on the held-out set measured through the engine's own batch
and priming arithmetic (tools/lumora_nets.py), and its figures are written to
<work>/results/<name>.json. Seeds are fixed per model; --scale multiplies every step count (for a
quick trial run). CI never runs this.
"""
import os

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse
import json
import math
import multiprocessing as mp
import pathlib
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import make_stimuli  # noqa: E402
import preamp_sim  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOLD = 256           # conditioning batch used while training
EVAL_BLOCK = 512     # conditioning batch of the held-out measurement
ESR_LIMIT = 0.05
EVAL_CHUNK = 65536


def model_specs():
    """Every model: file stem, architecture, path, channel, stimulus set, steps, seed, start model, chain.

    A left-channel model trains from a seeded random start; its right-channel sibling starts from the
    finished left model and fine-tunes on the right channel's simulation (the two differ by component
    tolerances only). Each chain runs in one process, in order: the small models first, because the
    plug-in falls back to them.
    """
    steps = {"lstm": (10000, 1500), "big": (2500, 800), "small": (4000, 1500), "small_v10": (1500, 500)}
    chains = {"mic": 0, "line": 1}
    specs = []
    seed = 100
    for kind in ("small", "lstm", "big", "small_v10"):
        for path in ("mic", "line"):
            for ch in ("l", "r"):
                if kind == "lstm":
                    name = f"lstm_{path}_h48_{ch}"
                elif kind == "small_v10":
                    name = f"wavenet_{path}_small_v10_{ch}"
                else:
                    name = f"wavenet_{path}_{kind}_{ch}"
                left = name[:-1] + "l"
                specs.append(dict(name=name, kind=kind, path=path, ch=ch,
                                  stimuli="steady" if kind == "small_v10" else "train",
                                  steps=steps[kind][0 if ch == "l" else 1], seed=seed,
                                  init=None if ch == "l" else left,
                                  chain=chains[path] + (2 if kind == "lstm" else 0)))
                seed += 1
    return specs


def prepare_data(work):
    """Stimuli and simulated outputs, cached as .npy."""
    work.mkdir(parents=True, exist_ok=True)
    for set_name in ("train", "heldout", "steady"):
        xf = work / f"{set_name}_x.npy"
        if not xf.exists():
            np.save(xf, make_stimuli.make_set(set_name))
        x = np.load(xf)
        for path in ("mic", "line"):
            for ch in ("l", "r"):
                yf = work / f"{set_name}_{path}_{ch}_y.npy"
                if not yf.exists():
                    np.save(yf, preamp_sim.simulate(x, path, ch))


def past_deadline(spec):
    """True once the --stop-at time has passed (a safety net; the steps run are recorded)."""
    return spec.get("stop_at") is not None and time.time() > spec["stop_at"]


def _lr(step, steps, peak):
    warm = max(1, steps // 50)
    if step < warm:
        return peak * (step + 1) / warm
    return peak * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * (step - warm) / max(1, steps - warm))))


def esr(pred, ref):
    return float(np.sum((pred - ref) ** 2) / np.sum(ref ** 2))


def train_wavenet(spec, work, scale):
    import torch
    import lumora_nets as ln
    torch.set_num_threads(1)
    torch.manual_seed(spec["seed"])
    rng = np.random.default_rng(spec["seed"])
    geo = ln.BIG_GEOMETRY if spec["kind"] == "big" else ln.SMALL_GEOMETRY
    net = ln.WaveNetFiLM(**geo)
    peak = 3e-3
    if spec["init"]:
        net = ln.load_wavenet(json.loads((spec["out"] / f"{spec['init']}.json").read_text()))
        peak = 1e-3
    x = np.load(work / f"{spec['stimuli']}_x.npy")
    y = np.load(work / f"{spec['stimuli']}_{spec['path']}_{spec['ch']}_y.npy")
    ref = (y - x).astype(np.float32)
    ref_energy = float(np.mean(ref.astype(np.float64) ** 2))
    a = ln.film_coefficient(ln.TRAINING_RATE)
    cond = ln.film_conditioning(x, [HOLD] * (len(x) // HOLD + 1), a, net.in_scale)[:len(x)].astype(np.float32)
    x32 = x.astype(np.float32)
    rf = net.receptive_field()
    seg, batch = (8192, 2) if spec["kind"] == "big" else (4096, 4)
    steps = max(1, int(spec["steps"] * scale))
    opt = torch.optim.Adam(net.parameters(), lr=peak)
    span = seg + rf - 1
    log = []
    done = 0
    t0 = time.time()
    for step in range(steps):
        if past_deadline(spec):
            break
        for g in opt.param_groups:
            g["lr"] = _lr(step, steps, peak)
        starts = rng.integers(0, len(x) - span, batch)
        xb = torch.from_numpy(np.stack([x32[s:s + span] for s in starts]))
        cb = torch.from_numpy(np.stack([cond[s:s + span] for s in starts]))
        rb = torch.from_numpy(np.stack([ref[s + rf - 1:s + span] for s in starts]))
        pred = net.residual(xb, cb)
        loss = torch.mean((pred - rb) ** 2) / ref_energy
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        done = step + 1
        if step % 100 == 0 or step == steps - 1:
            log.append((step, float(loss), time.time() - t0))
            print(f"{spec['name']} step {step} loss {float(loss):.4f} {time.time() - t0:.0f}s", flush=True)
    meta = net.metadata(with_sample_rate=spec["kind"] != "small_v10")
    text = ln.model_file_text(net, meta)
    heldout = wavenet_heldout_esr(json.loads(text), work, spec)
    return text, heldout, log, time.time() - t0, done


def wavenet_heldout_esr(doc, work, spec):
    """Residual ESR on the held-out set, processed as the engine does from a reset, blocks of 512."""
    import torch
    import lumora_nets as ln
    net = ln.load_wavenet(doc).double()
    x = np.load(work / "heldout_x.npy")
    y = np.load(work / f"heldout_{spec['path']}_{spec['ch']}_y.npy")
    cond = ln.film_conditioning(x, ln.batch_lengths([len(x)], EVAL_BLOCK), ln.film_coefficient(ln.TRAINING_RATE),
                                net.in_scale)
    pad = net.receptive_field() - 1
    xp = np.concatenate([np.zeros(pad), x])
    cp = np.concatenate([np.zeros(pad), cond])
    res = np.empty(len(x))
    with torch.no_grad():
        for i in range(0, len(x), EVAL_CHUNK):
            n = min(EVAL_CHUNK, len(x) - i)
            res[i:i + n] = net.residual(torch.from_numpy(xp[i:i + n + pad])[None],
                                        torch.from_numpy(cp[i:i + n + pad])[None])[0].numpy()
    return esr(res * net.output_gain, y - x)


def train_lstm(spec, work, scale):
    import torch
    import lumora_nets as ln
    torch.set_num_threads(1)
    torch.manual_seed(spec["seed"])
    rng = np.random.default_rng(spec["seed"])
    net = ln.LstmResidual()
    peak = 4e-3
    if spec["init"]:
        net = ln.load_lstm(json.loads((spec["out"] / f"{spec['init']}.json").read_text()))
        peak = 1.5e-3
    x = np.load(work / f"{spec['stimuli']}_x.npy").astype(np.float32)
    y = np.load(work / f"{spec['stimuli']}_{spec['path']}_{spec['ch']}_y.npy").astype(np.float32)
    ref = y - x
    ref_energy = float(np.mean(ref.astype(np.float64) ** 2))
    streams, chunk = 32, 512
    steps = max(1, int(spec["steps"] * scale))
    opt = torch.optim.Adam(net.parameters(), lr=peak)
    per_stream = len(x) // streams
    chunks_per_pass = per_stream // chunk
    log = []
    t0 = time.time()
    step = 0
    while step < steps:
        shift = int(rng.integers(0, len(x)))
        xs = np.roll(x, shift)[:streams * per_stream].reshape(streams, per_stream)
        rs = np.roll(ref, shift)[:streams * per_stream].reshape(streams, per_stream)
        state = None
        for k in range(chunks_per_pass):
            if step >= steps or past_deadline(spec):
                steps = min(steps, step)
                break
            xb = torch.from_numpy(np.ascontiguousarray(xs[:, k * chunk:(k + 1) * chunk]))
            rb = torch.from_numpy(np.ascontiguousarray(rs[:, k * chunk:(k + 1) * chunk]))
            r, state = net.head(xb, state)
            state = tuple(s.detach() for s in state)
            if k == 0:
                continue
            for g in opt.param_groups:
                g["lr"] = _lr(step, steps, peak)
            pred = r * net.norm_factor
            loss = torch.mean((pred - rb) ** 2) / ref_energy
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
            opt.step()
            if step % 100 == 0 or step == steps - 1:
                log.append((step, float(loss), time.time() - t0))
                print(f"{spec['name']} step {step} loss {float(loss):.4f} {time.time() - t0:.0f}s", flush=True)
            step += 1
    text = ln.model_file_text(net, net.metadata())
    heldout = lstm_heldout_esr(json.loads(text), work, spec)
    return text, heldout, log, time.time() - t0, step


def lstm_heldout_esr(doc, work, spec):
    """Residual ESR on the held-out set from the primed silent state, DC offset subtracted."""
    import torch
    import lumora_nets as ln
    net = ln.load_lstm(doc).double()
    x = np.load(work / "heldout_x.npy")
    y = np.load(work / f"heldout_{spec['path']}_{spec['ch']}_y.npy")
    with torch.no_grad():
        state, prev, r_dc = None, None, 0.0
        for block in range(200):
            r, state = net.head(torch.zeros(1, 256, dtype=torch.float64), state)
            r_dc = float(r[0, -1])
            if block > 0 and abs((r_dc - prev) * net.norm_factor) < 1e-9:
                break
            prev = r_dc
        r = np.empty(len(x))
        for i in range(0, len(x), EVAL_CHUNK):
            out, state = net.head(torch.from_numpy(x[i:i + EVAL_CHUNK])[None], state)
            r[i:i + EVAL_CHUNK] = out[0].numpy()
    res = (r - r_dc) * net.norm_factor * net.output_gain
    return esr(res, y - x)


def run_job(spec, work, out_dir, scale):
    trainer = train_lstm if spec["kind"] == "lstm" else train_wavenet
    text, heldout, log, seconds, done = trainer(spec, work, scale)
    path = out_dir / f"{spec['name']}.json"
    path.write_text(text, encoding="utf-8")
    result = dict(name=spec["name"], kind=spec["kind"], stimuli=spec["stimuli"], steps=done, init=spec["init"],
                  seed=spec["seed"], heldout_residual_esr=heldout, seconds=seconds, bytes=len(text.encode()),
                  loss_log=log)
    (work / "results").mkdir(exist_ok=True)
    (work / "results" / f"{spec['name']}.json").write_text(json.dumps(result, indent=1))
    flag = "" if heldout <= ESR_LIMIT else "  ABOVE LIMIT"
    print(f"done {spec['name']}: held-out residual ESR {heldout:.4f} in {seconds:.0f} s{flag}", flush=True)
    return result


def run_chain(args):
    specs, work, out_dir, scale = args
    return [run_job(dict(spec, out=out_dir), work, out_dir, scale) for spec in specs]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=str(ROOT / "build" / "model-training"))
    ap.add_argument("--out", default=str(ROOT / "resources" / "models"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--stop-at", type=float, help="Unix time after which every run stops and exports")
    args = ap.parse_args()
    work, out_dir = pathlib.Path(args.work), pathlib.Path(args.out)
    out_dir.mkdir(parents=True, exist_ok=True)
    t0 = time.time()
    prepare_data(work)
    print(f"data ready in {time.time() - t0:.0f} s", flush=True)
    specs = [dict(s, stop_at=args.stop_at) for s in model_specs() if not args.only or s["name"] in args.only]
    chains = sorted({s["chain"] for s in specs})
    jobs = [([s for s in specs if s["chain"] == c], work, out_dir, args.scale) for c in chains]
    with mp.get_context("spawn").Pool(args.jobs) as pool:
        for _ in pool.imap_unordered(run_chain, jobs):
            pass
    print(f"all done in {time.time() - t0:.0f} s", flush=True)


if __name__ == "__main__":
    main()
