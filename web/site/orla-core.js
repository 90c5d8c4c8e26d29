// The ORLA WebAssembly module and what every part of the page does with it: load and instantiate it (on
// the page and in the audio worklet alike, so nothing here touches the document), wrap its C functions,
// turn the user's settings into a render plan the way `orla render` does, and render planar audio
// through a technology object in chunks.

/** Frames per Process call offline: the command's chunk, so both cut the stream into the same blocks. */
export const RENDER_CHUNK = 4096;

/** Host values of the two parameters the page treats specially. */
export const INPUT_MODE = 5;
export const OUTPUT_MODE = 6;
export const PROCESSING_ENABLE = 0;
export const ALLOW_SIX_CHANNELS = 1;
export const BYPASS_GAIN = 4;
export const OUTPUT_HEADPHONES = 1;
export const OUTPUT_SIX_CHANNELS = 2;
/** The safety limiter's ceiling, the command's --limit. */
export const SAFETY_CEILING_DBFS = -0.1;

/** Fetches and compiles orla.wasm; servers that do not say application/wasm still work, more slowly. */
export async function loadModule(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`could not load ${url}: the server answered ${response.status}`);
  const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
  if (type === 'application/wasm' && typeof WebAssembly.compileStreaming === 'function') {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

// What the module asks of its host: an exit that stops it, and an empty environment (the C++ library's
// text streams look for a locale there).
function moduleImports(memory) {
  return {
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`the ORLA module stopped (exit status ${code})`);
      },
      environ_sizes_get(countPtr, bytesPtr) {
        const words = new Uint32Array(memory.current.buffer);
        words[countPtr >> 2] = 0;
        words[bytesPtr >> 2] = 0;
        return 0;
      },
      environ_get() {
        return 0;
      },
    },
  };
}

function wrap(instance, memory) {
  memory.current = instance.exports.memory;
  return new OrlaCore(instance);
}

/** A working instance of the module, asynchronously (the page's main thread must not block). */
export async function instantiate(module) {
  const memory = { current: null };
  return wrap(await WebAssembly.instantiate(module, moduleImports(memory)), memory);
}

/** The same, at once (the audio worklet, which must be ready for its first quantum). */
export function instantiateSync(module) {
  const memory = { current: null };
  return wrap(new WebAssembly.Instance(module, moduleImports(memory)), memory);
}

function cString(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer);
  let end = pointer;
  while (bytes[end] !== 0) end++;
  if (typeof TextDecoder === 'function') return new TextDecoder().decode(bytes.subarray(pointer, end));
  let text = '';
  for (let i = pointer; i < end; i++) text += String.fromCharCode(bytes[i]);
  return text;
}

/** One instance of the module: its memory never grows, so views taken on it stay valid. */
export class OrlaCore {
  constructor(instance) {
    this.x = instance.exports;
    this.x._initialize();
    this.memory = this.x.memory;
    this.word = this.x.orla_alloc(4);
    this.words = new Int32Array(this.memory.buffer);
    this.tableCache = null;
  }

  /** count floats in the module's memory: {ptr, view}. */
  floats(count) {
    const ptr = this.x.orla_alloc(count * 4);
    if (!ptr) throw new Error('the ORLA module is out of memory');
    return { ptr, view: new Float32Array(this.memory.buffer, ptr, count) };
  }

  release(buffer) {
    if (buffer && buffer.ptr) this.x.orla_free(buffer.ptr);
  }

  /** The parameter table and the presets of the support library. */
  table() {
    if (!this.tableCache) this.tableCache = JSON.parse(cString(this.memory, this.x.orla_parameter_table()));
    return this.tableCache;
  }

  createEngine() {
    const handle = this.x.orla_create();
    if (!handle) throw new Error('the library could not create a technology object');
    return new Engine(this, handle);
  }

  /** Eight-channel frames (FL FR FC LFE BL BR SL SR) folded in place or into out as 5.1 frames. */
  fold(inPtr, outPtr, frames) {
    this.x.orla_fold_seven_one(inPtr, outPtr, frames);
  }

  /** The frames by which the library's output lags its input at a rate: 0 from 25.6 kHz up. */
  latencyFrames(sampleRate) {
    return this.x.orla_latency_frames(sampleRate);
  }

