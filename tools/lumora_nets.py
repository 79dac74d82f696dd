#!/usr/bin/python3
"""The neural preamp models, written to match the plug-in's engines operation for operation.

Two views of each architecture live here:

* PyTorch modules (`WaveNetFiLM`, `LstmResidual`) used for training. Their parameter names are the
  tensor names of the model files, so a state dict is exported as it stands.
* Reference engines (`WaveNetEngineRef`, `LstmEngineRef`), plain numpy in double precision, that read a
  model file and process audio exactly as the C++ engines do: batches, the batch-held FiLM envelope,
  priming of the silent state, subtraction of the silent output, dilation scale and forget-gate
  adaptation. They produce the golden vectors the C++ tests compare against.

WaveNet (FiLM layout), per batch of n frames and stream, x the raw input and s = 1 / norm_factor:
  h[t] = w_in * (x[t] * s) + b_in                                     (C channels)
  cond = sqrt(envelope) * s, one value per batch (see `film_conditioning`)
  per layer l with dilation d:
      z[t]    = b_l + W_l[:, :, 0] h[t - d] + W_l[:, :, 1] h[t]
      gamma   = film.weight[l C + c] * cond + film.bias[l C + c]
      beta    = film.weight[(L + l) C + c] * cond + film.bias[(L + l) C + c]
      a[t]    = tanhA(gamma * z[t] + beta)
      h[t]   += a[t];  skip[t] += a[t]
  r[t]   = w_out . (skip[t] if use_skip else h[t]) + b_out
  out[t] = (r[t] * norm_factor + x[t]) * output_gain - silent_output

The silent output is the network's output for an input that has been silent forever with the
conditioning at 0; subtracting it makes silence map to exactly zero.

LSTM, per sample: u = x * s; gates i, f, g, o of torch's LSTM; r = linear(h);
  out = (r * norm_factor + x) * output_gain - dc, dc being the primed output for silence.
"""
import json
import math

import numpy as np
import torch
import torch.nn.functional as F
from scipy.signal import lfilter
from torch import nn

NORM_FACTOR = 0.7943
TRAINING_RATE = 48000
SMALL_GEOMETRY = dict(channels=8, dilations=[2 ** i for i in range(1, 11)], use_skip=False)
BIG_GEOMETRY = dict(channels=16, dilations=[2 ** i for i in range(1, 13)], use_skip=True)
LSTM_HIDDEN = 48


def film_coefficient(rate):
    """Smoothing coefficient of the FiLM envelope (time constant 85.33 ms)."""
    return math.exp(-11.71875 / max(rate, 1.0))


class _TanhA(torch.autograd.Function):
    @staticmethod
    def forward(ctx, v):
        vc = torch.clamp(v, -4.0, 4.0)
        v2 = vc * vc
        den = 27.0 + 9.0 * v2
        r = vc * (27.0 + v2) / den
        inside = v.abs() <= 4.0
        ctx.save_for_backward(vc, den, inside)
        return torch.where(inside, r, torch.sign(v))

    @staticmethod
    def backward(ctx, grad):
        vc, den, inside = ctx.saved_tensors
        t = 9.0 - vc * vc
        return grad * torch.where(inside, 9.0 * t * t / (den * den), torch.zeros_like(den))


def tanh_a(v):
    """Rational tanh of the engines: exact +-1 beyond |v| > 4, v (27 + v^2) / (27 + 9 v^2) inside."""
    return _TanhA.apply(v)


def tanh_a_np(v):
    r = v * (27.0 + v * v) / (27.0 + 9.0 * v * v)
    return np.where(v > 4.0, 1.0, np.where(v < -4.0, -1.0, r))


def batch_lengths(calls, block_size):
    """The engine's batches for a sequence of processing calls: each call split by the block size."""
    out = []
    for n in calls:
        while n > 0:
            out.append(min(n, block_size))
            n -= out[-1]
    return out


