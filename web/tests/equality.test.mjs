// The page renders what the native library renders: each case is a file picked through the page's file
// input and settings made through its controls; its render on the main thread (what the download saves)
// and in the audio worklet of an OfflineAudioContext (what playback runs) must equal `orla render` of the
// same file with the same options, sample for sample, and so must the command the page shows. With a
// headphone correction picked, the render equals `orla render --eq` of the same correction file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  CORRECTION_TEXT, floatsFromPage, launchBrowser, openPage, orla, pickCorrection, pickFile, readWav, sameSamples,
  serveSite, setControl, testSignal, workdir, writeWav,
} from './harness.mjs';

// ui: controls set in order (parameter symbols, or output and input); limit: the safety limiter is on;
// eq: a headphone correction is picked (the case then also checks that it changes the render); command:
// the options for orla render.
const CASES = [
  { name: '5.1 to headphones', channels: 6, rate: 48000, ui: [['output', 1]], command: ['--output', 'headphones'] },
  {
    name: '5.1 to speakers with more surround and less output gain',
    channels: 6, rate: 48000,
    ui: [['output', 0], ['surround_level', 85], ['output_gain', -3], ['bass', 0]],
    command: ['--output', 'speakers', '--surround-level', '85', '--output-gain', '-3', '--bass', 'off'],
  },
  {
    name: '5.1 to headphones driven past full scale, with the safety limiter',
    channels: 6, rate: 48000, limit: true,
    ui: [['output', 1], ['input_gain', 6]],
    command: ['--output', 'headphones', '--input-gain', '6', '--limit'],
  },
  {
    name: 'stereo path to headphones, cross-feed, limiter driven hard',
    channels: 2, rate: 44100,
    ui: [['output', 1], ['spatial_mode', 1], ['limiter_depth', 100], ['input_gain', 9], ['bass_size', 0]],
    command: ['--output', 'headphones', '--spatial-mode', 'crossfeed', '--limiter-depth', '100', '--input-gain', '9',
              '--bass-size', '40'],
  },
  {
    name: 'stereo path to speakers, mono band',
    channels: 2, rate: 32000,
    ui: [['output', 0], ['spatial_mode', 2], ['spatial_space', 40]],
    command: ['--output', 'speakers', '--spatial-mode', 'mono-band', '--spatial-space', '40'],
  },
  {
    name: 'stereo through the surround network',
    channels: 2, rate: 48000,
    ui: [['output', 1], ['input', 2]],
    command: ['--output', 'headphones', '--input', 'stereo-network'],
  },
  {
    name: '5.1 to six channels with bass management',
    channels: 6, rate: 48000,
    ui: [['output', 2], ['crossover', 1], ['lfe_bass', 0]],
    command: ['--output', '6ch', '--crossover', '120', '--lfe-bass', 'off'],
  },
  {
    name: 'quad to headphones at 44.1 kHz',
    channels: 4, rate: 44100,
    ui: [['output', 1], ['center_shelf', 20]],
    command: ['--output', 'headphones', '--center-shelf', '20'],
  },
  // Below 25.6 kHz the library lags by its resamplers' latency: the page lines its render up with the
  // input as the command does.
  {
    name: '5.1 to headphones at 8 kHz, lined up with the input',
    channels: 6, rate: 8000, limit: true,
    ui: [['output', 1], ['input_gain', 6]],
    command: ['--output', 'headphones', '--input-gain', '6', '--limit'],
  },
  {
    name: 'stereo path to speakers at 22.05 kHz, lined up with the input',
    channels: 2, rate: 22050,
    ui: [['output', 0]],
    command: ['--output', 'speakers'],
  },
  // The headphone correction after the library (and after the lining up below 25.6 kHz), before the
  // safety limiter. The worklet corrects the output as it comes, so below 25.6 kHz, where the page lines it
  // up afterwards, only the download's render is compared.
  {
    name: '5.1 to headphones with a headphone correction and the safety limiter',
    channels: 6, rate: 48000, limit: true, eq: true,
    ui: [['output', 1], ['input_gain', 6]],
    command: ['--output', 'headphones', '--input-gain', '6', '--limit'],
  },
  {
    name: 'stereo path to headphones at 22.05 kHz with a headphone correction',
    channels: 2, rate: 22050, eq: true,
    ui: [['output', 1], ['spatial_mode', 1]],
    command: ['--output', 'headphones', '--spatial-mode', 'crossfeed'],
  },
  {
    name: '7.1 folded to 5.1, to headphones',
    channels: 8, rate: 48000,
    ui: [['output', 1], ['surround_level', 30]],
    command: ['--output', 'headphones', '--surround-level', '30'],
  },
];

