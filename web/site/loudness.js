// Programme loudness for the A/B switch: the K-weighted, gated integrated loudness of broadcast
// practice (a high shelf near 1.7 kHz and a high-pass near 38 Hz, mean squares over 400 ms blocks every
// 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU below the level of the blocks above it).

function biquad(b0, b1, b2, a1, a2) {
  return { b0, b1, b2, a1, a2 };
}

/** The two K-weighting sections, designed for a sample rate. */
export function kWeighting(sampleRate) {
  let K = Math.tan(Math.PI * 1681.974450955533 / sampleRate);
  const gainDb = 3.999843853973347;
  let Q = 0.7071752369554196;
  const Vh = 10 ** (gainDb / 20);
  const Vb = Vh ** 0.4996667741545416;
  let a0 = 1 + K / Q + K * K;
  const shelf = biquad((Vh + Vb * K / Q + K * K) / a0, 2 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                       2 * (K * K - 1) / a0, (1 - K / Q + K * K) / a0);
  K = Math.tan(Math.PI * 38.13547087602444 / sampleRate);
  Q = 0.5003270373238773;
  a0 = 1 + K / Q + K * K;
  const highpass = biquad(1, -2, 1, 2 * (K * K - 1) / a0, (1 - K / Q + K * K) / a0);
  return [shelf, highpass];
}

/** Channel weights by channel count: 5.1 (L R C LFE Ls Rs) weighs the surrounds 1.41 and drops the LFE. */
export function channelWeights(channels) {
  if (channels === 6) return [1, 1, 1, 0, 1.41, 1.41];
  return new Array(channels).fill(1);
}

/**
 * Integrated loudness in LUFS of interleaved frames, or -Infinity when no block passes the gates
 * (silence, or less than 400 ms).
 */
export function integratedLoudness(interleaved, channels, sampleRate, weights = channelWeights(channels)) {
  const frames = Math.floor(interleaved.length / channels);
  const step = Math.round(sampleRate / 10);
  const steps = Math.floor(frames / step);
  // Mean square per 100 ms step and channel, weighted and summed over channels.
  const stepPower = new Float64Array(steps);
  const sections = kWeighting(sampleRate);
  for (let c = 0; c < channels; c++) {
    if (weights[c] === 0) continue;
    const z = sections.map(() => [0, 0]);
    for (let s = 0; s < steps; s++) {
      let sum = 0;
      for (let i = s * step; i < (s + 1) * step; i++) {
        let x = interleaved[i * channels + c];
        for (let k = 0; k < sections.length; k++) {
          const f = sections[k];
          const state = z[k];
          // Transposed direct form II.
          const y = f.b0 * x + state[0];
          state[0] = f.b1 * x - f.a1 * y + state[1];
          state[1] = f.b2 * x - f.a2 * y;
          x = y;
        }
        sum += x * x;
      }
      stepPower[s] += weights[c] * sum / step;
    }
  }
  const blocks = [];
  for (let s = 0; s + 4 <= steps; s++) {
    blocks.push((stepPower[s] + stepPower[s + 1] + stepPower[s + 2] + stepPower[s + 3]) / 4);
  }
  const loudness = (power) => -0.691 + 10 * Math.log10(power);
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const absolute = blocks.filter((p) => p > 0 && loudness(p) > -70);
  if (absolute.length === 0) return -Infinity;
  const relativeGate = loudness(mean(absolute)) - 10;
  const gated = absolute.filter((p) => loudness(p) > relativeGate);
  return loudness(mean(gated));
}

/** The factor that brings b to the loudness of a (1 when either is silent). */
export function matchingGain(loudnessA, loudnessB) {
  if (!Number.isFinite(loudnessA) || !Number.isFinite(loudnessB)) return 1;
  return 10 ** ((loudnessA - loudnessB) / 20);
}
