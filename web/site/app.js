// The page: a sound (a file the page or the browser decodes, or the demo), the settings generated from
// the support library's parameter table, live playback through the audio worklet with a transport bar
// (seek, per-channel meters, an A/B switch against the plain down-mix at matched loudness), the response
// picture, and the download of the render or a part of it.
import {
  ALLOW_SIX_CHANNELS, BYPASS_GAIN, CorrectionOverflow, INPUT_MODE, OUTPUT_MODE, OUTPUT_SIX_CHANNELS,
  PROCESSING_ENABLE, autoInputMode, canRender, commandOptions, correctsHeadphones, formatHostValue,
  instantiate, loadModule, planDownmix, planRender, renderPlanar,
} from './orla-core.js';
import { UserError, decodeFile, wavBlob, wavHeader } from './audio-files.js';
import { integratedLoudness, matchingGain } from './loudness.js';
import { CHANNEL_COLOURS, analyse, drawResponses, levelAt, measureResponses } from './response.js';

const $ = (id) => document.getElementById(id);

// Parameters with controls of their own (input and output), or none: processing and the bypass gain
// belong to the down-mix, which the A/B switch plays at matched loudness; six-channel permission follows
// from the output.
const NOT_A_CONTROL = new Set([PROCESSING_ENABLE, ALLOW_SIX_CHANNELS, BYPASS_GAIN, INPUT_MODE, OUTPUT_MODE]);
const DEMO_RATE = 48000;
const EXCERPT_SECONDS = 24;  // of a long sound, measured for the loudness match in 8 spread pieces
const CANCELLED = Symbol('cancelled');
const CORRECTION_LIMIT = 1 << 20;  // bytes of a correction file, as the command reads them

const page = {
  module: null,
  pending: null,  // a file chosen or dropped while the module loads, taken once it is ready
  pendingCorrection: null,  // the same for a correction file
  core: null,
  table: null,
  // A headphone correction file: {name, spec: {text, nameBytes} for the module, info: what the support
  // library read (filters, on, preampDb) or error, design: its figures at the current rate}.
  correction: null,
  downloading: false,
  source: null,  // {name, channels, sampleRate, frames, rateKnown, decoder, format, commandReads, audioBuffer, demo}
  position: 0,  // seconds: where playback starts, and where the seek bar stands while stopped
  seeking: false,  // the seek bar is being dragged
  settings: { input: null, output: 1, values: new Map() },
  listen: 'orla',
  loop: true,
  safety: true,
  context: null,
  live: null,  // {context, node, player, analyser, plan, startedAt, timer}
  deviceChannels: null,  // the output device's channels, once a context has told
  starting: false,
  match: { gain: 1, orla: -Infinity, downmix: -Infinity },
  analysis: null,
  analysisTimer: 0,
  analysisRun: 0,
  picture: null,  // where the response picture was drawn (drawResponses)
  controls: new Map(),  // id -> {info, element, readout}
  rendering: 0,
};

// ---- messages -------------------------------------------------------------------------------------------

function say(text) {
  $('status').textContent = text;
}

function describe(error) {
  if (error instanceof UserError) return error.message;
  return `Something went wrong: ${error && error.message ? error.message : error}`;
}

