// The page renders what the native library renders: each case is a file picked through the page's file
// input and settings made through its controls; its render on the main thread (what the download saves)
// and in the audio worklet of an OfflineAudioContext (what playback runs) must equal `orla render` of the
// same file with the same options, sample for sample, and so must the command the page shows.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  floatsFromPage, launchBrowser, openPage, orla, pickFile, readWav, sameSamples, serveSite,
  setControl, testSignal, workdir, writeWav,
} from './harness.mjs';

// ui: controls set in order (parameter symbols, or output and input); limit: the safety limiter is on;
// command: the options for orla render.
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

      const expectedFile = path.join(dir, 'expected.wav');
      orla('render', input, expectedFile, '-q', ...c.command);
      const expected = readWav(expectedFile);
      assert.equal(expected.rate, c.rate);
      assert.equal(expected.frames, FRAMES);
      if (c.limit) {
        const unlimited = path.join(dir, 'unlimited.wav');
        orla('render', input, unlimited, '-q', ...c.command.filter((word) => word !== '--limit'));
        assert.ok(peak(readWav(unlimited).samples) > 1, 'the case does not reach full scale without the limiter');
        assert.ok(peak(expected.samples) <= 10 ** (-0.1 / 20));
      }

      const shown = await page.evaluate(() => window.orla.commandOptions());
      const shownFile = path.join(dir, 'shown.wav');
      orla('render', input, shownFile, '-q', ...shown);
      assert.equal(sameSamples(readWav(shownFile).samples, expected.samples, expected.channels), null,
                   `the command the page shows (${shown.join(' ')}) renders differently`);

      const main = await floatsFromPage(page, 'window.orla.renderOnMainThread()');
      assert.equal(sameSamples(main, expected.samples, expected.channels), null, 'main thread');
      const worklet = await floatsFromPage(page, 'window.orla.renderInWorklet()');
      assert.equal(sameSamples(worklet, expected.samples, expected.channels), null, 'audio worklet');
      assert.deepEqual(problems, []);
    });
  });
});
