// The page as a user meets it: it loads cleanly with every control labelled and fits a phone, the
// response picture is drawn from the settings, the download button saves what `orla render` and `orla
// demo` write, live playback follows the controls and the A/B switch, and files it cannot render get a
// clear message rather than an error in the console.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  CORRECTION_TEXT, launchBrowser, openPage, orla, pickCorrection, pickFile, readWav, sameSamples, serveSite, setControl, sleep, testSignal, until,
  workdir, writeWav,
} from './harness.mjs';

const dir = workdir('page');
const downloads = workdir('downloads');
let server;
let browser;

before(async () => {
  server = await serveSite();
  browser = await launchBrowser(downloads);
});

after(async () => {
  await browser?.close();
  server?.stop();
});

async function downloaded(name, timeout = 30000) {
  const file = path.join(downloads, name);
  for (const start = Date.now(); Date.now() - start < timeout; await sleep(100)) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) return file;
  }
  throw new Error(`no download ${name} in ${downloads}: ${fs.readdirSync(downloads).join(', ')}`);
}

/**
 * The live output's level (dBFS): the loudest of five readings a quarter of a second apart, since a
 * busy machine may drop a buffer now and then, which only ever lowers a reading.
 */
async function liveLevel(page) {
  let level = -Infinity;
  for (let i = 0; i < 5; i++) {
    await sleep(250);
    level = Math.max(level, await page.evaluate(() => window.orla.liveLevel()));
  }
  return level;
}

function canvasInk(page) {
  return page.$eval('#response', (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let painted = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) painted++;
    return painted;
  });
}

function tableText(page) {
  return page.$eval('#response-table', (table) => table.textContent);
}

function rowNames(page) {
  return page.$$eval('#response-table tr th[scope="rowgroup"]', (cells) => cells.map((c) => c.textContent));
}

/** Pixels of the curves' colours (not the grey grid and labels) inside each panel of the response picture. */
function panelInk(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('#response');
    const scale = canvas.width / canvas.clientWidth;
    return window.orla.picture().panels.map((p) => {
      const { data } = canvas.getContext('2d').getImageData(Math.round(p.x * scale) + 2, Math.round(p.y * scale) + 2,
                                                             Math.round(p.w * scale) - 4, Math.round(p.h * scale) - 4);
      let painted = 0;
      for (let i = 0; i < data.length; i += 4) {
        const [r, g, b, a] = data.subarray(i, i + 4);
        if (a > 128 && Math.max(r, g, b) - Math.min(r, g, b) > 60) painted++;
      }
      return painted;
    });
  });
}