function fail(error) {
  const box = $('error');
  box.textContent = describe(error);
  box.hidden = false;
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

/** An event handler whose failures are shown on the page, never left to the console. */
function guard(action) {
  return (...args) => {
    Promise.resolve()
      .then(() => action(...args))
      .catch((error) => {
        if (error !== CANCELLED) fail(error);
      });
  };
}

function pause() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// ---- formatting -----------------------------------------------------------------------------------------

function signed(value, digits = 0) {
  const text = Math.abs(value).toFixed(digits);
  if (Number(text) === 0) return text;
  return `${value < 0 ? '−' : '+'}${text}`;
}

function duration(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds - m * 60;
  return `${m}:${s.toFixed(1).padStart(4, '0')}`;
}

function layoutName(channels) {
  return { 2: 'stereo', 4: 'quad', 6: '5.1', 8: '7.1' }[channels] ?? `${channels} channels`;
}

function readout(info, explicit) {
  const value = explicit ?? info.builtInDefault;
  let text;
  if (info.kind === 'decibel') text = `${signed(value, Number.isInteger(value) ? 0 : 2)} dB`;
  else if (info.kind === 'percent') text = `${value} %`;
  else text = '';
  return explicit === undefined && text ? `${text} (default)` : text;
}

function shellWord(word) {
  return /^[\w.,+\-/=:@%]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

// ---- plans ----------------------------------------------------------------------------------------------

function currentPlan() {
  const source = page.source;
  return planRender(source ? source.channels.length : 6, source ? source.sampleRate : DEMO_RATE, page.settings);
}

function renderingOf(plan) {
  const r = page.table.renderings;
  if (plan.outputs === 6) return r.surroundToSix;
  const input = plan.values.find(([id]) => id === INPUT_MODE)[1];
  if (plan.sourceChannels === 2 && input === 0) return r.stereoPath;
  return r.surroundToStereo;
}

function outputName(value) {
  return value === OUTPUT_SIX_CHANNELS ? 'six channels' : formatHostValue(page.table.parameters[OUTPUT_MODE], value);
}

// ---- controls -------------------------------------------------------------------------------------------

function option(select, value, label) {
  const o = document.createElement('option');
  o.value = String(value);
  o.textContent = label;
  select.append(o);
}

function makeControl(info) {
  const box = document.createElement('div');
  box.className = 'control';
  const id = `p-${info.symbol}`;
  const hint = document.createElement('span');
  hint.className = 'hint';
  hint.id = `h-${info.symbol}`;
  hint.textContent = info.description;
  let element;
  let readoutElement = null;
  if (info.kind === 'flag') {
    box.classList.add('flag');
    const label = document.createElement('label');
    element = document.createElement('input');
    element.type = 'checkbox';
    label.append(element, ` ${info.displayName}`);
    box.append(label);
    element.addEventListener('change', guard(() => changeParameter(info.id, element.checked ? 1 : 0)));
  } else {
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = `${info.displayName} `;
    box.append(label);
    if (info.kind === 'percent' || info.kind === 'decibel') {
      readoutElement = document.createElement('output');
      readoutElement.htmlFor = id;
      label.append(readoutElement);
      element = document.createElement('input');
      element.type = 'range';
      element.min = String(info.minimum);
      element.max = String(info.maximum);
      element.step = '1';
      element.addEventListener('input', guard(() => changeParameter(info.id, Number(element.value))));
    } else {
      element = document.createElement('select');
      for (const c of info.choices) if (c.value >= info.minimum && c.value <= info.maximum) option(element, c.value, c.label);
      element.addEventListener('change', guard(() => changeParameter(info.id, Number(element.value))));
    }
    box.append(element);
  }
  element.id = id;
  element.setAttribute('aria-describedby', hint.id);
  box.append(hint);
  page.controls.set(info.id, { info, element, readout: readoutElement });
  return box;
}

function buildControls() {
  const { parameters, presets, renderings } = page.table;
  const output = $('output');
  for (const c of parameters[OUTPUT_MODE].choices) {
    option(output, c.value, c.value === OUTPUT_SIX_CHANNELS ? 'Six channels (L R C LFE Ls Rs)' : c.label);
  }
  $('output-hint').textContent = parameters[OUTPUT_MODE].description;
  const input = $('input');
  for (const c of parameters[INPUT_MODE].choices) {
    if (c.value === autoInputMode(2) || c.token === 'stereo-network') option(input, c.value, c.label);
  }
  const preset = $('preset');
  for (const p of presets) option(preset, p.name, p.displayName);

  const groups = [
    { bits: renderings.stereoPath | renderings.surroundToStereo | renderings.surroundToSix, title: 'Every rendering' },
    { bits: renderings.surroundToStereo | renderings.surroundToSix, title: 'Surround network' },
    { bits: renderings.stereoPath, title: 'Stereo path (stereo input to speakers or headphones)' },
    { bits: renderings.surroundToSix, title: 'Six-channel output' },
  ];
  const container = $('controls');
  for (const group of groups) {
    const members = parameters.filter((p) => p.actsIn === group.bits && !NOT_A_CONTROL.has(p.id));
    if (members.length === 0) continue;
    const fieldset = document.createElement('fieldset');
    fieldset.dataset.bits = String(group.bits);
    const legend = document.createElement('legend');
    legend.textContent = group.title;
    const grid = document.createElement('div');
    grid.className = 'grid';
    for (const info of members) grid.append(makeControl(info));
    fieldset.append(legend, grid);
    container.append(fieldset);
  }
}

/** Puts the settings into every control and enables the groups that act in the current rendering. */
function syncControls() {
  const plan = currentPlan();
  page.rendering = renderingOf(plan);
  for (const { info, element, readout: shown } of page.controls.values()) {
    const explicit = page.settings.values.get(info.id);
    const value = explicit ?? Math.round(info.builtInDefault);
    if (info.kind === 'flag') element.checked = value !== 0;
    else element.value = String(Math.min(info.maximum, Math.max(info.minimum, value)));
    if (shown) {
      shown.textContent = readout(info, explicit);
      // A slider says its value with its unit, not as a bare number.
      element.setAttribute('aria-valuetext', shown.textContent);
    }
  }
  // Groups that do not act in this rendering are put away.
  for (const fieldset of $('controls').querySelectorAll('fieldset')) {
    const acting = (Number(fieldset.dataset.bits) & page.rendering) !== 0;
    fieldset.disabled = !acting;
    fieldset.hidden = !acting;
  }
  $('output').value = String(page.settings.output);
  const stereo = page.source && page.source.channels.length === 2;
  $('input-control').hidden = !stereo;
  $('input').value = String(page.settings.input ?? autoInputMode(2));
  showPreset();
  showCorrection(plan);
  updateCommand(plan);
  const blocked = correctionRefused();
  $('download').disabled = !page.source || blocked || page.downloading;
  $('play').disabled = !page.source || blocked;
}

/** The preset whose values the settings are, or none: a preset's name stays only while it holds. */
function showPreset() {
  const { values, output } = page.settings;
  const matching = page.table.presets.find((p) => {
    const own = p.values.filter(([id]) => id !== OUTPUT_MODE);
    const out = p.values.find(([id]) => id === OUTPUT_MODE);
    return (!out || out[1] === output) && own.length === values.size &&
           own.every(([id, value]) => values.get(id) === value);
  });
  $('preset').value = matching ? matching.name : '';
  $('preset-hint').textContent = matching ? matching.reason : '';
}

function updateCommand(plan) {
  const source = page.source;
  const hint = $('download-hint');
  const what = 'A 32-bit float WAV file of the sound, or of the part chosen above, with the current settings';
  if (source && !source.demo && !source.commandReads) {
    hint.textContent = `${what}. The orla command does not read ${source.format ?? 'this kind of file'}, so ` +
                       'there is no command line for it: convert the file to WAV or FLAC to render it there.';
    return;
  }
  const options = commandOptions(plan, page.table, page.safety, correctionSpec(plan) ? page.correction.name : null);
  let words;
  if (source && source.demo) words = ['orla', 'demo', 'orla-demo.wav', ...options];
  else words = ['orla', 'render', source ? source.name : 'INPUT', downloadName(plan, null), ...options];
  const code = document.createElement('code');
  code.id = 'command';
  code.textContent = words.map(shellWord).join(' ');
  hint.replaceChildren(`${what}: the same samples as `, code,
                       source && !source.demo ? ' writes (for a part, of that part cut into a file of its own).' : '.');
}

// ---- the headphone correction ----------------------------------------------------------------------------

function looksLikeCorrection(file) {
  return /\.txt$/i.test(file.name) || file.type === 'text/plain';
}

/** The correction file was refused (malformed, or not designable at the sound's rate): nothing renders. */
function correctionRefused() {
  return page.correction !== null && page.correction.error !== '';
}

/** What the module needs of the correction for a render of plan, or null: it corrects headphones only. */
function correctionSpec(plan) {
  const c = page.correction;
  return c && c.error === '' && correctsHeadphones(plan) ? c.spec : null;
}

/** A correction file picked or dropped: read by the support library in this page's module. */
async function takeCorrection(file) {
  clearError();
  const name = file.name;
  const bytes = new Uint8Array(await file.arrayBuffer());
  let error = '';
  let info = null;
  const spec = { text: bytes, nameBytes: new TextEncoder().encode(name) };
  if (bytes.length > CORRECTION_LIMIT) error = `${name}: larger than 1 MiB`;
  else if (bytes.includes(0)) error = `${name}: not a text file`;
  else {
    const correction = page.core.createCorrection(spec.text, spec.nameBytes);
    info = correction.info();
    correction.destroy();
    error = info.error;
  }
  page.correction = { name, spec, info, error, design: null };
  correctionChanged();
}

function removeCorrection() {
  page.correction = null;
  clearError();
  correctionChanged();
  $('eq-file').focus();
}

/** The correction designed at a rate: its figures, or the refusal in page.correction.error. */
function designAt(rate) {
  const c = page.correction;
  if (c.info === null || c.info.error !== '') return;
  if (c.design && c.design.sampleRate === rate) return;
  const correction = page.core.createCorrection(c.spec.text, c.spec.nameBytes);
  const designed = correction.design(rate, 2);
  const info = correction.info();
  correction.destroy();
  c.error = designed ? '' : info.error;
  c.design = designed ? info : { sampleRate: rate };
}

function decibels(value) {
  return `${signed(value, 1)} dB`;
}

function showCorrection(plan) {
  const c = page.correction;
  const text = $('eq-info');
  $('eq-remove').hidden = c === null;
  text.classList.toggle('warning', c !== null && (c.error !== '' || !correctsHeadphones(plan)));
  if (c === null) {
    text.textContent = 'None. A parametric EQ text file for your headphone model ("Preamp: -6.2 dB", ' +
                       '"Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70"), as headphone measurement databases ' +
                       'publish them, corrects the headphone output after ORLA, live and in the download.';
    return;
  }
  designAt(plan.sampleRate);
  if (c.error !== '') {
    text.textContent = `${c.name} cannot be used: ${c.error}. Nothing is played or rendered until it is ` +
                       'mended or removed.';
    return;
  }
  const { filters, on, preampDb } = c.info;
  let line = `${c.name}: ${filters} filter${filters === 1 ? '' : 's'}` +
             `${on === filters ? '' : ` (${on} on)`}, preamp ${decibels(preampDb)}.`;
  if (!correctsHeadphones(plan)) {
    line += ' The correction applies to headphones only: with speakers or six channels it is not applied ' +
            '(choose Headphones as the output to use it).';
  } else {
    line += ' It corrects the headphone output after ORLA, live and in the download.';
    const left = c.design.leftOut;
    if (left.length > 0) {
      line += ` At ${plan.sampleRate} Hz ${left.length === 1 ? 'one filter lies' : `${left.length} filters lie`} ` +
              'at or above half the sample rate and is left out, as the command leaves it out.';
    }
  }
  text.textContent = line;
}

/** After the correction came or went: the controls, the command, the live worklet. */
function correctionChanged() {
  syncControls();
  const c = page.correction;
  if (c && c.error !== '') {
    stopPlayback();
    fail(new UserError(`${c.name} is not a headphone correction this page can use: ${c.error}. ` +
                       'Nothing is played or rendered until it is mended or removed.'));
  }
  updateLiveCorrection();
}

function updateLiveCorrection() {
  if (!page.live) return;
  const spec = correctionSpec(currentPlan());
  if (spec === page.live.correction) return;
  page.live.correction = spec;
  postLive({ type: 'correction', correction: spec });
}

function downloadName(plan, part) {
  const source = page.source;
  const base = !source ? 'render' : source.demo ? 'orla-demo' : source.name.replace(/\.[^.]*$/, '');
  const output = plan.values.find(([id]) => id === OUTPUT_MODE)[1];
  const piece = part && !part.whole ? `-${seconds(part.start)}-${seconds(part.end)}` : '';
  return `${base}${piece}-orla-${formatHostValue(page.table.parameters[OUTPUT_MODE], output)}.wav`;
}

function seconds(frame) {
  return `${(frame / page.source.sampleRate).toFixed(1)}s`;
}

/** After every change of a setting: the live engines, the controls, the picture and the match. */
function settingsChanged(liveMessage) {
  const before = page.live ? page.live.plan.outputs : null;
  syncControls();
  if (page.live) {
    const plan = currentPlan();
    if (plan.outputs !== before) {
      restartLive();
    } else {
      postLive(liveMessage ?? { type: 'plan', plan, downmixPlan: planDownmix(plan) });
      page.live.plan = plan;
      updateLiveCorrection();
    }
  }
  if (correctionRefused()) stopPlayback();
  scheduleAnalysis();
}

function changeParameter(id, value) {
  page.settings.values.set(id, value);
  settingsChanged({ type: 'set', id, value });
}

function changeOutput(value) {
  page.settings.output = value;
  settingsChanged({ type: 'set', id: OUTPUT_MODE, value });
}

function changeInput(value) {
  page.settings.input = value;
  settingsChanged({ type: 'set', id: INPUT_MODE, value });
}

function applyPreset(name) {
  const preset = page.table.presets.find((p) => p.name === name);
  if (!preset) return;
  page.settings.values = new Map(preset.values.filter(([id]) => id !== OUTPUT_MODE));
  const output = preset.values.find(([id]) => id === OUTPUT_MODE);
  if (output) page.settings.output = output[1];
  settingsChanged(null);
}

function resetSettings() {
  page.settings.values = new Map();
  page.settings.input = null;
  settingsChanged(null);
}

// ---- the sound ------------------------------------------------------------------------------------------

function describeSource(source) {
  const n = source.channels.length;
  let text = `${source.demo ? 'The channel walk demo' : source.name}: ${layoutName(n)} (${n} channels), ` +
             `${source.sampleRate} Hz, ${duration(source.frames / source.sampleRate)}.`;
  if (n === 8) text += ' Its back and side surrounds are folded into Ls and Rs at −3 dB each.';
  if (source.decoder === 'browser') {
    text += ' The browser decoded it; its decoder may round samples differently from the orla command\'s ' +
            'reader, by less than the file\'s own resolution.';
  }
  if (!source.rateKnown) {
    text += ` Its sample rate could not be read from the file, so it was decoded at ${source.sampleRate} Hz.`;
  }
  return text;
}

/** A warning for files whose channels the browser's decoder may have mixed or reordered. */
function sourceWarning(source) {
  if (source.decoder !== 'browser' || source.channels.length <= 2) return '';
  return `Careful: the browser decoded this ${layoutName(source.channels.length)} ${source.format ?? ''} file, ` +
         'and browsers may mix or reorder the channels of multichannel compressed files (Chromium mixes those ' +
         'of 5.1 Ogg Vorbis), so what plays and downloads here can differ from the orla command\'s render. ' +
         'A WAV, AIFF or FLAC copy of the file is read exactly.';
}

function setSource(source) {
  stopPlayback();
  page.source = source;
  page.settings.input = null;
  page.position = 0;
  $('source-info').textContent = describeSource(source);
  const warning = sourceWarning(source);
  $('source-warning').textContent = warning.replace(/ {2,}/g, ' ');
  $('source-warning').hidden = warning === '';
  for (const id of ['ab', 'seek', 'part-here', 'part-all']) $(id).disabled = false;
  const length = source.frames / source.sampleRate;
  $('seek').max = String(Math.floor(length * 10) / 10);
  $('part-start').max = $('part-end').max = String(Math.ceil(length * 10) / 10);
  $('time-length').textContent = duration(length);
  wholePart();
  showPosition(0);
  say(`Ready: ${source.demo ? 'the demo' : source.name}. Press Play to listen.`);
  syncControls();
  scheduleAnalysis();
}

/** A file from the picker or a drop: taken now, or once the module has loaded. */
function takeFile(file, correction = looksLikeCorrection(file ?? { name: '' })) {
  if (!file) return;
  if (correction) {
    if (!page.core) page.pendingCorrection = file;
    else guard(takeCorrection)(file);
    return;
  }
  if (!page.core) {
    page.pending = file;
    say(`Loading the ORLA module… ${file.name} opens as soon as it is ready.`);
    return;
  }
  guard(useFile)(file);
}

async function useFile(file) {
  clearError();
  if (!file) return;
  say(`Reading ${file.name}…`);
  const bytes = await file.arrayBuffer();
  let decoded;
  try {
    decoded = await decodeFile(bytes, file.name);
  } catch (error) {
    say(page.source ? `Still using ${page.source.demo ? 'the demo' : page.source.name}.` : 'No sound chosen yet.');
    throw error;
  }
  const n = decoded.channels.length;
  if (!canRender(n)) {
    say(page.source ? `Still using ${page.source.demo ? 'the demo' : page.source.name}.` : 'No sound chosen yet.');
    throw new UserError(`${file.name} has ${n} channel${n === 1 ? '' : 's'}. ORLA renders stereo (2 channels), ` +
                        'quad (4), 5.1 (6) and 7.1 (8) files.');
  }
  setSource({ name: file.name, demo: false, ...decoded });
}

function useDemo() {
  clearError();
  const channels = page.core.demoSignal(DEMO_RATE);
  const audioBuffer = new AudioBuffer({ numberOfChannels: 6, length: channels[0].length, sampleRate: DEMO_RATE });
  channels.forEach((data, c) => audioBuffer.copyToChannel(data, c));
  setSource({ name: 'demo', demo: true, channels, sampleRate: DEMO_RATE, frames: channels[0].length,
              rateKnown: true, audioBuffer });
}

// ---- live playback --------------------------------------------------------------------------------------

async function contextAt(rate) {
  if (page.context && page.context.sampleRate === rate) return page.context;
  if (page.context) {
    const old = page.context;
    page.context = null;
    await old.close();
  }
  let context;
  try {
    context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
  } catch (error) {
    throw new UserError(`This browser cannot play sound at ${rate} Hz.`);
  }
  await context.audioWorklet.addModule(new URL('orla-processor.js', import.meta.url));
  page.context = context;
  return context;
}

function postLive(message) {
  if (page.live) page.live.node.port.postMessage(message);
}

async function startPlayback(offset) {
  const source = page.source;
  if (!source) return;
  const context = await contextAt(source.sampleRate);
  if (context.state === 'suspended') await context.resume();
  if (page.live || page.source !== source) return;  // a second press, or another sound, while starting
  if (correctionRefused()) return;
  const plan = currentPlan();
  const correction = correctionSpec(plan);
  const node = new AudioWorkletNode(context, 'orla', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    channelCount: plan.sourceChannels,
    channelCountMode: 'explicit',
    channelInterpretation: 'discrete',
    outputChannelCount: [plan.outputs],
    processorOptions: {
      module: page.module, plan, downmixPlan: planDownmix(plan), listen: page.listen,
      matchGain: page.match.gain, limiter: page.safety, correction,
    },
  });
  node.onprocessorerror = () => {
    stopPlayback();
    fail(new UserError('The audio worklet stopped with an error, so playback ended.'));
  };
  node.port.onmessage = (event) => showMeter(event.data);
  const analyser = new AnalyserNode(context, { fftSize: 2048 });
  const destination = context.destination;
  page.deviceChannels = destination.maxChannelCount;
  if (plan.outputs === 6 && destination.maxChannelCount >= 6) {
    destination.channelCount = 6;
    destination.channelInterpretation = 'discrete';
  } else {
    destination.channelCount = 2;
    destination.channelInterpretation = 'speakers';
  }
  node.connect(analyser);
  analyser.connect(destination);
  const timer = setInterval(() => postLive({ type: 'meter' }), 100);
  page.live = { context, node, player: null, analyser, plan, startedAt: 0, timer, correction };
  playFrom(offset);
  $('play').textContent = 'Stop';
  buildMeters(plan);
  showFolding();
  showListening();
  say(`Playing ${source.demo ? 'the demo' : source.name} through ORLA (${outputName(plan.values.find(([id]) => id === OUTPUT_MODE)[1])}).`);
}

/** (Re)starts the sound at offset seconds into the running worklet, whose engines carry on. */
function playFrom(offset) {
  const live = page.live;
  if (live.player) {
    live.player.onended = null;
    live.player.stop();
    live.player.disconnect();
  }
  const player = new AudioBufferSourceNode(live.context, { buffer: page.source.audioBuffer, loop: page.loop });
  player.connect(live.node);
  player.start(live.context.currentTime, offset);
  player.onended = () => {
    if (page.live && page.live.player === player) {
      stopPlayback();
      page.position = 0;
      showPosition(0);
    }
  };
  live.player = player;
  live.startedAt = live.context.currentTime - offset;
}

function stopPlayback() {
  const live = page.live;
  if (!live) return;
  page.position = livePosition();
  page.live = null;
  clearInterval(live.timer);
  live.player.onended = null;
  live.player.stop();
  live.player.disconnect();
  live.node.port.postMessage({ type: 'close' });
  live.node.disconnect();
  live.analyser.disconnect();
  $('play').textContent = 'Play';
  $('meter').textContent = '';
  $('fold-note').hidden = true;
  buildMeters(null);
  showListening();
  if (page.source) say('Stopped.');
}

function livePosition() {
  const live = page.live;
  if (!live) return page.position;
  const length = page.source.frames / page.source.sampleRate;
  const t = Math.max(0, live.context.currentTime - live.startedAt);
  return page.loop ? t % length : Math.min(t, length);
}

function restartLive() {
  if (!page.live) return;
  const offset = livePosition();
  stopPlayback();
  guard(startPlayback)(offset);
}

async function togglePlayback() {
  if (page.live) {
    stopPlayback();
  } else if (!page.starting) {
    page.starting = true;
    try {
      await startPlayback(page.position);
    } finally {
      page.starting = false;
    }
  }
}

/** The seek bar moved to seconds: playback goes on from there, or starts there. */
function seekTo(seconds) {
  const length = page.source.frames / page.source.sampleRate;
  const at = Math.max(0, Math.min(seconds, length));
  page.position = at;
  if (page.live) playFrom(at);
  showPosition(at);
}

function showPosition(seconds) {
  const seek = $('seek');
  if (!page.seeking) seek.value = String(Math.floor(seconds * 10) / 10);
  const length = page.source ? page.source.frames / page.source.sampleRate : 0;
  $('time-position').textContent = duration(seconds);
  seek.setAttribute('aria-valuetext', `${duration(seconds)} of ${duration(length)}`);
}

const METER_FLOOR_DB = -60;

function meterNames(plan) {
  if (plan.outputs === 6) return ['L', 'R', 'C', 'LFE', 'Ls', 'Rs'];
  const output = plan.values.find(([id]) => id === OUTPUT_MODE)[1];
  return output === 1 ? ['Left ear', 'Right ear'] : ['Left', 'Right'];
}

/** A bar per output channel while playing (none while stopped). */
function buildMeters(plan) {
  const box = $('meters');
  if (!plan) {
    for (const fill of box.querySelectorAll('.fill')) fill.style.width = '0%';
    $('reduction').textContent = 'Limiter 0.0 dB';
    return;
  }
  box.replaceChildren(...meterNames(plan).map((name) => {
    const item = document.createElement('span');
    item.className = 'meter';
    const label = document.createElement('span');
    label.className = 'meter-name';
    label.textContent = name;
    const bar = document.createElement('span');
    bar.className = 'bar';
    bar.setAttribute('role', 'meter');
    bar.setAttribute('aria-label', `${name} level`);
    bar.setAttribute('aria-valuemin', String(METER_FLOOR_DB));
    bar.setAttribute('aria-valuemax', '0');
    bar.setAttribute('aria-valuenow', String(METER_FLOOR_DB));
    const fill = document.createElement('span');
    fill.className = 'fill';
    bar.append(fill);
    item.append(label, bar);
    return item;
  }));
}

function showMeter(message) {
  if (message.type !== 'meter' || !page.live) return;
  const position = livePosition();
  showPosition(position);
  const bars = $('meters').querySelectorAll('.bar');
  message.peaks.forEach((peak, c) => {
    const db = peak > 0 ? Math.max(METER_FLOOR_DB, 20 * Math.log10(peak)) : METER_FLOOR_DB;
    if (!bars[c]) return;
    bars[c].firstChild.style.width = `${(100 * (db - METER_FLOOR_DB) / -METER_FLOOR_DB).toFixed(1)}%`;
    bars[c].classList.toggle('hot', peak >= 10 ** (-0.1 / 20) - 1e-6);
    bars[c].setAttribute('aria-valuenow', db.toFixed(1));
  });
  const reduction = page.safety && message.limiterGain < 1 ? -20 * Math.log10(message.limiterGain) : 0;
  $('reduction').textContent = `Limiter ${reduction > 0 ? '−' : ''}${reduction.toFixed(1)} dB`;
  $('reduction').classList.toggle('acting', reduction > 0.05);
  const parts = [`${duration(position)} of ${duration(page.source.frames / page.source.sampleRate)}`];
  const peak = Math.max(0, ...message.peaks);
  parts.push(peak > 0 ? `peak ${signed(20 * Math.log10(peak), 1)} dBFS` : 'silent');
  if (reduction > 0) parts.push(`safety limiter −${reduction.toFixed(1)} dB`);
  $('meter').textContent = parts.join(' · ');
}

/** The live output's level in dBFS over the analyser's last 2048 frames (a mono sum of the outputs). */
function liveLevel() {
  if (!page.live) return null;
  const data = new Float32Array(page.live.analyser.fftSize);
  page.live.analyser.getFloatTimeDomainData(data);
  let sum = 0;
  for (const v of data) sum += v * v;
  return sum > 0 ? 10 * Math.log10(sum / data.length) : -Infinity;
}

/** Six channels on a device with fewer: the browser folds them, which the listener should know. */
function showFolding() {
  const note = $('fold-note');
  const live = page.live;
  const folding = live !== null && live.plan.outputs === 6 && page.deviceChannels < 6;
  note.hidden = !folding;
  if (folding) {
    note.textContent = `This device plays ${page.deviceChannels} channel${page.deviceChannels === 1 ? '' : 's'}, ` +
                       'so the browser folds the six channels to two as it plays them: you hear a plain mix of ' +
                       'them, not ORLA\'s rendering for headphones or speakers. The download holds all six.';
  }
}

function toggleListen() {
  page.listen = page.listen === 'orla' ? 'downmix' : 'orla';
  postLive({ type: 'listen', which: page.listen });
  showListening();
}

function showListening() {
  const downmix = page.listen === 'downmix';
  $('ab').setAttribute('aria-pressed', String(downmix));
  const { gain } = page.match;
  const match = gain === 1 ? 'at its own level' : `${signed(20 * Math.log10(gain), 1)} dB to match ORLA's loudness`;
  const what = downmix ? `the plain stereo down-mix without ORLA, ${match}` : 'ORLA';
  // "Now playing" only while something plays.
  $('ab-info').textContent = page.live ? `Now playing: ${what}.`
                                       : `Play plays ${what}; A/B switches at once while playing.`;
}

// ---- analysis: the response picture and the loudness match ------------------------------------------------

function scheduleAnalysis() {
  clearTimeout(page.analysisTimer);
  page.analysisTimer = setTimeout(guard(analyseSettings), 150);
}

/** Up to EXCERPT_SECONDS of the sound: all of it, or eight pieces spread over it. */
function excerpt(source) {
  const limit = EXCERPT_SECONDS * source.sampleRate;
  if (source.frames <= limit) return { planar: source.channels, frames: source.frames };
  const piece = Math.floor(limit / 8);
  const planar = source.channels.map(() => new Float32Array(piece * 8));
  for (let k = 0; k < 8; k++) {
    const start = Math.floor((source.frames - piece) * k / 7);
    source.channels.forEach((data, c) => planar[c].set(data.subarray(start, start + piece), k * piece));
  }
  return { planar, frames: piece * 8 };
}

async function analyseSettings() {
  const run = ++page.analysisRun;
  const plan = currentPlan();
  page.analysis = { ...analyse(measureResponses(page.core, plan)), plan };
  drawPicture();
  if (!page.source) return;
  const source = page.source;
  const { planar, frames } = excerpt(source);
  let last = performance.now();
  const onChunk = async () => {
    if (run !== page.analysisRun) throw CANCELLED;
    if (performance.now() - last > 25) {
      await pause();
      last = performance.now();
    }
  };
  const orla = await renderPlanar(page.core, plan, planar, frames, { onChunk });
  const downmix = await renderPlanar(page.core, planDownmix(plan), planar, frames, { onChunk });
  if (run !== page.analysisRun) return;
  const loudOrla = integratedLoudness(orla, plan.outputs, source.sampleRate);
  const loudDownmix = integratedLoudness(downmix, 2, source.sampleRate);
  page.match = { gain: matchingGain(loudOrla, loudDownmix), orla: loudOrla, downmix: loudDownmix };
  postLive({ type: 'match', gain: page.match.gain });
  showListening();
}

function outputNames(plan) {
  if (plan.outputs === 6) {
    return ['Left output', 'Right output', 'Centre output', 'LFE output', 'Left surround output',
            'Right surround output'];
  }
  const output = plan.values.find(([id]) => id === OUTPUT_MODE)[1];
  return output === 1 ? ['Left ear', 'Right ear'] : ['Left speaker', 'Right speaker'];
}

function drawPicture() {
  const analysis = page.analysis;
  if (!analysis) return;
  const names = outputNames(analysis.plan);
  const canvas = $('response');
  page.picture = drawResponses(canvas, analysis, names);
  const high = analysis.frequencies[analysis.frequencies.length - 1];
  canvas.setAttribute('aria-label', `Frequency response in dB of the input channels ${analysis.names.join(', ')} ` +
                      `at the ${names.map((n) => n.toLowerCase()).join(', ')}, 20 Hz to ` +
                      `${high >= 1000 ? `${Math.round(high / 1000)} kHz` : `${Math.round(high)} Hz`}`);
  const legend = $('legend');
  legend.replaceChildren(...analysis.names.map((name) => {
    const item = document.createElement('li');
    item.style.setProperty('--swatch', CHANNEL_COLOURS[name]);
    item.textContent = name;
    return item;
  }));
  // A row per input and output, a column per frequency: narrow enough for a phone.
  const frequencies = [100, 1000, 5000];
  const table = $('response-table');
  const head = document.createElement('tr');
  head.append(...['Input', 'Output', ...frequencies.map((f) => (f >= 1000 ? `${f / 1000} kHz` : `${f} Hz`))]
    .map((t) => Object.assign(document.createElement('th'), { textContent: t, scope: 'col' })));
  const levels = frequencies.map((f) => levelAt(analysis, f));
  const short = meterNames(analysis.plan);
  const rows = [];
  analysis.names.forEach((name, input) => {
    short.forEach((outputName, output) => {
      const row = document.createElement('tr');
      if (output === 0) {
        row.append(Object.assign(document.createElement('th'), { textContent: name, scope: 'rowgroup',
                                                                  rowSpan: short.length }));
      }
      row.append(Object.assign(document.createElement('th'), { textContent: outputName, scope: 'row' }));
      for (const atFrequency of levels) {
        const db = atFrequency[input][output];
        row.append(Object.assign(document.createElement('td'), {
          textContent: Number.isFinite(db) ? signed(db, 1) : 'silent',
        }));
      }
      rows.push(row);
    });
  });
  table.replaceChildren(head, ...rows);
}

// ---- download -------------------------------------------------------------------------------------------

/** The part the download renders, in frames: {start, end, whole}; throws UserError for an empty part. */
function chosenPart() {
  const { frames, sampleRate } = page.source;
  const read = (id, fallback) => {
    const value = $(id).valueAsNumber;
    return Number.isFinite(value) ? value : fallback;
  };
  const start = Math.max(0, Math.min(frames, Math.round(read('part-start', 0) * sampleRate)));
  const end = Math.max(0, Math.min(frames, Math.round(read('part-end', frames / sampleRate) * sampleRate)));
  if (end <= start) {
    throw new UserError('The part to download is empty: its end must come after its start.');
  }
  return { start, end, whole: start === 0 && end === frames };
}

function wholePart() {
  const source = page.source;
  $('part-start').value = '0';
  $('part-end').value = String(Math.ceil(source.frames / source.sampleRate * 10) / 10);
}

async function downloadRender() {
  const source = page.source;
  if (!source) return;
  clearError();
  const plan = currentPlan();
  if (correctionRefused()) {
    throw new UserError(`${page.correction.name} cannot be used: ${page.correction.error}. Mend or remove it to ` +
                        'download.');
  }
  const correction = correctionSpec(plan);
  const part = chosenPart();
  const frames = part.end - part.start;
  wavHeader(plan.outputs, plan.sampleRate, frames);  // refuses a render too long for WAV at once
  const button = $('download');
  const progress = $('download-progress');
  button.disabled = true;
  page.downloading = true;
  progress.hidden = false;
  progress.value = 0;
  const name = downloadName(plan, part);
  say(`Rendering ${name}…`);
  try {
    const parts = [];
    let last = performance.now();
    const planar = part.whole ? source.channels : source.channels.map((c) => c.subarray(part.start, part.end));
    await renderPlanar(page.core, plan, planar, frames, {
      limit: page.safety,
      correction,
      sink: (view) => parts.push(view.slice()),
      onChunk: async (done, total) => {
        if (performance.now() - last > 30) {
          progress.value = done / total;
          await pause();
          last = performance.now();
        }
      },
    }).catch((error) => {
      if (!(error instanceof CorrectionOverflow)) throw error;
      throw new UserError(`The headphone correction ${page.correction.name} drives the render beyond what a ` +
                          `float holds from ${duration(error.frame / plan.sampleRate)} on, so nothing was saved: ` +
                          'lower its preamp.');
    });
    const blob = wavBlob(parts, plan.outputs, plan.sampleRate, frames);
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    const from = part.whole ? '' : ` (from frame ${part.start} to ${part.end})`;
    say(`Saved ${name}: ${frames} frames of ${plan.outputs} channels at ${plan.sampleRate} Hz${from}.`);
  } finally {
    page.downloading = false;
    button.disabled = correctionRefused();
    progress.hidden = true;
  }
}

// ---- checks from outside the page (the browser tests, or a developer's console) --------------------------

/**
 * The current render (what the download holds) made in the audio worklet of an OfflineAudioContext, lined
 * up with the input as the download is: below 25.6 kHz the worklet runs on past the sound's end by the
 * library's latency (the sound source then gives silence), and that many frames are dropped from the head.
 */
async function renderInWorklet() {
  const source = page.source;
  const plan = currentPlan();
  const latency = page.core.latencyFrames(source.sampleRate);
  const context = new OfflineAudioContext({ numberOfChannels: plan.outputs, length: source.frames + latency,
                                            sampleRate: source.sampleRate });
  await context.audioWorklet.addModule(new URL('orla-processor.js', import.meta.url));
  const node = new AudioWorkletNode(context, 'orla', {
    numberOfInputs: 1, numberOfOutputs: 1, channelCount: plan.sourceChannels, channelCountMode: 'explicit',
    channelInterpretation: 'discrete', outputChannelCount: [plan.outputs],
    processorOptions: { module: page.module, plan, downmixPlan: planDownmix(plan), listen: 'orla', matchGain: 1,
                        limiter: page.safety, correction: correctionSpec(plan) },
  });
  context.destination.channelInterpretation = 'discrete';
  const player = new AudioBufferSourceNode(context, { buffer: source.audioBuffer });
  player.connect(node);
  node.connect(context.destination);
  player.start(0);
  const rendered = await context.startRendering();
  const out = new Float32Array(source.frames * plan.outputs);
  for (let c = 0; c < plan.outputs; c++) {
    const data = rendered.getChannelData(c);
    for (let i = 0; i < source.frames; i++) out[i * plan.outputs + c] = data[latency + i];
  }
  return out;
}

window.orla = {
  plan: () => currentPlan(),
  commandOptions: () => commandOptions(currentPlan(), page.table, page.safety,
                                        correctionSpec(currentPlan()) ? page.correction.name : null),
  renderOnMainThread: () => renderPlanar(page.core, currentPlan(), page.source.channels, page.source.frames,
                                         { limit: page.safety, correction: correctionSpec(currentPlan()) }),
  renderInWorklet,
  liveLevel,
  position: () => livePosition(),
  isPlaying: () => page.live !== null,
  match: () => ({ ...page.match }),
  analysed: () => page.analysis !== null,
  picture: () => page.picture,
  deviceChannels: () => page.deviceChannels,
};

// ---- start ----------------------------------------------------------------------------------------------

/** The file picker and drops, wired before the module loads so that a file chosen meanwhile is kept. */
function wireFiles() {
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    $('file').value = '';
    takeFile(file);
  });
  $('eq-file').addEventListener('change', () => {
    const file = $('eq-file').files[0];
    $('eq-file').value = '';
    takeFile(file, true);
  });
  // A file dropped anywhere on the page is taken, never opened in place of the page: a text file as the
  // headphone correction, anything else as the sound.
  const drop = $('drop');
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFile(event.dataTransfer && event.dataTransfer.files[0]);
  });
  // Chosen before this script ran (a slow connection): take it as well.
  if ($('file').files.length > 0) takeFile($('file').files[0]);
}

