// The sounds of the sound check, made here rather than fetched: a tone to set the volume by, and
// the three intervals of a headphone screen's trial. Each is a stereo buffer's two channels as
// Float32Arrays; nothing here plays or draws, so the same code runs under node.
//
// Huggins pitch: white noise, the same in both ears but for a narrow band around 600 Hz (6 % of
// it wide) whose phase is inverted in one ear. Over headphones that band is heard as a faint
// tone in the noise; over loudspeakers the ears get both channels mixed and hear noise alone.
//
// Antiphase: three 200 Hz tones, one of them 6 dB quieter, and another of them with its right
// channel inverted. Over headphones the quieter one is heard as the quietest; over loudspeakers
// the inverted one cancels itself in the air and sounds quieter still.
"use strict";

const SoundCheck = (() => {
  const HugginsCentre = 600;
  const HugginsBandwidth = 0.06;
  const AntiphaseFrequency = 200;
  const Quieter = 0.5; // 6 dB
  const ToneLevel = 0.2;
  const NoiseLevel = 0.1; // the noise's RMS
  const Ramp = 0.02; // s, the fade at each end of a sound
  const AntiphaseRamp = 0.1;

  // A random number source of its own, so that a trial can be made again from its seed.
  function random(seed) {
    // The seed mixed first: near seeds (a trial's and the next's) would otherwise begin alike.
    let s = Math.imul((seed >>> 0) ^ 0x9e3779b9, 0x85ebca6b);
    s = Math.imul(s ^ (s >>> 13), 0xc2b2ae35);
    s = (s ^ (s >>> 16)) >>> 0 || 1;
    return () => {
      // xorshift32
      s ^= s << 13; s >>>= 0;
      s ^= s >>> 17;
      s ^= s << 5; s >>>= 0;
      return s / 4294967296;
    };
  }

  // The discrete Fourier transform of re/im (lengths a power of two), in place; inverse: the
  // inverse transform, divided by the length.
  function fft(re, im, inverse) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; i++) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let size = 2; size <= n; size <<= 1) {
      const angle = ((inverse ? 2 : -2) * Math.PI) / size;
      const wr = Math.cos(angle), wi = Math.sin(angle);
      for (let start = 0; start < n; start += size) {
        let cr = 1, ci = 0;
        for (let k = 0; k < size / 2; k++) {
          const a = start + k, b = a + size / 2;
          const tr = re[b] * cr - im[b] * ci, ti = re[b] * ci + im[b] * cr;
          re[b] = re[a] - tr; im[b] = im[a] - ti;
          re[a] += tr; im[a] += ti;
          const next = cr * wr - ci * wi;
          ci = cr * wi + ci * wr;
          cr = next;
        }
      }
    }
    if (inverse) for (let i = 0; i < n; i++) { re[i] /= n; im[i] /= n; }
  }

  function fade(channels, rate, ramp) {
    const n = channels[0].length;
    const m = Math.min(Math.floor(n / 2), Math.round(ramp * rate));
    for (let i = 0; i < m; i++) {
      const g = 0.5 - 0.5 * Math.cos((Math.PI * i) / m);
      for (const c of channels) { c[i] *= g; c[n - 1 - i] *= g; }
    }
    return channels;
  }

  function tone(rate, seconds, frequency, level) {
    const n = Math.round(rate * seconds);
    const c = new Float32Array(n);
    for (let i = 0; i < n; i++) c[i] = level * Math.sin((2 * Math.PI * frequency * i) / rate);
    return c;
  }

  // The tone to set the volume by: 1 kHz at the level the screens' sounds have.
  function volumeTone(rate) {
    const c = tone(rate, 2, 1000, ToneLevel * 0.5);
    return fade([c, c.slice()], rate, Ramp);
  }

  // White noise of about 0.74 s (a power of two of samples), and with inverted = true the band
  // around 600 Hz inverted in the right channel.
  function hugginsNoise(rate, next, inverted) {
    let n = 1;
    while (n < rate * 0.7) n <<= 1;
    const re = new Float64Array(n), im = new Float64Array(n);
    // Random phases at every frequency, the same magnitude: white noise, real in time.
    for (let k = 1; k < n / 2; k++) {
      const phase = 2 * Math.PI * next();
      re[k] = Math.cos(phase); im[k] = Math.sin(phase);
      re[n - k] = re[k]; im[n - k] = -im[k];
    }
    const right = [re.slice(), im.slice()];
    if (inverted) {
      const low = HugginsCentre * (1 - HugginsBandwidth / 2), high = HugginsCentre * (1 + HugginsBandwidth / 2);
      for (let k = 1; k < n / 2; k++) {
        const f = (k * rate) / n;
        if (f >= low && f <= high) {
          right[0][k] = -right[0][k]; right[1][k] = -right[1][k];
          right[0][n - k] = -right[0][n - k]; right[1][n - k] = -right[1][n - k];
        }
      }
    }
    fft(re, im, true);
    fft(right[0], right[1], true);
    let power = 0;
    for (let i = 0; i < n; i++) power += re[i] * re[i];
    const gain = NoiseLevel / Math.sqrt(power / n);
    const l = new Float32Array(n), r = new Float32Array(n);
    for (let i = 0; i < n; i++) { l[i] = re[i] * gain; r[i] = right[0][i] * gain; }
    return fade([l, r], rate, Ramp);
  }

  // One trial of a screen: its three intervals and which of them (0, 1 or 2) is the answer.
  function trial(kind, rate, seed) {
    const next = random(seed);
    const answer = Math.floor(next() * 3);
    if (kind === "huggins") {
      const intervals = [0, 1, 2].map((i) => hugginsNoise(rate, next, i === answer));
      return { intervals, answer };
    }
    // antiphase: one of the other two has its right channel inverted
    const others = [0, 1, 2].filter((i) => i !== answer);
    const inverted = others[Math.floor(next() * 2)];
    const intervals = [0, 1, 2].map((i) => {
      const l = tone(rate, 1, AntiphaseFrequency, ToneLevel * (i === answer ? Quieter : 1));
      const r = l.slice();
      if (i === inverted) for (let s = 0; s < r.length; s++) r[s] = -r[s];
      return fade([l, r], rate, AntiphaseRamp);
    });
    return { intervals, answer, inverted };
  }

  return { volumeTone, trial, fft, random };
})();

if (typeof module !== "undefined") module.exports = SoundCheck;
