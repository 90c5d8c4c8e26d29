// What the browser tests share: the site served by Python's http.server on 127.0.0.1 (the way the README
// serves it), headless Chromium driven by puppeteer-core, WAV files written and read here, the orla
// command, and sample-for-sample comparison.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const SITE = process.env.ORLA_WEB_SITE;
export const ORLA = process.env.ORLA_CLI;
export const CHROMIUM = process.env.ORLA_CHROMIUM || '/usr/bin/chromium';

/** Where the tests keep what a person looks at afterwards (screenshots): the build's test folder. */
export const ARTEFACTS = process.env.ORLA_WEB_ARTEFACTS || path.join(process.cwd(), 'artefacts');

export function workdir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `orla-web-${name}-`));
}

// ---- server and browser ---------------------------------------------------------------------------------

/** python3 -m http.server on a free port of 127.0.0.1; resolves to {url, stop}. */
export async function serveSite(site = SITE) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '-d', site, '0'],
                       { stdio: ['ignore', 'pipe', 'pipe'] });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`http.server did not start: ${seen}`)), 10000);
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}: ${seen}`)));
  });
  server.stderr.resume();  // its request log
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

/** Headless Chromium; --no-sandbox only for root, which Chromium refuses to run without it. */
export async function launchBrowser(downloads) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
                                           userDataDir: workdir('profile') });
  if (downloads) {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  }
  return browser;
}

/**
 * A page of the site, ready; problems collects every uncaught error and console error, and responses the
 * content types served per file name.
 */
export async function openPage(browser, url, viewport = { width: 1100, height: 1400 }, options = {}) {
  const page = await browser.newPage();
  const problems = [];
  const responses = new Map();
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('response', (response) => {
    responses.set(new URL(response.url()).pathname, response.headers()['content-type']);
  });
  await page.setViewport(viewport);
  if (options.before) await options.before(page);
  await page.goto(url);
  if (options.wait !== false) await page.evaluate(() => window.orla.ready);
  return { page, problems, responses };
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Waits until fn (evaluated in the page) returns a truthy value; returns it. */
export async function until(page, fn, arg, timeout = 20000) {
  const handle = await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  return handle.jsonValue();
}

/** Picks a file through the page's file input and waits for the page to take or refuse it. */
export async function pickFile(page, file) {
  const before = await page.$eval('#source-info', (e) => e.textContent);
  await page.$eval('#error', (e) => { e.hidden = true; e.textContent = ''; });
  const input = await page.$('#file');
  await input.uploadFile(file);
  await until(page, (previous) => document.querySelector('#source-info').textContent !== previous ||
                                  !document.querySelector('#error').hidden, before);
  // The picture and the loudness match follow a change of sound.
  await until(page, () => window.orla.analysed());
}

/** Picks a headphone correction file through the page's EQ file input and waits for the page to read it. */
export async function pickCorrection(page, file) {
  const before = await page.$eval('#eq-info', (e) => e.textContent);
  await (await page.$('#eq-file')).uploadFile(file);
  await until(page, (previous) => document.querySelector('#eq-info').textContent !== previous, before);
}

/**
 * A headphone correction file in the parametric text format with every kind of line the page passes to
 * the support library: a comment, two preamps (one with its unit attached), peaking, shelves by Q and by slope, a low-pass, a notch, a
 * filter that is off, and one at 12 kHz that a rate below 24 kHz leaves out.
 */
export const CORRECTION_TEXT = [
  '# a headphone correction',
  'Preamp: -4.5 dB',
  'Preamp: -1.2dB',
  'Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70',
  'Filter 2: ON LSC Fc 90 Hz Gain 6.5 dB Q 0.71',
  'Filter 3: ON HSC 6dB Fc 8000 Hz Gain -2.5 dB',
  'Filter 4: ON PK Fc 2900 Hz Gain 4.0 dB Q 2.4',
  'Filter 5: OFF PK Fc 500 Hz Gain 9 dB Q 1',
  'Filter 6: ON NO Fc 6100 Hz Q 12',
  'Filter 7: ON PK Fc 12 kHz Gain 3 dB Q 1.5',
  'Filter 8: ON LP Fc 10500 Hz',
  '',
].join('\n');

/**
 * Sets a generated control (by parameter symbol), the output or input select or the safety limiter's box
 * as a user would.
 */
export async function setControl(page, name, value) {
  const selector = ['output', 'input', 'safety', 'preset'].includes(name) ? `#${name}` : `#p-${name}`;
  await page.$eval(selector, (element, v) => {
    if (element.type === 'checkbox') {
      if (element.checked !== Boolean(v)) element.click();
      return;
    }
    element.value = String(v);
    element.dispatchEvent(new Event(element.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  }, value);
}

/** An interleaved Float32Array computed in the page by expression (which returns one or a promise of one). */
export async function floatsFromPage(page, expression) {
  const text = await page.evaluate(async (source) => {
    const floats = await (0, eval)(source);
    const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }, expression);
  const bytes = Buffer.from(text, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
}

// ---- WAV files ------------------------------------------------------------------------------------------

const MASKS = { 1: 0x4, 2: 0x3, 3: 0x7, 4: 0x33, 6: 0x3f, 8: 0x63f };
const SUBTYPE_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71]);

