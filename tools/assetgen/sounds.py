"""Every sound of the game, synthesised with numpy and encoded with lame.

Effects are short and fade in and out so they never click. Each music track is a whole number of bars
rendered on a circle: what rings past the loop's end (reverb tails, releases) is folded back onto its
head, so the track loops without a seam.
"""
import io
import os
import subprocess
import wave

import numpy as np

from common import BUILD, save_bytes

RATE = 44100


# ---------------------------------------------------------------- basics

def t_axis(n):
    return np.arange(n) / RATE


def fade(x, fin=0.004, fout=0.02):
    x = x.copy()
    a, b = int(fin * RATE), int(fout * RATE)
    if a:
        x[:a] *= np.linspace(0, 1, a)[:, None] if x.ndim == 2 else np.linspace(0, 1, a)
    if b:
        x[-b:] *= np.linspace(1, 0, b)[:, None] if x.ndim == 2 else np.linspace(1, 0, b)
    return x


def adsr(n, a=0.005, d=0.05, s=0.6, r=0.1):
    env = np.full(n, s, np.float64)
    na, nd, nr = int(a * RATE), int(d * RATE), int(r * RATE)
    na = min(na, n)
    env[:na] = np.linspace(0, 1, na, endpoint=False)
    nd = min(nd, n - na)
    env[na:na + nd] = np.linspace(1, s, nd, endpoint=False)
    nr = min(nr, n)
    env[n - nr:] *= np.linspace(1, 0, nr)
    return env


def saw(freq, t, harmonics=12, bright=1.0, phase=0.0):
    """A band-limited saw from its first harmonics, rolled off for a softer tone."""
    out = np.zeros_like(t)
    for k in range(1, harmonics + 1):
        if freq * k > RATE / 2.2:
            break
        out += np.sin(2 * np.pi * freq * k * t + phase * k) / k * (bright ** (k - 1))
    return out * 0.6


def square(freq, t, harmonics=9, bright=1.0):
    out = np.zeros_like(t)
    for k in range(1, 2 * harmonics, 2):
        if freq * k > RATE / 2.2:
            break
        out += np.sin(2 * np.pi * freq * k * t) / k * (bright ** (k - 1))
    return out * 0.8


def highpass_noise(rng, n, amount=1):
    x = rng.standard_normal(n)
    for _ in range(amount):
        x = np.diff(x, prepend=0.0)
    return x / (np.max(np.abs(x)) + 1e-9)


def lowpass_fft(x, cutoff):
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / RATE)
    spec *= 1 / (1 + (f / cutoff) ** 4)
    return np.fft.irfft(spec, len(x))


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def to_pcm16(x, peak):
    x = x / (np.max(np.abs(x)) + 1e-12) * peak
    return np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")


def wav_bytes(x, peak=0.85):
    """16-bit PCM WAV of a mono (n) or stereo (n, 2) signal, normalised to `peak`."""
    pcm = to_pcm16(x, peak)
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1 if x.ndim == 1 else 2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    return buf.getvalue()


def mp3(x, rel, peak, stereo):
    tmp = os.path.join(BUILD, "tmp")
    os.makedirs(tmp, exist_ok=True)
    src = os.path.join(tmp, os.path.basename(rel) + ".wav")
    dst = os.path.join(tmp, os.path.basename(rel))
    with open(src, "wb") as f:
        f.write(wav_bytes(x, peak))
    mode = ["-m", "j", "-b", "128"] if stereo else ["-m", "m", "-b", "96"]
    subprocess.run(["lame", "--quiet", "--noreplaygain", "-q", "2", "--resample", "44.1", *mode, src, dst],
                   check=True)
    with open(dst, "rb") as f:
        data = f.read()
    save_bytes(data, rel, "sound", f"{len(x) / RATE:.3f} s")


# ---------------------------------------------------------------- effects

def fx_button(rng):
    n = int(0.09 * RATE)
    t = t_axis(n)
    f = 1400 + 500 * (t / t[-1])
    ph = 2 * np.pi * np.cumsum(f) / RATE
    x = (np.sin(ph) + 0.3 * np.sin(2 * ph)) * np.exp(-t * 45)
    return fade(x, 0.006, 0.015)


