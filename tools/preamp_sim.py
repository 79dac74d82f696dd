#!/usr/bin/python3
"""Reference preamp simulation: the circuit the neural models and residual tables are trained on.

There is no measured hardware behind the models. This module is a documented behavioural model of a
console input channel at 48 kHz, with a mic path and a line path and a left and a right channel whose
components differ by a few percent. Signals are floats in digital full scale; 1.0 is the nominal
maximum level at the modelling stage. Every path is normalised to unity small-signal gain, so the
difference between output and input (the residual the models learn) is the colouration alone.

Circuit model, in signal order:

1. Input transformer with low-frequency core saturation. The source drives the primary through its
   resistance R_s; the magnetising inductance L_m draws a current that grows faster than the flux
   once the core approaches saturation. With the normalised flux psi (flux x R_s / L_m) the winding
   voltage is

       y = x - m(psi),   m(psi) = psi + beta * psi^3,   d psi / dt = 2 pi f_t * y

   A linear core (beta = 0) gives a first-order high-pass at f_t (the low band limit of the path).
   Because the flux is the integral of the voltage, the saturation term grows as the frequency falls:
   bass at high level thickens and loses a little level, while the mids stay clean. The ODE is
   discretised with a linearised backward-Euler step (stable for any level):

       y[n] = (x[n] - m(p)) / (1 + k m'(p)),   psi[n] = p + k y[n],   p = psi[n-1], k = 2 pi f_t / fs

2. Asymmetric gain stage whose bias shifts with the signal envelope. A single-ended stage with
   transconductance curve tanh, biased off centre by b, gives even and odd harmonics:

       f(v, b) = (tanh(g (v + b)) - tanh(g b)) / (g sech^2(g b))

   normalised so that f(0, b) = 0 and the slope at rest is 1 for every b. The bias network (cathode
   bypass and grid coupling) charges with the signal power: b = b_0 - kappa * sqrt(e), where e is the
   mean square of the stage input smoothed by a one-pole filter with time constant tau_b (60 ms). Loud
   passages pull the operating point toward the centre, so the second harmonic falls as the level
   holds high and returns as the signal decays. The stage is DC-coupled to the output; the console's
   own DC blocker follows the modelling stage.

3. Band limits. The low band limit is the transformer's magnetising corner f_t (15 Hz on the mic path,
   12 Hz on the line path, first order). The upper corner of the transformer and stage (winding
   capacitance and leakage inductance, Miller capacitance) lies near 90 kHz, far above the 24 kHz
   Nyquist frequency of the 48 kHz simulation, and is not rendered: below 24 kHz it would be a phase
   lag of a small fraction of a sample.

Mic and line paths differ in the transformer (a step-up mic transformer with a higher corner and more
core saturation; a bridging line transformer that saturates less) and in how hard the gain stage is
driven (g) and biased (b_0, kappa). The right channel's parts deviate from the left by the tolerances
of ordinary components: 2 to 5 percent on each value (see CHANNELS).

Static curves (for the residual tables): a slowly varying input sees no transformer effect (the
transformer passes no DC and its saturation acts on the integral of the signal), and the bias network
sits at rest, so the static transfer curve is f(x, b_0). `static_residual` returns f(x, b_0) - x.
"""
from dataclasses import dataclass

import numpy as np
from scipy.signal import lfilter

FS = 48000


@dataclass(frozen=True)
class PathParams:
    """Component values of one path of one channel."""
    f_t: float     # transformer magnetising corner, Hz
    beta: float    # core saturation coefficient (cubic term of the magnetising current)
    g: float       # gain-stage drive: slope of the tanh transconductance curve
    b0: float      # rest bias of the gain stage, in input units
    kappa: float   # bias shift per unit of signal RMS
    tau_b: float   # time constant of the bias network, seconds


MIC_NOMINAL = PathParams(f_t=15.0, beta=2.5, g=0.90, b0=0.20, kappa=0.25, tau_b=0.060)
LINE_NOMINAL = PathParams(f_t=12.0, beta=1.4, g=0.70, b0=0.15, kappa=0.18, tau_b=0.060)