/**
 * Writes interleaved samples as a WAVE_FORMAT_EXTENSIBLE file: 32-bit float, or 16-bit PCM with
 * pcm16 (samples then are multiples of 1/32768, which both readers take exactly).
 */
export function writeWav(file, interleaved, channels, rate, { pcm16 = false } = {}) {
  const bytesPerSample = pcm16 ? 2 : 4;
  const data = Buffer.alloc(interleaved.length * bytesPerSample);
  for (let i = 0; i < interleaved.length; i++) {
    if (pcm16) data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(interleaved[i] * 32768))), i * 2);
    else data.writeFloatLE(interleaved[i], i * 4);
  }
  const fmt = Buffer.alloc(40);
  fmt.writeUInt16LE(0xfffe, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * bytesPerSample, 8);
  fmt.writeUInt16LE(channels * bytesPerSample, 12);
  fmt.writeUInt16LE(bytesPerSample * 8, 14);
  fmt.writeUInt16LE(22, 16);
  fmt.writeUInt16LE(bytesPerSample * 8, 18);
  fmt.writeUInt32LE(MASKS[channels] ?? 0, 20);
  fmt.writeUInt16LE(pcm16 ? 1 : 3, 24);
  SUBTYPE_TAIL.copy(fmt, 26);
  const chunk = (id, body) => {
    const header = Buffer.alloc(8);
    header.write(id, 0, 'latin1');
    header.writeUInt32LE(body.length, 4);
    return Buffer.concat([header, body, Buffer.alloc(body.length & 1)]);
  };
  const body = Buffer.concat([Buffer.from('WAVE', 'latin1'), chunk('fmt ', fmt), chunk('data', data)]);
  fs.writeFileSync(file, Buffer.concat([chunk('RIFF', body).subarray(0, 8), body]));
}

/**
 * The same samples as an RF64 file: the RIFF and data sizes 0xFFFFFFFF, the real ones in the ds64 chunk
 * (RIFF size, data size, sample count, table length), as a file past 4 GiB is written.
 */
export function writeRf64(file, interleaved, channels, rate, options) {
  writeWav(file, interleaved, channels, rate, options);
  const wav = fs.readFileSync(file);
  const body = wav.subarray(12);  // fmt and data chunks
  const dataAt = body.indexOf('data', 0, 'latin1');
  const dataSize = body.readUInt32LE(dataAt + 4);
  const ds64 = Buffer.alloc(8 + 28);
  ds64.write('ds64', 0, 'latin1');
  ds64.writeUInt32LE(28, 4);
  const riffSize = 4 + ds64.length + body.length;
  ds64.writeBigUInt64LE(BigInt(riffSize), 8);
  ds64.writeBigUInt64LE(BigInt(dataSize), 16);
  ds64.writeBigUInt64LE(BigInt(dataSize / (channels * (options?.pcm16 ? 2 : 4))), 24);
  body.writeUInt32LE(0xffffffff, dataAt + 4);
  const head = Buffer.alloc(12);
  head.write('RF64', 0, 'latin1');
  head.writeUInt32LE(0xffffffff, 4);
  head.write('WAVE', 8, 'latin1');
  fs.writeFileSync(file, Buffer.concat([head, ds64, body]));
}

function extended(rate) {
  // An 80-bit extended float of an integer rate.
  const out = Buffer.alloc(10);
  const exponent = Math.floor(Math.log2(rate));
  out.writeUInt16BE(16383 + exponent, 0);
  const mantissa = BigInt(rate) << BigInt(63 - exponent);
  out.writeBigUInt64BE(mantissa, 2);
  return out;
}

/**
 * Writes interleaved samples as AIFF (big-endian integers of bits bits) or AIFF-C: compression 'sowt'
 * (little-endian integers) or 'fl32' (floats). Integer samples are rounded to their width.
 */
