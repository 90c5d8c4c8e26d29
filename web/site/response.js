// The response picture: an impulse through each input channel of a fresh object set up with the current
// settings, its spectrum at every output (the ears, the speakers, or all six channels), drawn on a canvas
// as a panel per output with a logarithmic frequency axis in Hz and a level axis in dB.
import { createPlannedEngine } from './orla-core.js';

export const RESPONSE_FRAMES = 32768;
const AMPLITUDE = 0.25;  // low enough that no limiter in the stereo path acts at the default gains

/** Channel names of the library's input orders. */
export function inputNames(inputs) {
  if (inputs === 2) return ['L', 'R'];
  if (inputs === 4) return ['L', 'R', 'Ls', 'Rs'];
  return ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
}

/**
 * Impulse responses for plan: {inputs, sampleRate, responses[input][output]} for every output, each
 * RESPONSE_FRAMES long. Every channel gets its own object, which first renders a second of silence so
 * that the bass enhancers' gains, which rise from zero after a configuration, have settled.
 */
export function measureResponses(core, plan) {
  const engineInputs = plan.inputs;
  const enginePlan = { ...plan, sourceChannels: engineInputs, fold: false };
  const block = 4096;
  const input = core.floats(block * engineInputs);
  const output = core.floats(block * plan.outputs);
  const responses = [];
  try {
    for (let c = 0; c < engineInputs; c++) {
      const engine = createPlannedEngine(core, enginePlan);
      try {
        input.view.fill(0);
        for (let settled = 0; settled < plan.sampleRate; settled += block) engine.process(input.ptr, block, output.ptr);
        const outs = [];
        for (let o = 0; o < plan.outputs; o++) outs.push(new Float32Array(RESPONSE_FRAMES));
        for (let done = 0; done < RESPONSE_FRAMES; done += block) {
          input.view.fill(0);
          if (done === 0) input.view[c] = AMPLITUDE;
          engine.process(input.ptr, block, output.ptr);
          for (let o = 0; o < plan.outputs; o++) {
            const target = outs[o];
            for (let i = 0; i < block; i++) target[done + i] = output.view[i * plan.outputs + o] / AMPLITUDE;
          }
        }
        responses.push(outs);
      } finally {
        engine.destroy();
      }
    }
  } finally {
    core.release(input);
    core.release(output);
  }
  return { inputs: engineInputs, sampleRate: plan.sampleRate, responses };
}

/** Power spectrum |H(k)|^2 of a real signal whose length is a power of two, bins 0..N/2. */
export function powerSpectrum(signal) {
  const n = signal.length;
  const re = Float64Array.from(signal);
  const im = new Float64Array(n);
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const half = size >> 1;
    const step = -2 * Math.PI / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < half; k++) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = start + k;
        const b = a + half;
        const tr = wr * re[b] - wi * im[b];
        const ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  const power = new Float64Array(n / 2 + 1);
  for (let k = 0; k <= n / 2; k++) power[k] = re[k] * re[k] + im[k] * im[k];
  return power;
}

/** Log-spaced frequencies from low to high, points of them. */
export function displayFrequencies(low, high, points) {
  const out = [];
  for (let i = 0; i < points; i++) out.push(low * (high / low) ** (i / (points - 1)));
  return out;
}

/** Magnitude in dB at each frequency: the mean power of the bins within a twelfth of an octave. */
export function smoothedMagnitudes(power, sampleRate, frequencies) {
  const binHz = sampleRate / ((power.length - 1) * 2);
  return frequencies.map((f) => {
    const lo = Math.max(1, Math.floor(f * 2 ** (-1 / 24) / binHz));
    const hi = Math.min(power.length - 1, Math.max(lo, Math.ceil(f * 2 ** (1 / 24) / binHz)));
    let sum = 0;
    for (let k = lo; k <= hi; k++) sum += power[k];
    const mean = sum / (hi - lo + 1);
    return mean > 0 ? 10 * Math.log10(mean) : -Infinity;
  });
}

/** Everything the picture and its table show: curves[input][output] in dB at frequencies. */
export function analyse(measured) {
  const high = Math.min(20000, measured.sampleRate * 0.45);
  const frequencies = displayFrequencies(20, high, 240);
  const curves = measured.responses.map((outs) =>
    outs.map((h) => smoothedMagnitudes(powerSpectrum(h), measured.sampleRate, frequencies)));
  return { frequencies, curves, names: inputNames(measured.inputs), sampleRate: measured.sampleRate };
}

export const CHANNEL_COLOURS = {
  L: '#1f77b4', R: '#d62728', C: '#2ca02c', LFE: '#8c564b', Ls: '#9467bd', Rs: '#ff7f0e',
};

function niceTop(curves) {
  let top = -Infinity;
  for (const outs of curves) for (const curve of outs) for (const v of curve) if (v > top) top = v;
  if (!Number.isFinite(top)) return 0;
  return Math.ceil((top + 3) / 6) * 6;
}