def film_conditioning(x, batches, a, in_scale):
    """Per-sample conditioning value of one stream, starting from the unprimed envelope.

    The first batch conditions on its own mean square (and the envelope becomes that mean); every later
    batch uses the envelope as it stood at the start of the batch, then the envelope runs over the
    batch sample by sample: e = a e + (1 - a) x^2.
    """
    x = np.asarray(x, dtype=np.float64)
    cond = np.empty_like(x)
    n0 = batches[0]
    state = float(np.mean(x[:n0] ** 2))
    cond[:n0] = math.sqrt(state) * in_scale
    if len(x) > n0:
        run, _ = lfilter([1.0 - a], [1.0, -a], x[n0:] ** 2, zi=[a * state])
        env_at_start = np.concatenate([[state], run])
        pos = n0
        for n in batches[1:]:
            cond[pos:pos + n] = math.sqrt(env_at_start[pos - n0]) * in_scale
            pos += n
    return cond


class _DilatedConv(nn.Module):
    def __init__(self, channels, dilation):
        super().__init__()
        self.dilation = dilation
        self.conv = nn.Conv1d(channels, channels, 2, dilation=dilation)


class WaveNetFiLM(nn.Module):
    """WaveNet with FiLM conditioning; parameter names are the model file's tensor names."""

    def __init__(self, channels, dilations, use_skip, norm_factor=NORM_FACTOR, output_gain=1.0):
        super().__init__()
        self.channels = channels
        self.dilations = list(dilations)
        self.use_skip = use_skip
        self.norm_factor = norm_factor
        self.output_gain = output_gain
        n_layers = len(self.dilations)
        self.input_proj = nn.Conv1d(1, channels, 1)
        self.convs = nn.ModuleList(_DilatedConv(channels, d) for d in self.dilations)
        self.film = nn.Linear(1, 2 * n_layers * channels)
        self.out_proj = nn.Conv1d(channels, 1, 1)
        with torch.no_grad():
            for layer in self.convs:
                layer.conv.weight.mul_(0.5)
            self.film.weight.normal_(0.0, 0.05)
            self.film.bias.zero_()
            self.film.bias[:n_layers * channels] = 1.0
            self.out_proj.weight.mul_(0.1)
            self.out_proj.bias.zero_()

    @property
    def in_scale(self):
        return 1.0 / self.norm_factor if self.norm_factor > 1e-12 else 1.0

    def receptive_field(self, scale=1):
        return sum(self.dilations) * scale + 1

    def head(self, x, cond, scale=1):
        """Head output r for every frame whose receptive field lies inside x: [B, T - rf + 1]."""
        C, L = self.channels, len(self.dilations)
        h = self.input_proj((x * self.in_scale).unsqueeze(1))
        fw = self.film.weight[:, 0].unsqueeze(-1)
        fb = self.film.bias.unsqueeze(-1)
        c = cond.unsqueeze(1)
        skip = None
        for l, layer in enumerate(self.convs):
            d = layer.dilation * scale
            z = F.conv1d(h, layer.conv.weight, layer.conv.bias, dilation=d)
            n = z.shape[-1]
            cn = c[..., -n:]
            gamma = fw[l * C:(l + 1) * C] * cn + fb[l * C:(l + 1) * C]
            beta = fw[(L + l) * C:(L + l + 1) * C] * cn + fb[(L + l) * C:(L + l + 1) * C]
            a = tanh_a(gamma * z + beta)
            h = h[..., d:] + a
            if self.use_skip:
                skip = a if skip is None else skip[..., d:] + a
        p = skip if self.use_skip else h
        return self.out_proj(p).squeeze(1)

    def silent_head(self):
        """Head output for an input silent forever with the conditioning at 0."""
        C, L = self.channels, len(self.dilations)
        h = self.input_proj.bias
        skip = torch.zeros_like(h)
        for l, layer in enumerate(self.convs):
            w = layer.conv.weight
            z = layer.conv.bias + (w[:, :, 0] + w[:, :, 1]) @ h
            a = tanh_a(self.film.bias[l * C:(l + 1) * C] * z + self.film.bias[(L + l) * C:(L + l + 1) * C])
            h = h + a
            skip = skip + a
        p = skip if self.use_skip else h
        return self.out_proj.weight[0, :, 0] @ p + self.out_proj.bias[0]

    def residual(self, x, cond, scale=1):
        """Predicted residual (engine output minus input, at output gain 1) for the frames of `head`."""
        return (self.head(x, cond, scale) - self.silent_head()) * self.norm_factor

    def metadata(self, with_sample_rate=True):
        meta = {
            "model_type": "WaveNetFiLM",
            "channels": self.channels,
            "dilations": self.dilations,
            "num_layers": len(self.dilations),
            "kernel_size": 2,
            "receptive_field": self.receptive_field(),
            "use_skip": self.use_skip,
            "condition_dim": 1,
            "norm_factor": self.norm_factor,
            "output_gain": self.output_gain,
            "output_residual": True,
            "activation": "tanhA(v) = v (27 + v^2) / (27 + 9 v^2), +-1 beyond |v| > 4",
            "film": "gamma, beta = film(rms of input / norm_factor), one value per batch, 85.33 ms envelope",
            "output_head": "1x1 conv over the " + ("sum of layer activations" if self.use_skip else "last layer state"),
        }
        if with_sample_rate:
            meta["sample_rate"] = TRAINING_RATE
        return meta