// Where typing goes: B and Space are left to these.
const TEXT_ENTRY = 'textarea, [contenteditable], input:not([type="checkbox"]):not([type="radio"]):not([type="range"])' +
                   ':not([type="button"]):not([type="file"])';
const SEEK_KEYS = { ArrowLeft: -5, ArrowDown: -5, ArrowRight: 5, ArrowUp: 5, PageDown: -30, PageUp: 30 };

function wire() {
  $('demo').addEventListener('click', guard(useDemo));
  $('play').addEventListener('click', guard(togglePlayback));
  $('ab').addEventListener('click', guard(toggleListen));
  $('download').addEventListener('click', guard(downloadRender));
  $('eq-remove').addEventListener('click', removeCorrection);
  $('output').addEventListener('change', guard(() => changeOutput(Number($('output').value))));
  $('input').addEventListener('change', guard(() => changeInput(Number($('input').value))));
  $('preset').addEventListener('change', guard(() => applyPreset($('preset').value)));
  $('reset').addEventListener('click', guard(resetSettings));
  $('loop').addEventListener('change', () => {
    page.loop = $('loop').checked;
    if (page.live) page.live.player.loop = page.loop;
  });
  $('safety').addEventListener('change', () => {
    page.safety = $('safety').checked;
    postLive({ type: 'limiter', enabled: page.safety });
    syncControls();
  });

  const seek = $('seek');
  seek.addEventListener('input', () => {
    page.seeking = true;
    $('time-position').textContent = duration(seek.valueAsNumber);
  });
  seek.addEventListener('change', guard(() => {
    page.seeking = false;
    seekTo(seek.valueAsNumber);
  }));
  seek.addEventListener('keydown', (event) => {
    const step = SEEK_KEYS[event.key];
    if (step === undefined || !page.source) return;
    event.preventDefault();
    guard(seekTo)(livePosition() + step);
  });
  $('part-here').addEventListener('click', () => {
    const start = Math.floor(livePosition() * 10) / 10;
    $('part-start').value = String(start);
    if ($('part-end').valueAsNumber <= start) $('part-end').value = $('part-end').max;
  });
  $('part-all').addEventListener('click', wholePart);

  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || !page.source) return;
    const target = event.target;
    if (target.closest && target.closest(TEXT_ENTRY)) return;
    if (event.key === 'b' || event.key === 'B') {
      event.preventDefault();
      guard(toggleListen)();
    } else if (event.key === ' ' && !(target.closest && target.closest('button, summary, a, input, select'))) {
      event.preventDefault();
      guard(togglePlayback)();
    }
  });
  // What scrolls into view (a focused control, a heading) comes to rest below the transport bar.
  new ResizeObserver(() => {
    document.documentElement.style.scrollPaddingTop = `${$('transport').offsetHeight + 8}px`;
  }).observe($('transport'));
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(drawPicture, 100);
  });
}