def fx_jump(rng):
    n = int(0.32 * RATE)
    t = t_axis(n)
    f = 260 * (1 + 2.4 * (1 - np.exp(-t * 14)))
    ph = 2 * np.pi * np.cumsum(f) / RATE
    x = np.zeros(n)
    for k, a in ((1, 1), (2, 0.35), (3, 0.18), (4, 0.08)):
        x += a * np.sin(k * ph)
    x *= adsr(n, 0.004, 0.08, 0.55, 0.18)
    return fade(x, 0.006, 0.03)


def fx_hit(rng):
    n = int(0.45 * RATE)
    t = t_axis(n)
    thump = np.sin(2 * np.pi * np.cumsum(150 * np.exp(-t * 18) + 55) / RATE) * np.exp(-t * 16)
    ping = (np.sin(2 * np.pi * 1318.5 * t) + 0.5 * np.sin(2 * np.pi * 1975.5 * t)
            + 0.25 * np.sin(2 * np.pi * 2637 * t)) * np.exp(-t * 9)
    click = highpass_noise(rng, n) * np.exp(-t * 120) * 0.3
    return fade(thump * 1.0 + ping * 0.45 + click, 0.006, 0.05)


def fx_fall(rng):
    n = int(1.0 * RATE)
    t = t_axis(n)
    f = 1100 * np.exp(-t * 1.9) + 120 + 18 * np.sin(2 * np.pi * 7 * t)
    ph = 2 * np.pi * np.cumsum(f) / RATE
    x = (np.sin(ph) + 0.25 * np.sin(3 * ph)) * adsr(n, 0.01, 0.45, 0.45, 0.35)
    return fade(x, 0.006, 0.05)


def bell(freq, t, decay=3.0):
    mod = np.sin(2 * np.pi * freq * 3.5 * t) * 2.2 * np.exp(-t * decay * 1.5)
    return np.sin(2 * np.pi * freq * t + mod) * np.exp(-t * decay)


def fx_clock(rng):
    n = int(0.8 * RATE)
    t = t_axis(n)
    x = bell(1568, t, 5)
    off = int(0.11 * RATE)
    x[off:] += bell(2093, t[:n - off], 4.5) * 0.9
    tick = highpass_noise(rng, n, 2) * np.exp(-t * 300) * 0.4
    return fade(lowpass_fft(x + tick, 9000), 0.006, 0.08)


def fx_explosion(rng):
    n = int(1.8 * RATE)
    t = t_axis(n)
    noise = rng.standard_normal(n)
    rumble = lowpass_fft(noise, 500) * np.exp(-t * 2.6)
    crack = lowpass_fft(noise, 4000) * np.exp(-t * 9)
    boom = np.sin(2 * np.pi * np.cumsum(90 * np.exp(-t * 4) + 32) / RATE) * np.exp(-t * 3.5)
    x = rumble * 2.2 + crack * 0.8 + boom * 1.2
    x *= adsr(n, 0.003, 0.1, 0.9, 0.6)
    return fade(x, 0.006, 0.1)


def fx_timeout(rng):
    n = int(1.3 * RATE)
    t = t_axis(n)
    x = np.zeros(n)
    for start, length, f in ((0.0, 0.16, 880), (0.26, 0.16, 880), (0.52, 0.7, 660)):
        a, b = int(start * RATE), int((start + length) * RATE)
        tt = t[:b - a]
        tone = square(f, tt, 6, 0.7) * adsr(b - a, 0.005, 0.04, 0.8, 0.05)
        x[a:b] += tone
    return fade(x, 0.006, 0.05)


# ---------------------------------------------------------------- music