class LstmResidual(nn.Module):
    """One-layer LSTM with residual output; parameter names are the model file's tensor names."""

    def __init__(self, hidden=LSTM_HIDDEN, norm_factor=NORM_FACTOR, output_gain=1.0):
        super().__init__()
        self.hidden = hidden
        self.norm_factor = norm_factor
        self.output_gain = output_gain
        self.lstm = nn.LSTM(1, hidden, batch_first=True)
        self.linear = nn.Linear(hidden, 1)
        with torch.no_grad():
            self.linear.weight.mul_(0.1)
            self.linear.bias.zero_()
            # forget-gate biases spread the cells' time constants over 1..2048 samples, so the slow
            # parts of the circuit (transformer corner, bias network) have cells to start from
            forget = torch.log(torch.empty(hidden).uniform_(1.0, 2047.0))
            self.lstm.bias_ih_l0[hidden:2 * hidden] = forget
            self.lstm.bias_ih_l0[:hidden] = -forget
            self.lstm.bias_hh_l0[:2 * hidden] = 0.0

    @property
    def in_scale(self):
        return 1.0 / self.norm_factor if self.norm_factor > 1e-12 else 1.0

    def head(self, x, state=None):
        """Linear output r for every sample of x [B, T] and the final (h, c)."""
        y, state = self.lstm((x * self.in_scale).unsqueeze(-1), state)
        return self.linear(y).squeeze(-1), state

    def metadata(self):
        return {
            "model_type": "LSTM",
            "input_size": 1,
            "num_layers": 1,
            "hidden_size": self.hidden,
            "norm_factor": self.norm_factor,
            "output_gain": self.output_gain,
            "sample_rate": TRAINING_RATE,
            "output_residual": True,
            "activation": "sigmoid gates, tanh cell",
            "gate_order": "i_f_g_o",
        }


def _format_float(v):
    return np.format_float_positional(np.float32(v), unique=True, trim="-")


def _dump_tensor(t):
    if isinstance(t, list):
        return "[" + ",".join(_dump_tensor(e) for e in t) + "]"
    return _format_float(t)


def model_file_text(module, metadata):
    """The model file: metadata and every tensor nested as in PyTorch, floats in shortest float32 form."""
    parts = []
    for name, tensor in module.state_dict().items():
        parts.append(json.dumps(name) + ":" + _dump_tensor(tensor.detach().cpu().float().tolist()))
    return '{"__metadata__":' + json.dumps(metadata) + ',"weights":{' + ",".join(parts) + "}}\n"


def flatten(value):
    """Every leaf of a nested list in order, as float64."""
    return np.array(list(_leaves(value)), dtype=np.float64)


def _leaves(value):
    if isinstance(value, list):
        for e in value:
            yield from _leaves(e)
    else:
        yield float(value)


def load_wavenet(doc):
    """A `WaveNetFiLM` holding a model file's weights (parsed JSON)."""
    meta, w = doc["__metadata__"], doc["weights"]
    net = WaveNetFiLM(meta["channels"], meta["dilations"], meta.get("use_skip", False),
                      meta.get("norm_factor", 1.0), meta.get("output_gain", 1.0))
    state = {k: torch.tensor(flatten(v), dtype=torch.float32).reshape(net.state_dict()[k].shape)
             for k, v in w.items()}
    net.load_state_dict(state)
    return net


def load_lstm(doc):
    meta, w = doc["__metadata__"], doc["weights"]
    net = LstmResidual(meta["hidden_size"], meta.get("norm_factor", 1.0), meta.get("output_gain", 1.0))
    state = {k: torch.tensor(flatten(v), dtype=torch.float32).reshape(net.state_dict()[k].shape)
             for k, v in w.items()}
    net.load_state_dict(state)
    return net