  createLimiter(ceilingDbfs, sampleRate) {
    const handle = this.x.orla_limiter_create(ceilingDbfs, sampleRate);
    if (!handle) throw new Error(`no safety limiter for ${ceilingDbfs} dBFS at ${sampleRate} Hz`);
    return {
      run: (ptr, frames, channels) => this.x.orla_limiter_run(handle, ptr, frames, channels),
      reset: () => this.x.orla_limiter_reset(handle),
      gain: () => this.x.orla_limiter_gain(handle),
      destroy: () => this.x.orla_limiter_destroy(handle),
    };
  }

  /**
   * A headphone correction read by the support library from a file's bytes (text, a Uint8Array) under its
   * name (nameBytes, UTF-8): see Correction. The worklet has no text encoder, so both come as bytes.
   */
  createCorrection(text, nameBytes) {
    const bytes = this.x.orla_alloc(text.length + nameBytes.length + 1);
    if (!bytes) throw new Error('the ORLA module is out of memory');
    const memory = new Uint8Array(this.memory.buffer);
    memory.set(text, bytes);
    const name = bytes + text.length;
    memory.set(nameBytes, name);
    memory[name + nameBytes.length] = 0;
    const handle = this.x.orla_correction_create(bytes, text.length, name);
    this.x.orla_free(bytes);
    if (!handle) throw new Error('the ORLA module is out of memory');
    return new Correction(this, handle);
  }

  /** The built-in demo (the command's `orla demo` signal) as six planar channels L R C LFE Ls Rs. */
  demoSignal(sampleRate) {
    const demo = this.x.orla_demo_create(sampleRate);
    if (!demo) throw new Error('the ORLA module is out of memory');
    const frames = this.x.orla_demo_frames(demo);
    const channels = [0, 1, 2, 3, 4, 5].map(() => new Float32Array(frames));
    const buffer = this.floats(RENDER_CHUNK * 6);
    try {
      for (let done = 0; done < frames; ) {
        const n = this.x.orla_demo_read(demo, buffer.ptr, RENDER_CHUNK);
        if (n === 0) break;
        deinterleave(buffer.view, 6, n, channels, done);
        done += n;
      }
    } finally {
      this.release(buffer);
      this.x.orla_demo_destroy(demo);
    }
    return channels;
  }
}

/** One technology object. */
export class Engine {
  constructor(core, handle) {
    this.core = core;
    this.handle = handle;
  }

  configure(sampleRate, inputs, outputs) {
    return this.core.x.orla_configure(this.handle, sampleRate, inputs, outputs, 1) === 1;
  }

  set(id, value) {
    return this.core.x.orla_set_parameter(this.handle, id, value) === 1;
  }

  get(id) {
    if (this.core.x.orla_get_parameter(this.handle, id, this.core.word) !== 1) return null;
    return this.core.words[this.core.word >> 2];
  }

  process(inPtr, frames, outPtr) {
    return this.core.x.orla_process(this.handle, inPtr, frames, outPtr) === 1;
  }

  destroy() {
    if (this.handle) this.core.x.orla_destroy(this.handle);
    this.handle = 0;
  }
}

/**
 * A headphone correction of the support library: info() is {error, filters, on, preampDb} once read (error
 * "FILE:LINE: what was expected" for a malformed file, else empty), and after design(rate, channels) also
 * {sampleRate, sections, designedPreampDb, leftOut}. run(ptr, frames) corrects interleaved frames in place
 * and returns false when the output would not have been finite (the frames are then silent).
 */
export class Correction {
  constructor(core, handle) {
    this.core = core;
    this.handle = handle;
  }

  info() {
    return JSON.parse(cString(this.core.memory, this.core.x.orla_correction_info(this.handle)));
  }

  /** Designs it at a rate for a channel count; false with info().error when refused. */
  design(sampleRate, channels) {
    return this.core.x.orla_correction_design(this.handle, sampleRate, channels) === 1;
  }

  run(ptr, frames) {
    return this.core.x.orla_correction_run(this.handle, ptr, frames) === 1;
  }

  reset() {
    this.core.x.orla_correction_reset(this.handle);
  }

  destroy() {
    if (this.handle) this.core.x.orla_correction_destroy(this.handle);
    this.handle = 0;
  }
}

/** A correction designed for a render: at its rate and for its outputs; throws with the refusal. */
export function createPlannedCorrection(core, spec, sampleRate, channels) {
  const correction = core.createCorrection(spec.text, spec.nameBytes);
  if (!correction.design(sampleRate, channels)) {
    const { error } = correction.info();
    correction.destroy();
    throw new Error(error);
  }
  return correction;
}