class Track:
    """A stereo loop of `bars` bars at `bpm`, rendered on a circle."""

    def __init__(self, bpm, bars, seed):
        self.beat = 60.0 / bpm
        self.bar_len = int(round(RATE * self.beat * 4))
        self.n = self.bar_len * bars
        self.bars = bars
        self.buf = np.zeros((self.n, 2))
        self.rng = np.random.default_rng(seed)

    def at(self, bar, beat):
        return int(round(bar * self.bar_len + beat * self.beat * RATE))

    def add(self, start, x, pan=0.0, gain=1.0):
        """Adds a mono sound at sample `start`, wrapping around the loop's end."""
        left, right = np.cos((pan + 1) * np.pi / 4) * gain, np.sin((pan + 1) * np.pi / 4) * gain
        pos, i = start % self.n, 0
        while i < len(x):
            k = min(len(x) - i, self.n - pos)
            self.buf[pos:pos + k, 0] += x[i:i + k] * left
            self.buf[pos:pos + k, 1] += x[i:i + k] * right
            i += k
            pos = 0

    # instruments
    def pad(self, bar, beats, notes, gain=0.16, bright=0.72):
        n = int(beats * self.beat * RATE) + int(0.8 * RATE)
        t = t_axis(n)
        env = adsr(n, 0.35, 0.4, 0.8, 0.8)
        for i, m in enumerate(notes):
            f = midi(m)
            for det, pan in ((-0.12, -0.5), (0.12, 0.5)):
                x = saw(f * 2 ** (det / 12), t, 10, bright, phase=i + det) * env
                self.add(self.at(bar, 0), x, pan, gain / len(notes) * 2)

    def pluck(self, bar, beat, m, length=0.5, gain=0.22, pan=0.0, bright=0.6):
        n = int(length * RATE)
        t = t_axis(n)
        x = saw(midi(m), t, 14, bright) * np.exp(-t * 7) * adsr(n, 0.002, 0.02, 1.0, 0.05)
        self.add(self.at(bar, beat), x, pan, gain)
        # a soft echo three eighths later, on the other side
        self.add(self.at(bar, beat + 1.5), x * 0.35, -pan, gain)

    def bellnote(self, bar, beat, m, gain=0.18, pan=0.0):
        n = int(1.6 * RATE)
        t = t_axis(n)
        x = bell(midi(m), t, 2.5) * adsr(n, 0.002, 0.01, 1.0, 0.2)
        self.add(self.at(bar, beat), x, pan, gain)

    def bass(self, bar, beat, m, length, gain=0.4, bright=0.5):
        n = int(length * self.beat * RATE)
        t = t_axis(n)
        x = (np.sin(2 * np.pi * midi(m) * t) + 0.4 * square(midi(m), t, 5, bright)) * adsr(n, 0.004, 0.05, 0.8, 0.04)
        self.add(self.at(bar, beat), x, 0.0, gain)

    def kick(self, bar, beat, gain=0.7):
        n = int(0.35 * RATE)
        t = t_axis(n)
        x = np.sin(2 * np.pi * np.cumsum(110 * np.exp(-t * 30) + 45) / RATE) * np.exp(-t * 9)
        self.add(self.at(bar, beat), fade(x, 0.001, 0.02), 0.0, gain)

    def snare(self, bar, beat, gain=0.3):
        n = int(0.25 * RATE)
        t = t_axis(n)
        x = highpass_noise(self.rng, n) * np.exp(-t * 18) + 0.5 * np.sin(2 * np.pi * 190 * t) * np.exp(-t * 25)
        self.add(self.at(bar, beat), fade(x, 0.001, 0.02), 0.1, gain)

    def hat(self, bar, beat, gain=0.08, length=0.05, pan=0.3):
        n = int(length * RATE * 2)
        t = t_axis(n)
        x = highpass_noise(self.rng, n, 2) * np.exp(-t / length * 4)
        self.add(self.at(bar, beat), fade(x, 0.0005, 0.005), pan, gain)

    def tick(self, bar, beat, gain=0.12, high=True):
        n = int(0.04 * RATE)
        t = t_axis(n)
        x = np.sin(2 * np.pi * (3200 if high else 2400) * t) * np.exp(-t * 160)
        self.add(self.at(bar, beat), fade(x, 0.0005, 0.004), -0.4 if high else 0.4, gain)

    def reverb(self, mix=0.18):
        """A circular echo cloud: a few decaying taps, computed by FFT over the whole loop."""
        ir = np.zeros(self.n)
        for i, (d, g) in enumerate(((0.031, 0.7), (0.047, 0.6), (0.071, 0.5), (0.113, 0.42), (0.173, 0.32),
                                    (0.251, 0.24), (0.367, 0.16), (0.523, 0.1))):
            ir[int(d * RATE)] = g
        spec_ir = np.fft.rfft(ir)
        for c in range(2):
            wet = np.fft.irfft(np.fft.rfft(self.buf[:, c]) * spec_ir, self.n)
            wet = lowpass_fft(wet, 5000)
            self.buf[:, c] += wet * mix
        return self.buf