def _scaled(p: PathParams, f_t, beta, g, b0, kappa, tau_b) -> PathParams:
    return PathParams(p.f_t * f_t, p.beta * beta, p.g * g, p.b0 * b0, p.kappa * kappa, p.tau_b * tau_b)


# Left channels carry the nominal values; right channels carry component tolerances of 2-5 %.
CHANNELS = {
    ("mic", "l"): MIC_NOMINAL,
    ("mic", "r"): _scaled(MIC_NOMINAL, f_t=1.03, beta=0.96, g=1.02, b0=0.95, kappa=1.04, tau_b=1.05),
    ("line", "l"): LINE_NOMINAL,
    ("line", "r"): _scaled(LINE_NOMINAL, f_t=0.98, beta=1.04, g=0.985, b0=1.05, kappa=0.97, tau_b=0.96),
}


def transformer(x: np.ndarray, p: PathParams, fs: float = FS, chunk: int = 48000, warmup: int = 24000) -> np.ndarray:
    """Input transformer with core saturation, starting from a demagnetised core.

    The recursion is run on overlapping chunks side by side (numpy across chunks, a Python loop over
    time): each chunk starts `warmup` samples early from a demagnetised core. The flux forgets its
    start within a few milliseconds (time constant 1 / (2 pi f_t)), so after the warm-up the chunks
    agree with one sequential run to rounding.
    """
    x = np.asarray(x, dtype=np.float64)
    n = len(x)
    k = 2.0 * np.pi * p.f_t / fs
    beta = p.beta
    n_chunks = max(1, -(-n // chunk))
    span = warmup + chunk
    padded = np.zeros(warmup + n_chunks * chunk)
    padded[warmup:warmup + n] = x
    rows = np.lib.stride_tricks.sliding_window_view(padded, span)[::chunk][:n_chunks].T.copy()
    out = np.empty_like(rows)
    psi = np.zeros(n_chunks)
    for i in range(span):
        m = psi * (1.0 + beta * psi * psi)
        dm = 1.0 + 3.0 * beta * psi * psi
        y = (rows[i] - m) / (1.0 + k * dm)
        psi = psi + k * y
        out[i] = y
    result = out[warmup:].T.reshape(-1)
    return result[:n]


def bias_envelope(v: np.ndarray, p: PathParams, fs: float = FS) -> np.ndarray:
    """Mean square of the stage input seen by the bias network (one-pole, time constant tau_b)."""
    a = np.exp(-1.0 / (p.tau_b * fs))
    return lfilter([1.0 - a], [1.0, -a], v * v)


def gain_stage(v: np.ndarray, b: np.ndarray, g: float) -> np.ndarray:
    """Asymmetric stage curve f(v, b), unity slope at rest for every bias."""
    tb = np.tanh(g * b)
    return (np.tanh(g * (v + b)) - tb) / (g * (1.0 - tb * tb))


def simulate(x: np.ndarray, path: str, channel: str, fs: float = FS) -> np.ndarray:
    """Output of one path ("mic" or "line") of one channel ("l" or "r") for the input x, from rest."""
    p = CHANNELS[(path, channel)]
    v = transformer(x, p, fs)
    b = p.b0 - p.kappa * np.sqrt(bias_envelope(v, p, fs))
    return gain_stage(v, b, p.g)


def static_curve(x: np.ndarray, path: str, channel: str) -> np.ndarray:
    """Static (DC / slowly varying) transfer curve: the gain stage at rest bias."""
    p = CHANNELS[(path, channel)]
    return gain_stage(np.asarray(x, dtype=np.float64), np.full(np.shape(x), p.b0), p.g)


def static_residual(x: np.ndarray, path: str, channel: str) -> np.ndarray:
    """Static curve minus identity: the residual a memoryless waveshaper adds."""
    return static_curve(x, path, channel) - np.asarray(x, dtype=np.float64)