/**
 * The service worker keeps the site for offline use; a page without one works as before. A page that
 * came from the cache while a newer site was published says so once the new one has been kept.
 */
function registerServiceWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  const updating = navigator.serviceWorker.controller !== null;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (updating) say('A new version of this page has been saved for offline use: reload the page to use it.');
  });
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

async function start() {
  if (typeof AudioWorkletNode !== 'function' || typeof WebAssembly !== 'object') {
    throw new UserError('This browser has no Web Audio worklets or no WebAssembly, which the page needs. ' +
                        'A current Chrome, Edge, Firefox or Safari has both.');
  }
  try {
    page.module = await loadModule(new URL('orla.wasm', import.meta.url));
  } catch (error) {
    const local = location.protocol === 'file:';
    throw new UserError(local ? 'The page cannot load orla.wasm from a file: serve its folder over HTTP ' +
                                '(python3 -m http.server --bind 127.0.0.1 -d <folder>) and open it from there.'
                              : `The page could not load orla.wasm (${error.message}).`);
  }
  page.core = await instantiate(page.module);
  page.table = page.core.table();
  buildControls();
  wire();
  syncControls();
  showListening();
  $('demo').disabled = false;
  say('Choose a sound file or use the demo.');
  scheduleAnalysis();
  registerServiceWorker();
  if (page.pendingCorrection) {
    const file = page.pendingCorrection;
    page.pendingCorrection = null;
    guard(takeCorrection)(file);
  }
  if (page.pending) {
    const file = page.pending;
    page.pending = null;
    guard(useFile)(file);
  }
}

wireFiles();
window.orla.ready = new Promise((resolve) => {
  start().then(resolve, (error) => {
    fail(error);
    say('The page cannot work in this browser.');
    resolve();
  });
});