// Not a multiple of the 128-frame quantum nor of the command's 4096-frame chunk.
const FRAMES = 2 * 48000 + 1001;

function peak(samples) {
  let m = 0;
  for (const v of samples) m = Math.max(m, Math.abs(v));
  return m;
}

describe('renders in the page equal orla render', () => {
  let server;
  let browser;
  let tab;
  const dir = workdir('equality');
  const eqFile = path.join(dir, 'My Headphone ParametricEQ.txt');
  fs.writeFileSync(eqFile, CORRECTION_TEXT);

  before(async () => {
    server = await serveSite();
    browser = await launchBrowser();
    tab = await openPage(browser, server.url);
  });

  after(async () => {
    await browser?.close();
    server?.stop();
  });

  CASES.forEach((c, index) => {
    test(c.name, async () => {
      const { page, problems } = tab;
      const signal = testSignal(c.channels, c.rate, FRAMES);
      const input = path.join(dir, `case-${index}.wav`);
      writeWav(input, signal, c.channels, c.rate);
      await pickFile(page, input);
      await page.click('#reset');
      await setControl(page, 'safety', c.limit === true);
      for (const [name, value] of c.ui) await setControl(page, name, value);
      const eq = c.eq ? ['--eq', eqFile] : [];
      await page.$eval('#eq-remove', (button) => { if (!button.hidden) button.click(); });
      if (c.eq) await pickCorrection(page, eqFile);

      const expectedFile = path.join(dir, 'expected.wav');
      orla('render', input, expectedFile, '-q', ...c.command, ...eq);
      const expected = readWav(expectedFile);
      assert.equal(expected.rate, c.rate);
      assert.equal(expected.frames, FRAMES);
      if (c.limit) {
        const unlimited = path.join(dir, 'unlimited.wav');
        orla('render', input, unlimited, '-q', ...c.command.filter((word) => word !== '--limit'), ...eq);
        assert.ok(peak(readWav(unlimited).samples) > 1, 'the case does not reach full scale without the limiter');
        assert.ok(peak(expected.samples) <= 10 ** (-0.1 / 20));
      }

      if (c.eq) {
        const uncorrected = path.join(dir, 'uncorrected.wav');
        orla('render', input, uncorrected, '-q', ...c.command);
        assert.notEqual(sameSamples(readWav(uncorrected).samples, expected.samples, expected.channels), null,
                        'the correction changes nothing');
      }

      // The command shows the correction by the file's name: run where the file is.
      const shown = await page.evaluate(() => window.orla.commandOptions());
      assert.equal(shown.includes('--eq'), c.eq === true, `the command shown: ${shown.join(' ')}`);
      const shownFile = path.join(dir, 'shown.wav');
      orla('render', input, shownFile, '-q', ...shown.map((word) => (word === path.basename(eqFile) ? eqFile : word)));
      assert.equal(sameSamples(readWav(shownFile).samples, expected.samples, expected.channels), null,
                   `the command the page shows (${shown.join(' ')}) renders differently`);

      const main = await floatsFromPage(page, 'window.orla.renderOnMainThread()');
      assert.equal(sameSamples(main, expected.samples, expected.channels), null, 'main thread');
      if (!c.eq || c.rate >= 25600) {
        const worklet = await floatsFromPage(page, 'window.orla.renderInWorklet()');
        assert.equal(sameSamples(worklet, expected.samples, expected.channels), null, 'audio worklet');
      }
      assert.deepEqual(problems, []);
    });
  });
});