const FREQUENCY_TICKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const FEW_FREQUENCY_TICKS = [20, 100, 1000, 10000, 20000];
const LEVEL_RANGE_DB = 48;

/** Panels in columns for the canvas's width: one column on a phone, two or three on wider screens. */
export function panelLayout(width, outputs) {
  const columns = outputs === 1 ? 1 : width < 520 ? 1 : outputs > 2 && width >= 900 ? 3 : 2;
  const rows = Math.ceil(outputs / columns);
  const panelHeight = width < 520 ? 230 : 260;
  return { columns, rows, panelHeight, height: rows * panelHeight };
}

function frequencyLabel(f) {
  return f >= 1000 ? `${f / 1000}k` : `${f}`;
}

/**
 * Draws a panel per output with a curve per input channel, sized to the canvas's width (its height
 * follows from the number of panels). Returns where it drew, in CSS pixels: {width, height, panels:
 * [{x, y, w, h}] (the plot areas), labels: [{text, left, right, top, bottom}]}.
 */
export function drawResponses(canvas, analysis, outputNames) {
  const outputs = analysis.curves[0].length;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 640;
  const layout = panelLayout(width, outputs);
  canvas.style.height = `${layout.height}px`;
  const height = layout.height;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  const style = getComputedStyle(canvas);
  const ink = style.color || '#222';
  const grid = style.getPropertyValue('--grid').trim() || '#ccc';
  const panelWidth = width / layout.columns;
  const top = niceTop(analysis.curves);
  const low = analysis.frequencies[0];
  const high = analysis.frequencies[analysis.frequencies.length - 1];
  g.font = '12px system-ui, sans-serif';
  g.lineJoin = 'round';
  const geometry = { width, height, panels: [], labels: [] };
  const label = (text, x, y) => {
    g.fillText(text, x, y);
    const m = g.measureText(text);
    geometry.labels.push({ text, left: x - m.actualBoundingBoxLeft, right: x + m.actualBoundingBoxRight,
                           top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent });
  };
  for (let output = 0; output < outputs; output++) {
    const px = (output % layout.columns) * panelWidth;
    const py = Math.floor(output / layout.columns) * layout.panelHeight;
    // Room for the level labels at the left, the frequency labels and the unit below.
    const left = px + 40, right = px + panelWidth - 16, upper = py + 26, lower = py + layout.panelHeight - 36;
    const xOf = (f) => left + (right - left) * Math.log(f / low) / Math.log(high / low);
    const yOf = (db) => upper + (lower - upper) * (top - db) / LEVEL_RANGE_DB;
    g.strokeStyle = grid;
    g.fillStyle = ink;
    g.lineWidth = 1;
    g.beginPath();
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (let db = top; db >= top - LEVEL_RANGE_DB; db -= 12) {
      g.moveTo(left, yOf(db));
      g.lineTo(right, yOf(db));
      label(`${db > 0 ? '+' : db < 0 ? '−' : ''}${Math.abs(db)}`, left - 5, yOf(db));
    }
    g.textAlign = 'center';
    g.textBaseline = 'top';
    const ticks = right - left < 340 ? FEW_FREQUENCY_TICKS : FREQUENCY_TICKS;
    for (const f of ticks) {
      if (f < low * 0.999 || f > high * 1.001) continue;
      const x = xOf(f);
      g.moveTo(x, upper);
      g.lineTo(x, lower + 4);
      label(frequencyLabel(f), x, lower + 6);
    }
    g.stroke();
    g.textAlign = 'right';
    label('Hz', right, lower + 20);
    g.textAlign = 'left';
    g.textBaseline = 'alphabetic';
    label('dB', px + 4, upper - 8);
    g.font = '600 12px system-ui, sans-serif';
    label(outputNames[output], left, upper - 8);
    geometry.panels.push({ x: left, y: upper, w: right - left, h: lower - upper });
    g.font = '12px system-ui, sans-serif';
    g.save();
    g.beginPath();
    g.rect(left, upper, right - left, lower - upper);
    g.clip();
    g.lineWidth = 1.75;
    analysis.curves.forEach((outs, input) => {
      g.strokeStyle = CHANNEL_COLOURS[analysis.names[input]];
      g.beginPath();
      outs[output].forEach((db, i) => {
        const x = xOf(analysis.frequencies[i]);
        const y = yOf(Number.isFinite(db) ? db : top - LEVEL_RANGE_DB - 10);
        if (i === 0) g.moveTo(x, y);
        else g.lineTo(x, y);
      });
      g.stroke();
    });
    g.restore();
  }
  return geometry;
}

/** The level in dB of each input at each output near a frequency, for the table beside the picture. */
export function levelAt(analysis, frequency) {
  let best = 0;
  analysis.frequencies.forEach((f, i) => {
    if (Math.abs(Math.log(f / frequency)) < Math.abs(Math.log(analysis.frequencies[best] / frequency))) best = i;
  });
  return analysis.curves.map((outs) => outs.map((curve) => curve[best]));
}