export function writeAiff(file, interleaved, channels, rate, { bits = 16, compression = 'NONE' } = {}) {
  const float = compression === 'fl32';
  const width = float ? 4 : bits / 8;
  const data = Buffer.alloc(interleaved.length * width);
  const full = 2 ** ((float ? 32 : bits) - 1);
  for (let i = 0; i < interleaved.length; i++) {
    const at = i * width;
    if (float) {
      data.writeFloatBE(interleaved[i], at);
      continue;
    }
    const v = Math.max(-full, Math.min(full - 1, Math.round(interleaved[i] * full)));
    if (compression === 'sowt') data.writeIntLE(v, at, width);
    else data.writeIntBE(v, at, width);
  }
  const aifc = compression !== 'NONE';
  const comm = Buffer.alloc(aifc ? 18 + 4 + 2 : 18);
  comm.writeUInt16BE(channels, 0);
  comm.writeUInt32BE(interleaved.length / channels, 2);
  comm.writeUInt16BE(float ? 32 : bits, 6);
  extended(rate).copy(comm, 8);
  if (aifc) comm.write(compression, 18, 'latin1');  // and an empty name (a count byte and a pad byte)
  const chunk = (id, bodyBytes) => {
    const header = Buffer.alloc(8);
    header.write(id, 0, 'latin1');
    header.writeUInt32BE(bodyBytes.length, 4);
    return Buffer.concat([header, bodyBytes, Buffer.alloc(bodyBytes.length & 1)]);
  };
  const chunks = [Buffer.from(aifc ? 'AIFC' : 'AIFF', 'latin1')];
  if (aifc) chunks.push(chunk('FVER', Buffer.from([0xa2, 0x80, 0x51, 0x40])));
  chunks.push(chunk('COMM', comm), chunk('SSND', Buffer.concat([Buffer.alloc(8), data])));
  const body = Buffer.concat(chunks);
  const head = Buffer.alloc(8);
  head.write('FORM', 0, 'latin1');
  head.writeUInt32BE(body.length, 4);
  fs.writeFileSync(file, Buffer.concat([head, body]));
}

/** Reads a 32-bit float WAV file (plain or extensible): {channels, rate, frames, samples}. */
export function readWav(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error(`${file} is not a WAV file`);
  }
  let format = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    const body = at + 8;
    if (id === 'fmt ') {
      const tag = bytes.readUInt16LE(body);
      format = {
        tag: tag === 0xfffe ? bytes.readUInt16LE(body + 24) : tag,
        channels: bytes.readUInt16LE(body + 2),
        rate: bytes.readUInt32LE(body + 4),
        bits: bytes.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      if (!format || format.tag !== 3 || format.bits !== 32) throw new Error(`${file} does not hold 32-bit floats`);
      const samples = new Float32Array(size / 4);
      for (let i = 0; i < samples.length; i++) samples[i] = bytes.readFloatLE(body + i * 4);
      return { channels: format.channels, rate: format.rate, frames: samples.length / format.channels, samples };
    }
    at = body + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

// ---- signals --------------------------------------------------------------------------------------------

/**
 * A test signal of frames frames: on every channel its own noise (an xorshift stream, low-passed to
 * varying degrees), a tone, an impulse, a stretch of silence and a loud burst that drives the limiters and
 * bass enhancers. Samples are multiples of 1/32768 so that 16-bit files hold them exactly.
 */
export function testSignal(channels, rate, frames) {
  const out = new Float32Array(frames * channels);
  for (let c = 0; c < channels; c++) {
    let x = (0x9e3779b9 * (c + 1)) >>> 0 || 1;
    let low = 0;
    const tone = 55 * 2 ** (c * 0.7);
    const smoothing = 0.05 + 0.12 * c;
    for (let i = 0; i < frames; i++) {
      x ^= x << 13; x >>>= 0;
      x ^= x >>> 17;
      x ^= x << 5; x >>>= 0;
      const noise = (x / 2 ** 32) * 2 - 1;
      low += smoothing * (noise - low);
      const t = i / rate;
      let s = 0.3 * low + 0.2 * Math.sin(2 * Math.PI * tone * t);
      if (i === Math.floor(frames / 5) + c * 97) s = 0.9;
      const quiet = i > frames * 0.4 && i < frames * 0.5;
      const loud = i > frames * 0.6 && i < frames * 0.7;
      if (quiet) s *= 1e-4;
      if (loud) s = Math.max(-1, Math.min(1, s * 3));
      out[i * channels + c] = Math.round(s * 32767) / 32768;
    }
  }
  return out;
}

// ---- the command and comparison -------------------------------------------------------------------------

/** Runs the orla command; throws with its error output when it fails. */
export function orla(...args) {
  const result = spawnSync(ORLA, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`orla ${args.join(' ')} failed (${result.status}): ${result.stderr}`);
  return result;
}

/** Bit-for-bit equality of two float arrays; the message names the first difference. */
export function sameSamples(actual, expected, channels) {
  if (actual.length !== expected.length) return `${actual.length} samples instead of ${expected.length}`;
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  const b = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
  let first = -1;
  let count = 0;
  let largest = 0;
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      count++;
      largest = Math.max(largest, Math.abs(actual[i] - expected[i]));
    }
  }
  if (count === 0) return null;
  return `${count} of ${a.length} samples differ, the first at frame ${Math.floor(first / channels)} channel ` +
         `${first % channels} (${actual[first]} instead of ${expected[first]}), the largest by ${largest}`;
}