class WaveNetEngineRef:
    """The WaveNet engine in double precision, batch by batch, as the plug-in runs it."""

    def __init__(self, doc):
        meta, w = doc["__metadata__"], doc["weights"]
        assert meta.get("model_type") == "WaveNetFiLM"
        self.C = int(meta["channels"])
        self.base_dilations = [int(d) for d in meta["dilations"]]
        self.L = len(self.base_dilations)
        self.use_skip = bool(meta.get("use_skip", False))
        self.norm_factor = float(meta.get("norm_factor", 1.0))
        self.in_scale = 1.0 / self.norm_factor if self.norm_factor > 1e-12 else 1.0
        self.output_gain = float(meta.get("output_gain", 1.0))
        C, L = self.C, self.L
        self.w_in = flatten(w["input_proj.weight"])
        self.b_in = flatten(w["input_proj.bias"])
        self.conv_w = [flatten(w[f"convs.{i}.conv.weight"]).reshape(C, C, 2) for i in range(L)]
        self.conv_b = [flatten(w[f"convs.{i}.conv.bias"]) for i in range(L)]
        self.film_w = flatten(w["film.weight"])
        self.film_b = flatten(w["film.bias"])
        self.w_out = flatten(w["out_proj.weight"])
        self.b_out = flatten(w["out_proj.bias"])[0]
        self.scale = 1
        self.block = 0
        self.a = film_coefficient(TRAINING_RATE)
        self.silent = 0.0
        self.env = [-1.0, -1.0]
        self.hist = None

    def dilations(self):
        return [d * self.scale for d in self.base_dilations]

    def prepare(self, sample_rate, max_block):
        self.block = max(64, max_block)
        self.set_film_smoothing_rate(sample_rate)
        self.reset()

    def set_film_smoothing_rate(self, rate):
        self.a = film_coefficient(rate)

    def set_dilation_scale(self, factor):
        s = 1 if factor < 2 else min(factor, 8)
        if s != self.scale:
            self.scale = s
            self.reset()

    def reset(self):
        self.silent = 0.0
        self.env = [0.0, 0.0]
        self.hist = [[None] * self.L for _ in range(2)]
        if self.block > 0:
            out = self._batch([np.zeros(1), np.zeros(1)], priming=True)
            self.silent = out[0][0]
        self.env = [-1.0, -1.0]

    def _cond(self, stream, x):
        if self.env[stream] < 0.0:
            self.env[stream] = float(np.mean(x * x))
            return math.sqrt(self.env[stream]) * self.in_scale
        value = math.sqrt(self.env[stream]) * self.in_scale
        e = self.env[stream]
        for v in x:
            e = self.a * e + (1.0 - self.a) * v * v
        self.env[stream] = e
        return value

    def _batch(self, xs, priming=False):
        C, L = self.C, self.L
        hs = [np.outer(x * self.in_scale, self.w_in) + self.b_in for x in xs]
        conds = [self._cond(i, x) for i, x in enumerate(xs)]
        skips = [np.zeros_like(h) for h in hs]
        for l, d in enumerate(self.dilations()):
            w0, w1 = self.conv_w[l][:, :, 0], self.conv_w[l][:, :, 1]
            for i, h in enumerate(hs):
                past = np.repeat(h[:1], d, axis=0) if priming else self.hist[i][l]
                buf = np.concatenate([past, h])
                n = len(h)
                z = self.conv_b[l] + buf[:n] @ w0.T + buf[d:d + n] @ w1.T
                gamma = self.film_w[l * C:(l + 1) * C] * conds[i] + self.film_b[l * C:(l + 1) * C]
                beta = self.film_w[(L + l) * C:(L + l + 1) * C] * conds[i] + self.film_b[(L + l) * C:(L + l + 1) * C]
                a = tanh_a_np(gamma * z + beta)
                self.hist[i][l] = buf[-d:].copy()
                hs[i] = h + a
                skips[i] += a
        outs = []
        for i, x in enumerate(xs):
            p = skips[i] if self.use_skip else hs[i]
            r = p @ self.w_out + self.b_out
            outs.append((r * self.norm_factor + x) * self.output_gain - self.silent)
        return outs

    def process(self, streams, calls):
        """processChannel (one stream) or processStereo (two) over consecutive calls of the given lengths."""
        outs = [[] for _ in streams]
        pos = 0
        for n in calls:
            for m in batch_lengths([n], self.block):
                res = self._batch([np.asarray(s[pos:pos + m], dtype=np.float64) for s in streams])
                for o, r in zip(outs, res):
                    o.append(r)
                pos += m
        return [np.concatenate(o) for o in outs]