def chord(root, kind):
    shapes = {"maj7": (0, 4, 7, 11), "m7": (0, 3, 7, 10), "maj": (0, 4, 7, 12), "min": (0, 3, 7, 12),
              "sus": (0, 5, 7, 12), "7": (0, 4, 7, 10)}
    return [root + i for i in shapes[kind]]


def music_calm():
    """Mode 1, the calm climb: 90 bpm, D major, wide pads and a rising arpeggio."""
    tr = Track(90, 12, 11)
    prog = [(62, "maj7"), (59, "m7"), (55, "maj7"), (57, "sus")] * 3
    for bar, (root, kind) in enumerate(prog):
        notes = chord(root, kind)
        tr.pad(bar, 4, [m - 12 for m in notes], 0.2)
        arp = notes + [notes[1] + 12, notes[2] + 12, notes[3] + 12, notes[0] + 24]
        for i in range(8):
            tr.pluck(bar, i * 0.5, arp[(i * 3 + bar) % len(arp)], 0.6, 0.13, pan=0.4 if i % 2 else -0.4)
        tr.bass(bar, 0, root - 24, 3.5, 0.3)
        tr.kick(bar, 0, 0.45)
        tr.kick(bar, 2.5, 0.3)
        for b in range(4):
            tr.hat(bar, b + 0.5, 0.05)
        if bar % 4 == 3:
            tr.bellnote(bar, 2, notes[2] + 24, 0.12, 0.3)
    return tr.reverb(0.22)


def music_speed():
    """Mode 2, speed: 150 bpm, E minor, four on the floor, running sixteenth bass and arpeggio.
    Sections, so the 32 s loop does not drone: bars 0-3 drums, bass and pads; 4-7 the arpeggio comes
    in; 8-11 a lift (half-time kick, sixteenth hats); 12-19 everything with a bell lead on top."""
    tr = Track(150, 20, 22)
    prog = [(64, "min"), (60, "maj"), (67, "maj"), (62, "maj")] * 5
    lead = [0, 2, 1, 2, 0, 1, 2, 3]  # chord-tone steps of the lead, two notes a beat pair
    for bar, (root, kind) in enumerate(prog):
        notes = chord(root, kind)
        lift = 8 <= bar < 12
        tr.pad(bar, 4, notes, 0.11, 0.8)
        for b in range(4):
            if not lift or b % 2 == 0:
                tr.kick(bar, b, 0.7)
            tr.hat(bar, b + 0.5, 0.11, 0.04)
            if lift:
                for q in (0.25, 0.75):
                    tr.hat(bar, b + q, 0.06, 0.03, pan=-0.3)
        tr.snare(bar, 1, 0.32)
        tr.snare(bar, 3, 0.32)
        if bar % 4 == 3:
            tr.snare(bar, 3.5, 0.2)
            tr.snare(bar, 3.75, 0.24)
        for i in range(16):
            step = [0, 0, 12, 0, 0, 12, 0, 7][i % 8]
            tr.bass(bar, i * 0.25, root - 24 + step, 0.22, 0.28, 0.7)
        if bar >= 4:
            arp = notes[:3] + [notes[1] + 12]
            for i in range(8):
                tr.pluck(bar, i * 0.5, arp[i % 4] + 12, 0.25, 0.09 if not lift else 0.06,
                         pan=0.5 if i % 2 else -0.5, bright=0.7)
        if bar >= 12:
            tones = notes[:3] + [notes[0] + 12]
            for i in range(4):
                k = lead[(i + 4 * (bar % 2)) % 8]
                tr.bellnote(bar, i, tones[k] + 12, 0.1, 0.15)
    return tr.reverb(0.12)