describe('the page', () => {
  test('loads cleanly, serves the module as application/wasm and labels every control', async () => {
    const { page, problems, responses } = await openPage(browser, server.url);
    assert.equal(responses.get('/orla.wasm'), 'application/wasm');
    assert.equal(await page.$eval('#error', (e) => e.hidden), true);
    const unlabelled = await page.$$eval('input, select, button, canvas', (elements) =>
      elements.filter((e) => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') &&
                             !(e.textContent || '').trim())
        .map((e) => e.id || e.outerHTML.slice(0, 60)));
    assert.deepEqual(unlabelled, []);
    // Every parameter with a control comes from the parameter table: 19 of the 24 (processing, the bypass
    // gain and the six-channel permission have none; input and output their own selects).
    assert.equal(await page.$$eval('#controls input, #controls select', (e) => e.length), 19);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('fits a phone screen', async () => {
    const { page, problems } = await openPage(browser, server.url, { width: 375, height: 800, isMobile: true });
    await until(page, () => window.orla.analysed());
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `the page is ${width} px wide on a 375 px screen`);
    assert.ok(await canvasInk(page) > 1000);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('draws the response of the current settings', async () => {
    const { page, problems } = await openPage(browser, server.url);
    await until(page, () => window.orla.analysed());
    assert.ok(await canvasInk(page) > 5000, 'the canvas is blank');
    // Without a sound the picture shows 5.1 to headphones.
    assert.deepEqual(await rowNames(page), ['L', 'R', 'C', 'LFE', 'Ls', 'Rs']);
    const input = path.join(dir, 'stereo.wav');
    writeWav(input, testSignal(2, 48000, 48000), 2, 48000);
    await pickFile(page, input);
    await until(page, () => document.querySelectorAll('#response-table tr').length === 1 + 2 * 2);
    assert.deepEqual(await rowNames(page), ['L', 'R']);
    const before = await tableText(page);
    await setControl(page, 'output', 0);
    await setControl(page, 'spatial_mode', 1);
    await until(page, (text) => document.querySelector('#response-table').textContent !== text, before);
    assert.match(await page.$eval('#response', (c) => c.getAttribute('aria-label')), /left speaker/);

    // Six channels from 5.1: a panel per output, each with its curves, and a row per input and output.
    const surround = path.join(dir, 'surround.wav');
    writeWav(surround, testSignal(6, 48000, 48000), 6, 48000);
    await pickFile(page, surround);
    await setControl(page, 'output', 2);
    await until(page, () => window.orla.picture().panels.length === 6);
    const ink = await panelInk(page);
    assert.ok(ink.every((n) => n > 500), `painted pixels per panel: ${ink}`);
    await until(page, () => document.querySelectorAll('#response-table tr').length === 1 + 6 * 6);
    assert.match(await page.$eval('#response', (c) => c.getAttribute('aria-label')), /right surround output/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('downloads what orla render and orla demo write', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const frames = 3 * 44100 + 123;
    const input = path.join(dir, 'film.wav');
    writeWav(input, testSignal(6, 44100, frames), 6, 44100, { pcm16: true });
    await pickFile(page, input);
    await setControl(page, 'output', 0);
    // Surround level from 60 to 70 with the keyboard.
    await page.focus('#p-surround_level');
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
    // The safety limiter is on by default: the download is limited like the command's --limit.
    await page.click('#download');
    const saved = readWav(await downloaded('film-orla-speakers.wav'));
    orla('render', input, path.join(dir, 'film-expected.wav'), '-q', '--output', 'speakers', '--surround-level', '70',
         '--limit');
    const expected = readWav(path.join(dir, 'film-expected.wav'));
    assert.deepEqual([saved.channels, saved.rate, saved.frames], [2, 44100, frames]);
    assert.equal(sameSamples(saved.samples, expected.samples, 2), null);

    await page.click('#demo');
    await until(page, () => document.querySelector('#source-info').textContent.includes('demo'));
    await setControl(page, 'output', 2);
    await setControl(page, 'safety', false);
    await page.click('#download');
    const demo = readWav(await downloaded('orla-demo-orla-6ch.wav'));
    // The settings stay when the sound changes.
    orla('demo', path.join(dir, 'demo-expected.wav'), '-q', '--output', '6ch', '--surround-level', '70');
    const expectedDemo = readWav(path.join(dir, 'demo-expected.wav'));
    assert.deepEqual([demo.channels, demo.rate], [6, 48000]);
    assert.equal(sameSamples(demo.samples, expectedDemo.samples, 6), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a download below 25.6 kHz is lined up with the input, as orla render writes it', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const rate = 11025;
    const frames = 2 * rate + 5;
    const signal = testSignal(6, rate, frames);
    const input = path.join(dir, 'low.wav');
    writeWav(input, signal, 6, rate, { pcm16: true });
    await pickFile(page, input);
    await setControl(page, 'output', 1);
    await page.click('#download');
    const saved = readWav(await downloaded('low-orla-headphones.wav'));
    orla('render', input, path.join(dir, 'low-expected.wav'), '-q', '--output', 'headphones', '--limit');
    const expected = readWav(path.join(dir, 'low-expected.wav'));
    assert.deepEqual([saved.channels, saved.rate, saved.frames], [2, rate, frames]);
    assert.equal(sameSamples(saved.samples, expected.samples, 2), null);
    // The library's own output lags by its latency: the aligned render is that output moved ahead.
    const kept = path.join(dir, 'low-kept.wav');
    orla('render', input, kept, '-q', '--output', 'headphones', '--limit', '--keep-latency');
    const late = readWav(kept);
    const latency = late.frames - frames;
    assert.ok(latency > 0, `the library's latency at ${rate} Hz is ${latency} frames`);
    assert.equal(sameSamples(saved.samples.subarray(0, (frames - latency) * 2),
                             late.samples.subarray(latency * 2, frames * 2), 2), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a headphone correction: the download, the command, headphones only, a malformed file', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const rate = 22050;
    const frames = 2 * rate + 77;
    const input = path.join(dir, 'corrected.wav');
    writeWav(input, testSignal(2, rate, frames), 2, rate, { pcm16: true });
    await pickFile(page, input);
    await setControl(page, 'output', 1);
    const eq = path.join(dir, 'HD 1 ParametricEQ.txt');
    fs.writeFileSync(eq, CORRECTION_TEXT);
    await pickCorrection(page, eq);
    const info = () => page.$eval('#eq-info', (e) => e.textContent);
    assert.match(await info(), /^HD 1 ParametricEQ\.txt: 8 filters \(7 on\), preamp −5\.7 dB\./);
    assert.match(await info(), /one filter lies at or above half the sample rate/);
    assert.match(await page.$eval('#command', (e) => e.textContent), / --eq 'HD 1 ParametricEQ\.txt' --limit$/);

    // The download is the command's render with --eq, the correction after the lining up.
    await page.click('#download');
    const saved = readWav(await downloaded('corrected-orla-headphones.wav'));
    orla('render', input, path.join(dir, 'corrected-expected.wav'), '-q', '--output', 'headphones', '--eq', eq,
         '--limit');
    const expected = readWav(path.join(dir, 'corrected-expected.wav'));
    assert.deepEqual([saved.channels, saved.rate, saved.frames], [2, rate, frames]);
    assert.equal(sameSamples(saved.samples, expected.samples, 2), null);

    // Speakers: the correction stays chosen but is not applied, and the command has no --eq.
    await setControl(page, 'output', 0);
    assert.match(await info(), /applies to headphones only/);
    assert.doesNotMatch(await page.$eval('#command', (e) => e.textContent), /--eq/);

    // A malformed file: its name, line and what was expected, and nothing plays or downloads.
    const bad = path.join(dir, 'bad-eq.txt');
    fs.writeFileSync(bad, 'Preamp: -3 dB\n\nFilter 1: ON PK Fc 100 Hz Gain -2 dB\n');
    await pickCorrection(page, bad);
    const message = /bad-eq\.txt:3: a peaking filter needs Q/;
    assert.match(await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent)), message);
    assert.match(await info(), message);
    assert.deepEqual(await page.$$eval('#play, #download', (b) => b.map((e) => e.disabled)), [true, true]);
    await page.click('#eq-remove');
    assert.match(await info(), /^None\./);
    assert.deepEqual(await page.$$eval('#play, #download', (b) => b.map((e) => e.disabled)), [false, false]);
    assert.doesNotMatch(await page.$eval('#command', (e) => e.textContent), /--eq/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('live output follows the controls and the A/B switch', async () => {
    const { page, problems } = await openPage(browser, server.url);
    // Steady noise on every channel, looped, so that levels can be compared over time.
    const rate = 48000;
    const frames = 4 * rate;
    const noise = new Float32Array(frames * 6);
    let x = 1;
    for (let i = 0; i < noise.length; i++) {
      x = (Math.imul(x, 1103515245) + 12345) >>> 0;
      noise[i] = Math.round(((x / 2 ** 32) - 0.5) * 0.4 * 32768) / 32768;
    }
    const input = path.join(dir, 'noise.wav');
    writeWav(input, noise, 6, rate);
    await pickFile(page, input);
    await page.click('#play');
    await until(page, () => window.orla.isPlaying());
    await sleep(500);
    const loud = await liveLevel(page);
    assert.ok(Number.isFinite(loud) && loud > -40, `the live output is at ${loud} dBFS`);

    // A headphone correction reaches the worklet while it plays: here a preamp alone.
    const quieter = path.join(dir, 'quieter.txt');
    fs.writeFileSync(quieter, 'Preamp: -12 dB\n');
    await pickCorrection(page, quieter);
    const corrected = await liveLevel(page);
    assert.ok(Math.abs(loud - corrected - 12) < 3, `a -12 dB preamp took the level from ${loud} to ${corrected} dBFS`);
    await page.click('#eq-remove');

    await setControl(page, 'output_gain', -20);
    const soft = await liveLevel(page);
    assert.ok(Math.abs(loud - soft - 20) < 3, `output gain -20 dB took the level from ${loud} to ${soft} dBFS`);

    // The down-mix has no output gain of its own: heard unmatched it would be about 20 dB louder.
    await sleep(1000);  // the loudness match of the new settings
    await page.keyboard.press('b');
    assert.equal(await page.$eval('#ab', (b) => b.getAttribute('aria-pressed')), 'true');
    assert.match(await page.$eval('#ab-info', (e) => e.textContent), /down-mix/);
    const downmix = await liveLevel(page);
    assert.ok(Math.abs(downmix - soft) < 4, `ORLA plays at ${soft} dBFS, the matched down-mix at ${downmix} dBFS`);
    const { gain } = await page.evaluate(() => window.orla.match());
    assert.ok(gain < 0.3, `the down-mix is matched with a gain of ${gain}`);

    await page.click('#play');
    assert.equal(await page.evaluate(() => window.orla.isPlaying()), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the transport bar: seek, meters, now playing, folding, and the download of a part', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const rate = 44100;
    const frames = 4 * rate + 321;
    const signal = testSignal(6, rate, frames);
    const input = path.join(dir, 'seek.wav');
    writeWav(input, signal, 6, rate, { pcm16: true });
    await pickFile(page, input);
    assert.doesNotMatch(await page.$eval('#ab-info', (e) => e.textContent), /Now playing/);
    assert.equal(await page.$eval('#time-length', (e) => e.textContent), '0:04.0');

    await page.click('#play');
    await until(page, () => window.orla.isPlaying());
    assert.match(await page.$eval('#ab-info', (e) => e.textContent), /^Now playing: ORLA\./);
    await until(page, () => document.querySelectorAll('#meters .bar').length === 2 &&
                            document.querySelector('#meters .fill').style.width !== '0%');

    // The seek bar moves the render: playback goes on from where it was put.
    await page.$eval('#seek', (seek) => {
      seek.value = '2.5';
      seek.dispatchEvent(new Event('input', { bubbles: true }));
      seek.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await sleep(400);
    const position = await page.evaluate(() => window.orla.position());
    assert.ok(position > 2.5 && position < 3.5, `0.4 s after seeking to 2.5 s the position is ${position} s`);
    await until(page, () => Number(document.querySelector('#seek').value) >= 2.6);
    await page.click('#part-here');
    const start = await page.$eval('#part-start', (e) => e.valueAsNumber);
    assert.ok(start >= 2.5 && start < 3.6, `the part starts at ${start} s`);
    await page.$eval('#part-end', (e) => { e.value = '3.9'; });

    // Six channels on a device with fewer: the page says the browser folds them.
    await setControl(page, 'output', 2);
    await until(page, () => document.querySelectorAll('#meters .bar').length === 6);
    const device = await page.evaluate(() => window.orla.deviceChannels());
    assert.equal(await page.$eval('#fold-note', (e) => e.hidden), device >= 6, `${device} device channels`);
    if (device < 6) assert.match(await page.$eval('#fold-note', (e) => e.textContent), /folds the six channels to two/);
    await page.click('#play');
    assert.doesNotMatch(await page.$eval('#ab-info', (e) => e.textContent), /Now playing/);
    assert.equal(await page.$eval('#fold-note', (e) => e.hidden), true);

    // The part, from the play position, equals orla render of that part cut into a file of its own.
    const first = Math.round(start * rate);
    const last = Math.round(3.9 * rate);
    await page.click('#download');
    const saved = readWav(await downloaded(`seek-${start.toFixed(1)}s-3.9s-orla-6ch.wav`));
    const cut = path.join(dir, 'seek-part.wav');
    writeWav(cut, signal.subarray(first * 6, last * 6), 6, rate, { pcm16: true });
    orla('render', cut, path.join(dir, 'seek-expected.wav'), '-q', '--output', '6ch', '--limit');
    const expected = readWav(path.join(dir, 'seek-expected.wav'));
    assert.deepEqual([saved.channels, saved.frames], [6, last - first]);
    assert.equal(sameSamples(saved.samples, expected.samples, 6), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('small things: the preset name, B on a slider, slider values with units, button sizes', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const input = path.join(dir, 'small.wav');
    writeWav(input, testSignal(6, 48000, 9600), 6, 48000);
    await pickFile(page, input);
    const preset = await page.$eval('#preset', (s) => s.options[1].value);
    await setControl(page, 'preset', preset);
    assert.equal(await page.$eval('#preset', (s) => s.value), preset);
    await setControl(page, 'surround_level', 12);
    assert.equal(await page.$eval('#preset', (s) => s.value), '', 'a changed preset is no longer named');
    assert.equal(await page.$eval('#preset-hint', (s) => s.textContent), '');

    await page.focus('#p-surround_level');
    await page.keyboard.press('b');
    assert.equal(await page.$eval('#ab', (b) => b.getAttribute('aria-pressed')), 'true', 'B with a slider focused');
    await page.focus('#part-start');
    await page.keyboard.press('b');
    assert.equal(await page.$eval('#ab', (b) => b.getAttribute('aria-pressed')), 'true', 'B typed into a field');
    assert.equal(await page.$eval('#p-surround_level', (e) => e.getAttribute('aria-valuetext')), '12 %');
    assert.match(await page.$eval('#p-output_gain', (e) => e.getAttribute('aria-valuetext')), /^0 dB/);

    const [choose, demo, reset, column] = await page.evaluate(() =>
      ['label.button', '#demo', '#reset', '#reset'].map((s, i) => {
        const element = document.querySelector(s);
        const box = (i === 3 ? element.parentElement : element).getBoundingClientRect();
        return { height: box.height, width: box.width };
      }));
    assert.ok(Math.abs(choose.height - demo.height) < 1, `Choose a file ${choose.height} px, demo ${demo.height} px`);
    assert.ok(reset.width < column.width * 0.8, 'the reset button is as wide as a text field');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('says clearly what it cannot render', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const good = path.join(dir, 'good.wav');
    writeWav(good, testSignal(2, 48000, 4800), 2, 48000);
    await pickFile(page, good);
    const kept = await page.$eval('#source-info', (e) => e.textContent);

    const broken = path.join(dir, 'broken.wav');
    fs.writeFileSync(broken, Buffer.from('RIFF\x10\x00\x00\x00WAVEjunk this is not a sound file at all', 'latin1'));
    const cases = [[broken, /broken\.wav could not be decoded/]];
    for (const channels of [1, 3, 5]) {
      const file = path.join(dir, `${channels}ch.wav`);
      writeWav(file, testSignal(channels, 48000, 4800), channels, 48000);
      cases.push([file, new RegExp(`${channels}ch\\.wav has ${channels} channels?\\. ORLA renders stereo`)]);
    }
    for (const [file, message] of cases) {
      await pickFile(page, file);
      assert.equal(await page.$eval('#error', (e) => e.hidden), false, `no message for ${file}`);
      assert.match(await page.$eval('#error', (e) => e.textContent), message);
      assert.equal(await page.$eval('#source-info', (e) => e.textContent), kept, 'the sound in use changed');
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});