class LstmEngineRef:
    """The LSTM engine in double precision, sample by sample, as the plug-in runs it."""

    def __init__(self, doc):
        meta, w = doc["__metadata__"], doc["weights"]
        assert meta.get("model_type") == "LSTM"
        self.H = H = int(meta["hidden_size"])
        self.norm_factor = float(meta.get("norm_factor", 1.0))
        self.in_scale = 1.0 / self.norm_factor if self.norm_factor > 1e-12 else 1.0
        self.output_gain = float(meta.get("output_gain", 1.0))
        self.rate = int(meta.get("sample_rate", 48000))
        self.w_ih = flatten(w["lstm.weight_ih_l0"])
        self.w_hh = flatten(w["lstm.weight_hh_l0"]).reshape(4 * H, H)
        self.bias = flatten(w["lstm.bias_ih_l0"]) + flatten(w["lstm.bias_hh_l0"])
        self.w_lin = flatten(w["linear.weight"])
        self.b_lin = flatten(w["linear.bias"])[0]
        self.k = 1.0
        self.mode = 0
        self.general = False
        self.dc = 0.0
        self.prime()

    def prime(self):
        H = self.H
        self.h = [np.zeros(H), np.zeros(H)]
        self.c = [np.zeros(H), np.zeros(H)]
        self.dc = 0.0
        prev = None
        y = 0.0
        for block in range(200):
            y = self.step(0, np.zeros(256))[-1]
            if block > 0 and abs(y - prev) < 1e-9:
                break
            prev = y
        self.dc = y
        self.primed_h, self.primed_c = self.h[0].copy(), self.c[0].copy()
        self.reset()

    def reset(self):
        self.h = [self.primed_h.copy(), self.primed_h.copy()]
        self.c = [self.primed_c.copy(), self.primed_c.copy()]

    def set_dilation_scale(self, factor):
        s = 1 if factor < 2 else factor
        k = s * 48000.0 / self.rate
        if abs(k - self.k) < 1e-9:
            return
        self.k = k
        self.mode = {8.0: 3, 4.0: 2, 2.0: 1}.get(k, 0)
        self.general = self.mode == 0 and abs(k - 1.0) > 1e-9
        self.reset()

    def step(self, stream, x):
        H = self.H
        h, c = self.h[stream], self.c[stream]
        out = np.empty(len(x))
        for t, v in enumerate(x):
            g = self.w_ih * (v * self.in_scale) + self.bias + self.w_hh @ h
            i = 1.0 / (1.0 + np.exp(-g[:H]))
            f = 1.0 / (1.0 + np.exp(-g[H:2 * H]))
            cand = np.tanh(g[2 * H:3 * H])
            o = 1.0 / (1.0 + np.exp(-g[3 * H:]))
            if self.mode or self.general:
                if self.mode:
                    fp = f.copy()
                    for _ in range(self.mode):
                        fp = np.sqrt(fp)
                else:
                    fp = f ** (1.0 / self.k)
                one_minus = 1.0 - f
                safe = np.where(one_minus > 1e-6, one_minus, 1.0)
                q = np.where(one_minus > 1e-6, (1.0 - fp) / safe, 1.0 / self.k)
            else:
                fp, q = f, 1.0
            c = cand * i * q + fp * c
            h = np.tanh(c) * o
            r = self.b_lin + self.w_lin @ h
            out[t] = (r * self.norm_factor + v) * self.output_gain - self.dc
        self.h[stream], self.c[stream] = h, c
        return out

    def process(self, streams, calls):
        """processChannel / processStereo over consecutive calls (the LSTM has no batches)."""
        outs = [[] for _ in streams]
        pos = 0
        for n in calls:
            for i, s in enumerate(streams):
                outs[i].append(self.step(i, np.asarray(s[pos:pos + n], dtype=np.float64)))
            pos += n
        return [np.concatenate(o) for o in outs]