def music_clock():
    """Mode 3, a race against the clock: 126 bpm, A minor, ticking, pulsing bass and stabs.
    Sections: bars 0-1 ticks, bass and pad alone; 2-9 the full groove; 10-15 a rising bell lead and
    snare fills over it; 16-17 a breakdown without kick that runs back into the start."""
    tr = Track(126, 18, 33)
    prog = [(57, "min"), (53, "maj"), (50, "min"), (52, "7")] * 4 + [(57, "min"), (52, "7")]
    for bar, (root, kind) in enumerate(prog):
        notes = chord(root, kind)
        intro, breakdown = bar < 2, bar >= 16
        for i in range(8):
            tr.tick(bar, i * 0.5, 0.12 if i % 2 == 0 else 0.07, high=i % 2 == 0)
            if not breakdown or i % 2 == 0:
                tr.bass(bar, i * 0.5, root - 24, 0.4, 0.3, 0.6)
        if not intro and not breakdown:
            tr.kick(bar, 0, 0.6)
            tr.kick(bar, 1.5, 0.45)
            tr.kick(bar, 2, 0.6)
            tr.snare(bar, 1, 0.2)
            tr.snare(bar, 3, 0.26)
        if breakdown or not intro:
            for b in (0, 0.75, 2.5):
                for m in notes[:3]:
                    tr.pluck(bar, b, m, 0.18, 0.07 if not breakdown else 0.09, pan=0.2, bright=0.75)
        tr.pad(bar, 4, [m - 12 for m in notes[:3]], 0.08, 0.6)
        if 10 <= bar < 16:
            # a lead climbing through the chord, a step higher every two bars: the clock runs down
            tones = notes[:3] + [notes[0] + 12]
            for i in range(4):
                tr.bellnote(bar, i, tones[i] + 12 + 2 * ((bar - 10) // 2), 0.09, -0.2)
            if bar % 2 == 1:
                for q in (3.25, 3.5, 3.75):
                    tr.snare(bar, q, 0.16)
        elif bar % 2 == 1:
            tr.bellnote(bar, 3, notes[0] + 24, 0.08, -0.3)
    return tr.reverb(0.14)


def music_menu():
    """The menu: 100 bpm, a mellow walk through C major with bell melody."""
    tr = Track(100, 14, 44)
    prog = [(53, "maj7"), (55, "maj"), (52, "m7"), (57, "m7"), (50, "m7"), (55, "sus"), (48, "maj7")]
    melody = [[72, 76, 77, 79], [79, 77, 74, 71], [76, 74, 71, 67], [72, 76, 79, 81],
              [77, 74, 72, 69], [74, 72, 67, 74], [72, 71, 67, 64]]
    for bar in range(14):
        root, kind = prog[bar // 2]
        notes = chord(root, kind)
        tr.pad(bar, 4, [m + 12 for m in notes] if root < 52 else notes, 0.17)
        tr.bass(bar, 0, root - 12 if root < 52 else root - 24, 1.8, 0.32)
        tr.bass(bar, 2, root - 12 if root < 52 else root - 24, 1.8, 0.26)
        tr.kick(bar, 0, 0.4)
        tr.kick(bar, 2, 0.3)
        tr.snare(bar, 1, 0.12)
        tr.snare(bar, 3, 0.14)
        for b in range(8):
            tr.hat(bar, b * 0.5, 0.04 if b % 2 else 0.06)
        if bar % 2 == 0:
            for i, m in enumerate(melody[bar // 2]):
                tr.bellnote(bar, i, m, 0.14, -0.2 if i % 2 else 0.2)
        else:
            for i, m in enumerate(melody[bar // 2][::2]):
                tr.pluck(bar, i * 2, m - 12, 0.9, 0.1, pan=0.3)
    return tr.reverb(0.24)


def generate():
    rng = np.random.default_rng(7)
    effects = [("audio/button.mp3", fx_button), ("audio/jump.mp3", fx_jump), ("audio/hit.mp3", fx_hit),
               ("audio/fall.mp3", fx_fall), ("audio/clock.mp3", fx_clock), ("audio/explosion.mp3", fx_explosion)]
    for rel, fn in effects:
        mp3(fn(rng), rel, 0.85, False)
    x = fx_timeout(rng)
    save_bytes(wav_bytes(x, 0.7), "audio/timeout.wav", "sound", f"{len(x) / RATE:.3f} s")
    for rel, fn in (("audio/bg1.mp3", music_calm), ("audio/bg2.mp3", music_speed), ("audio/bg3.mp3", music_clock),
                    ("audio/bgmenu.mp3", music_menu)):
        mp3(fn(), rel, 0.7, True)