/** The correction drove the output beyond what a float holds from a frame of the render on. */
export class CorrectionOverflow extends Error {
  constructor(frame) {
    super(`the headphone correction drives the render beyond what a float holds from frame ${frame} on`);
    this.frame = frame;
  }
}

// ---- plans -----------------------------------------------------------------------------------------------

/** The input layout the command picks from a channel count: stereo, quad or 5.1 (7.1 is folded to 5.1). */
export function autoInputMode(channels) {
  if (channels === 2) return 0;
  if (channels === 4) return 3;
  return 1;
}

/** The channel counts the page can render. */
export function canRender(channels) {
  return channels === 2 || channels === 4 || channels === 6 || channels === 8;
}

/**
 * What one render sets up, as the command does for `orla render` with the same options: Configure with
 * the rate, the input channels (8 folded to 6) and 2 or 6 outputs, every block on; then every parameter
 * in id order: the input layout (chosen or automatic), the output mode, the user's values, and the
 * six-channel permission when six channels are asked for and the user did not set it.
 *
 * settings: {input: host value or null for automatic, output: host value, values: Map id -> host value}.
 */
export function planRender(sourceChannels, sampleRate, settings) {
  if (!canRender(sourceChannels)) throw new Error(`${sourceChannels} channels cannot be rendered`);
  const values = new Map(settings.values);
  values.set(INPUT_MODE, settings.input ?? autoInputMode(sourceChannels));
  values.set(OUTPUT_MODE, settings.output);
  const six = values.get(OUTPUT_MODE) === OUTPUT_SIX_CHANNELS;
  if (six && !values.has(ALLOW_SIX_CHANNELS)) values.set(ALLOW_SIX_CHANNELS, 1);
  return {
    sampleRate,
    sourceChannels,
    inputs: sourceChannels === 8 ? 6 : sourceChannels,
    outputs: six ? 6 : 2,
    fold: sourceChannels === 8,
    values: [...values.entries()].sort((a, b) => a[0] - b[0]),
  };
}

/** The plain down-mix of the same input: processing off, at unity bypass gain, to two channels. */
export function planDownmix(plan) {
  const input = plan.values.find(([id]) => id === INPUT_MODE)[1];
  return {
    sampleRate: plan.sampleRate,
    sourceChannels: plan.sourceChannels,
    inputs: plan.inputs,
    outputs: 2,
    fold: plan.fold,
    values: [
      [PROCESSING_ENABLE, 0],
      [BYPASS_GAIN, 0],
      [INPUT_MODE, input],
    ],
  };
}

/** A technology object set up by a plan; throws with the library's refusal. */
export function createPlannedEngine(core, plan) {
  const engine = core.createEngine();
  if (!engine.configure(plan.sampleRate, plan.inputs, plan.outputs)) {
    engine.destroy();
    throw new Error(`the library refused ${plan.inputs} input and ${plan.outputs} output channels at ` +
                    `${plan.sampleRate} Hz`);
  }
  for (const [id, value] of plan.values) {
    if (!engine.set(id, value)) {
      engine.destroy();
      throw new Error(`the library refused parameter ${id} = ${value}`);
    }
  }
  return engine;
}

// ---- rendering -------------------------------------------------------------------------------------------

export function interleave(planar, channels, start, frames, out) {
  for (let c = 0; c < channels; c++) {
    const source = planar[c];
    for (let i = 0, k = c; i < frames; i++, k += channels) out[k] = source[start + i];
  }
}

export function deinterleave(interleaved, channels, frames, planar, start) {
  for (let c = 0; c < channels; c++) {
    const target = planar[c];
    for (let i = 0, k = c; i < frames; i++, k += channels) target[start + i] = interleaved[k];
  }
}

/**
 * Renders frames of planar source channels (the plan's sourceChannels, in the file's order) through a
 * fresh object set up by plan, in chunks of RENDER_CHUNK frames, lined up with the input as `orla render`
 * lines it up: below 25.6 kHz, where the library's output lags by latencyFrames, that many frames are
 * dropped from the head and as many frames of silence, processed after the last chunk, push the last
 * input frames out, so the output has the input's length and holds every input frame. Without
 * options.sink, returns the interleaved output (plan.outputs channels); with it, hands each piece of
 * output (a view valid only during the call) to sink(view, frames) instead. options.correction, a
 * headphone correction file ({text, nameBytes}), corrects the lined-up output as the command's --eq does,
 * and a correction that drives it beyond what a float holds stops the render (CorrectionOverflow).
 * options.limit puts the safety limiter after that, as the command's --limit does. options.onChunk(done, total), when given, is
 * awaited after every chunk, so a caller can report progress, let the page breathe or give up by throwing.
 */
