// The audio worklet: ORLA and the plain down-mix side by side on every 128-frame quantum, so that the
// A/B switch is instant, then the headphone correction (when one is given: it corrects the headphones,
// whichever of the two they play) and the safety limiter. Its own instance of the
// module holds every buffer, set up in the constructor or on a message; process() allocates nothing.
//
// processorOptions: {module: WebAssembly.Module, plan, downmixPlan, listen: 'orla' | 'downmix',
// matchGain, limiter: boolean, correction: {text, nameBytes} of a correction file or null}. Messages:
// {type: 'set', id, value}, {type: 'plan', plan, downmixPlan}, {type: 'listen', which}, {type: 'correction',
// correction}, {type: 'match', gain}, {type: 'limiter', enabled}, {type: 'meter'} (answered
// with {type: 'meter', peaks: one per output channel, limiterGain: the lowest since the last, frames}),
// {type: 'close'}.
import {
  INPUT_MODE, SAFETY_CEILING_DBFS, createPlannedCorrection, createPlannedEngine, instantiateSync,
} from './orla-core.js';

const QUANTUM = 128;

class OrlaProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.core = instantiateSync(o.module);
    this.sourceChannels = o.plan.sourceChannels;
    this.outputs = o.plan.outputs;
    this.fold = o.plan.fold;
    this.input = this.core.floats(QUANTUM * this.sourceChannels);
    this.orlaOut = this.core.floats(QUANTUM * this.outputs);
    this.downmixOut = this.core.floats(QUANTUM * 2);
    this.mix = this.core.floats(QUANTUM * this.outputs);
    this.orla = createPlannedEngine(this.core, o.plan);
    this.downmix = createPlannedEngine(this.core, o.downmixPlan);
    this.limiter = this.core.createLimiter(SAFETY_CEILING_DBFS, sampleRate);
    this.limiting = o.limiter !== false;
    this.correction = null;
    this.correct(o.correction ?? null);
    this.matchGain = o.matchGain ?? 1;
    // 0 plays ORLA, 1 the down-mix; a switch crosses over within one quantum.
    this.target = o.listen === 'downmix' ? 1 : 0;
    this.position = this.target;
    this.peaks = new Float32Array(this.outputs);
    this.lowestGain = 1;
    this.frames = 0;
    this.closed = false;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  /** Takes a correction file (or none), designed at the context's rate for the outputs. */
  correct(spec) {
    const correction = spec ? createPlannedCorrection(this.core, spec, sampleRate, this.outputs) : null;
    if (this.correction) this.correction.destroy();
    this.correction = correction;
  }

  receive(message) {
    switch (message.type) {
      case 'set':
        this.orla.set(message.id, message.value);
        if (message.id === INPUT_MODE) this.downmix.set(message.id, message.value);
        break;
      case 'plan': {
        const orla = createPlannedEngine(this.core, message.plan);
        const downmix = createPlannedEngine(this.core, message.downmixPlan);
        this.orla.destroy();
        this.downmix.destroy();
        this.orla = orla;
        this.downmix = downmix;
        break;
      }
      case 'listen':
        this.target = message.which === 'downmix' ? 1 : 0;
        break;
      case 'correction':
        this.correct(message.correction);
        break;
      case 'match':
        this.matchGain = message.gain;
        break;
      case 'limiter':
        this.limiting = message.enabled;
        this.limiter.reset();
        break;
      case 'meter':
        this.port.postMessage({ type: 'meter', peaks: Array.from(this.peaks), limiterGain: this.lowestGain,
                                frames: this.frames });
        this.peaks.fill(0);
        this.lowestGain = this.limiting ? this.limiter.gain() : 1;
        break;
      case 'close':
        this.closed = true;
        break;
      default:
        break;
    }
  }

  process(inputs, outputs) {
    if (this.closed) {
      this.orla.destroy();
      this.downmix.destroy();
      this.limiter.destroy();
      if (this.correction) this.correction.destroy();
      return false;
    }
    const input = inputs[0];
    const output = outputs[0];
    const n = output[0].length;
    const channels = this.sourceChannels;
    const frames = this.input.view;
    for (let c = 0; c < channels; c++) {
      const source = c < input.length ? input[c] : null;
      if (source) for (let i = 0, k = c; i < n; i++, k += channels) frames[k] = source[i];
      else for (let i = 0, k = c; i < n; i++, k += channels) frames[k] = 0;
    }
    if (this.fold) this.core.fold(this.input.ptr, this.input.ptr, n);
    this.orla.process(this.input.ptr, n, this.orlaOut.ptr);
    this.downmix.process(this.input.ptr, n, this.downmixOut.ptr);

    const outs = this.outputs;
    const a = this.orlaOut.view;
    const b = this.downmixOut.view;
    const mix = this.mix.view;
    const from = this.position;
    const to = this.target;
    const match = this.matchGain;
    if (from === to && to === 0) {
      for (let k = 0, end = n * outs; k < end; k++) mix[k] = a[k];
    } else {
      for (let i = 0; i < n; i++) {
        const t = from + (to - from) * (i + 1) / n;
        for (let c = 0; c < outs; c++) {
          const down = c < 2 ? b[i * 2 + c] * match : 0;
          mix[i * outs + c] = from === to ? down : a[i * outs + c] * (1 - t) + down * t;
        }
      }
      this.position = to;
    }
    // A quantum the correction cannot hold in floats comes out silent, and it starts again from rest.
    if (this.correction) this.correction.run(this.mix.ptr, n);
    if (this.limiting) {
      this.limiter.run(this.mix.ptr, n, outs);
      const gain = this.limiter.gain();
      if (gain < this.lowestGain) this.lowestGain = gain;
    }

    const peaks = this.peaks;
    for (let c = 0; c < outs; c++) {
      const target = c < output.length ? output[c] : null;
      let peak = peaks[c];
      for (let i = 0, k = c; i < n; i++, k += outs) {
        const v = mix[k];
        if (target) target[i] = v;
        const m = v < 0 ? -v : v;
        if (m > peak) peak = m;
      }
      peaks[c] = peak;
    }
    this.frames += n;
    return true;
  }
}

registerProcessor('orla', OrlaProcessor);