export async function renderPlanar(core, plan, planar, frames, options = {}) {
  const engine = createPlannedEngine(core, plan);
  let correction = null;
  let limiter = null;
  try {
    if (options.correction) correction = createPlannedCorrection(core, options.correction, plan.sampleRate, plan.outputs);
    if (options.limit) limiter = core.createLimiter(SAFETY_CEILING_DBFS, plan.sampleRate);
  } catch (error) {
    engine.destroy();
    if (correction) correction.destroy();
    throw error;
  }
  const input = core.floats(RENDER_CHUNK * plan.sourceChannels);
  const output = core.floats(RENDER_CHUNK * plan.outputs);
  const result = options.sink ? null : new Float32Array(frames * plan.outputs);
  const outs = plan.outputs;
  const latency = core.latencyFrames(plan.sampleRate);
  let toDrop = latency;
  let written = 0;
  // The n frames in output, less what is still to be dropped from the head, onto the result.
  const emit = (n) => {
    const drop = Math.min(toDrop, n);
    toDrop -= drop;
    const kept = n - drop;
    if (kept === 0) return;
    if (correction && !correction.run(output.ptr + drop * outs * 4, kept)) throw new CorrectionOverflow(written);
    if (limiter) limiter.run(output.ptr + drop * outs * 4, kept, outs);
    const view = output.view.subarray(drop * outs, n * outs);
    if (result) result.set(view, written * outs);
    else options.sink(view, kept);
    written += kept;
  };
  const run = (n) => {
    if (plan.fold) core.fold(input.ptr, input.ptr, n);
    if (!engine.process(input.ptr, n, output.ptr)) throw new Error('the library failed to process a block');
    emit(n);
  };
  try {
    for (let done = 0; done < frames; ) {
      const n = Math.min(RENDER_CHUNK, frames - done);
      interleave(planar, plan.sourceChannels, done, n, input.view);
      run(n);
      done += n;
      if (options.onChunk) await options.onChunk(done, frames);
    }
    if (latency > 0) {
      input.view.fill(0);
      run(latency);
    }
  } finally {
    core.release(input);
    core.release(output);
    engine.destroy();
    if (correction) correction.destroy();
    if (limiter) limiter.destroy();
  }
  return result;
}

// ---- the command line ------------------------------------------------------------------------------------

function optionName(info) {
  return info.symbol.replace(/_/g, '-');
}

/** The text `orla render` reads back as the host value (formatHostValue of the support library). */
export function formatHostValue(info, value) {
  if (info.kind === 'flag') return value ? 'on' : 'off';
  const choice = info.choices.find((c) => c.value === value);
  return choice ? choice.token : String(value);
}

/** Whether a plan renders for headphones, the only output a headphone correction applies to. */
export function correctsHeadphones(plan) {
  return plan.values.find(([id]) => id === OUTPUT_MODE)[1] === OUTPUT_HEADPHONES;
}

/**
 * The `orla render` options that make the same render as plan, with --eq eq (a correction file's name)
 * when given and --limit when limit is set.
 */
export function commandOptions(plan, table, limit = false, eq = null) {
  const words = [];
  // The rendering first (--output, --input), then the rest in id order.
  const first = (id) => (id === OUTPUT_MODE ? 0 : id === INPUT_MODE ? 1 : 2);
  const ordered = [...plan.values].sort((a, b) => first(a[0]) - first(b[0]) || a[0] - b[0]);
  for (const [id, value] of ordered) {
    const info = table.parameters[id];
    if (id === INPUT_MODE && value === autoInputMode(plan.sourceChannels)) continue;
    // The command grants the permission by itself with --output 6ch.
    if (id === ALLOW_SIX_CHANNELS && value === 1 && plan.outputs === 6) continue;
    words.push(`--${optionName(info)}`, formatHostValue(info, value));
  }
  if (eq !== null) words.push('--eq', eq);
  if (limit) words.push('--limit');
  return words;
}
