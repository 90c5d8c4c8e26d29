// The page as a product: it fits phones with every panel open (screenshots of desktop and phone are kept
// in the build's artefacts folder), axe-core finds nothing to fault, it installs and reloads offline
// through its service worker, its files come precompressed, a file chosen or dropped while the module
// still loads is taken, and files are read honestly: RF64 and AIFF in the page, browser-decoded
// multichannel files with a warning, the command line only for files the command reads.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import {
  ARTEFACTS, CORRECTION_TEXT, SITE, launchBrowser, openPage, orla, pickCorrection, pickFile, readWav, sameSamples, serveSite, setControl, sleep,
  testSignal, until, workdir, writeAiff, writeRf64, writeWav, floatsFromPage,
} from './harness.mjs';

const require = createRequire(import.meta.url);
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const dir = workdir('site');
let server;
let browser;

before(async () => {
  server = await serveSite();
  browser = await launchBrowser();
  fs.mkdirSync(ARTEFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  server?.stop();
});

function ffmpeg(...args) {
  const result = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`ffmpeg ${args.join(' ')} failed: ${result.stderr}`);
}

/**
 * A 5.1 file the page reads with a headphone correction of a long name, and the page set to six channels
 * (so that the correction's note says it is not applied) with every panel open.
 */
async function everythingOpen(page) {
  const input = path.join(dir, 'open.wav');
  if (!fs.existsSync(input)) writeWav(input, testSignal(6, 48000, 48000), 6, 48000);
  await pickFile(page, input);
  const eq = path.join(dir, 'Some-Brand_Over-Ear-Headphone-Model-With-A-Long-Name_ParametricEQ.txt');
  fs.writeFileSync(eq, CORRECTION_TEXT);
  await pickCorrection(page, eq);
  await setControl(page, 'output', 2);
  await page.$eval('#numbers', (details) => { details.open = true; });
  await until(page, () => document.querySelectorAll('#response-table tr').length === 1 + 36);
}

/** Elements that reach past the left or right edge of the window, and the document's own width. */
function overflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const wide = [];
    for (const element of document.body.querySelectorAll('*')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || element.closest('[hidden]') || getComputedStyle(element).position === 'absolute') continue;
      if (box.left < -0.5 || box.right > width + 0.5) {
        wide.push(`${element.tagName.toLowerCase()}#${element.id} ${Math.round(box.left)}..${Math.round(box.right)}`);
      }
    }
    return { width, scrollWidth: document.documentElement.scrollWidth, wide };
  });
}

async function axeViolations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

describe('layout and accessibility', () => {
  for (const width of [360, 390]) {
    test(`a ${width} px phone with every panel open: no sideways scroll, labels inside the picture`, async () => {
      const { page, problems } = await openPage(browser, server.url,
                                                { width, height: 800, isMobile: true, hasTouch: true });
      await everythingOpen(page);
      const { scrollWidth, wide } = await overflow(page);
      assert.deepEqual(wide, []);
      assert.ok(scrollWidth <= width, `the page is ${scrollWidth} px wide`);

      // Every label of the picture (20k at the right end among them) lies inside the canvas, and every
      // output of the six has its panel.
      const picture = await page.evaluate(() => window.orla.picture());
      assert.equal(picture.panels.length, 6);
      const texts = picture.labels.map((l) => l.text);
      for (const needed of ['20', '20k', 'Hz', 'dB']) assert.ok(texts.includes(needed), `no ${needed} label`);
      const outside = picture.labels.filter((l) => l.left < 0 || l.right > picture.width || l.top < 0 ||
                                                    l.bottom > picture.height);
      assert.deepEqual(outside, []);

      // The transport stays on screen beside the settings.
      await page.$eval('#settings-title', (h) => h.scrollIntoView());
      await sleep(100);
      const [bar, settings] = await page.evaluate(() => ['#transport', '#settings-title'].map((s) => {
        const box = document.querySelector(s).getBoundingClientRect();
        return { top: box.top, bottom: box.bottom };
      }));
      assert.ok(bar.top >= 0 && bar.bottom <= 800, `the transport is at ${bar.top}..${bar.bottom}`);
      const gap = settings.top - bar.bottom;
      assert.ok(gap >= 0 && gap < 200, `the settings' heading starts ${gap} px below it`);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(ARTEFACTS, `phone-${width}.png`), fullPage: true });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('axe-core finds no violation, on the desktop (light and dark) and on a phone, before and after a sound', async () => {
    const runs = [[{ width: 1100, height: 1400 }, 'light'], [{ width: 390, height: 800, isMobile: true }, 'light'],
                  [{ width: 1100, height: 1400 }, 'dark']];
    for (const [viewport, scheme] of runs) {
      const { page, problems } = await openPage(browser, server.url, viewport, {
        before: (p) => p.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]),
      });
      await until(page, () => window.orla.analysed());
      assert.deepEqual(await axeViolations(page), [], `${viewport.width} px, ${scheme}, no sound`);
      await everythingOpen(page);
      await page.click('#play');
      await until(page, () => window.orla.isPlaying() && document.querySelectorAll('#meters .bar').length === 6);
      assert.deepEqual(await axeViolations(page), [], `${viewport.width} px, ${scheme}, playing six channels`);
      if (viewport.width > 1000) {
        await page.screenshot({ path: path.join(ARTEFACTS, scheme === 'dark' ? 'desktop-dark.png' : 'desktop.png'),
                                fullPage: true });
      }
      await page.click('#play');
      assert.deepEqual(problems, []);
      await page.close();
    }
  });
});

describe('offline and installable', () => {
  test('every file comes precompressed, identical once decompressed', () => {
    const files = fs.readdirSync(SITE).filter((f) => !/\.(gz|br)$/.test(f));
    assert.ok(files.includes('sw.js') && files.includes('manifest.webmanifest') && files.includes('orla.wasm'));
    const brotli = fs.existsSync(path.join(SITE, 'index.html.br'));
    if (process.env.CI === 'true') assert.ok(brotli, 'CI builds the brotli copies (Debian brotli)');
    for (const file of files) {
      const plain = fs.readFileSync(path.join(SITE, file));
      assert.ok(zlib.gunzipSync(fs.readFileSync(path.join(SITE, `${file}.gz`))).equals(plain), `${file}.gz`);
      if (brotli) {
        assert.ok(zlib.brotliDecompressSync(fs.readFileSync(path.join(SITE, `${file}.br`))).equals(plain), `${file}.br`);
      }
    }
    const wasm = fs.statSync(path.join(SITE, 'orla.wasm')).size;
    assert.ok(fs.statSync(path.join(SITE, 'orla.wasm.gz')).size < wasm / 2);
  });

  test('installs, then reloads and renders with the server gone', async () => {
    // A server and browser profile of its own, so that stopping it touches no other test; the site in a
    // sub-path of it, where the service worker's scope is the site's folder.
    const own = await serveSite(path.dirname(SITE));
    const context = await browser.createBrowserContext();
    try {
      const { page, problems } = await openPage(context, `${own.url}${path.basename(SITE)}/`);
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        return (await fetch(link.href)).json();
      });
      assert.equal(manifest.display, 'standalone');
      assert.ok(manifest.icons.length > 0 && manifest.start_url);
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        if (!navigator.serviceWorker.controller) {
          await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
        }
      });
      // Chromium's own judgement: nothing keeps the page from being installed (but this test's private
      // browser context, which is no fault of the page).
      const session = await page.createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
      await session.detach();
      own.stop();
      await sleep(200);
      await page.reload();
      await page.evaluate(() => window.orla.ready);
      assert.equal(await page.$eval('#error', (e) => e.hidden), true, await page.$eval('#error', (e) => e.textContent));
      await page.click('#demo');
      await until(page, () => document.querySelector('#source-info').textContent.includes('demo'));
      await until(page, () => window.orla.analysed());
      const render = await floatsFromPage(page, 'window.orla.renderOnMainThread()');
      assert.ok(render.length > 0 && render.some((v) => v !== 0));
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      own.stop();
      await context.close();
    }
  });
});

describe('files', () => {
  test('a file chosen or dropped while the module loads is taken once it is ready', async () => {
    const input = path.join(dir, 'early.wav');
    writeWav(input, testSignal(2, 44100, 22050), 2, 44100, { pcm16: true });
    const bytes = fs.readFileSync(input).toString('base64');
    for (const how of ['picked', 'dropped']) {
      // orla.wasm is held back until the file is in.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      const context = await browser.createBrowserContext();
      const { page, problems } = await openPage(context, server.url, undefined, {
        wait: false,
        before: async (p) => {
          await p.setRequestInterception(true);
          p.on('request', async (request) => {
            if (request.url().endsWith('/orla.wasm')) await held;
            request.continue();
          });
        },
      });
      await page.waitForSelector('#file');
      await until(page, () => document.querySelector('#status').textContent.startsWith('Loading'));
      if (how === 'picked') {
        await (await page.$('#file')).uploadFile(input);
      } else {
        await page.evaluate((base64) => {
          const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const transfer = new DataTransfer();
          transfer.items.add(new File([data], 'early.wav', { type: 'audio/wav' }));
          window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, bytes);
      }
      await until(page, () => /early\.wav opens as soon as it is ready/.test(document.querySelector('#status').textContent));
      release();
      await until(page, () => document.querySelector('#source-info').textContent.startsWith('early.wav: stereo'));
      assert.equal(await page.$eval('#play', (b) => b.disabled), false, how);
      assert.deepEqual(problems, [], how);
      await context.close();
    }
  });

  test('RF64 and AIFF are read in the page, whole, as orla render reads them', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const rate = 32000;
    const frames = 10 * rate + 77;  // ten seconds: the ds64 chunk's sample count is not its data size
    const cases = [
      ['rf64-16.wav', 2, (f, s, c) => writeRf64(f, s, c, rate, { pcm16: true })],
      ['rf64-float.wav', 6, (f, s, c) => writeRf64(f, s, c, rate)],
      ['aiff-16.aiff', 2, (f, s, c) => writeAiff(f, s, c, rate, { bits: 16 })],
      ['aiff-24.aif', 6, (f, s, c) => writeAiff(f, s, c, rate, { bits: 24 })],
      ['aifc-sowt.aifc', 4, (f, s, c) => writeAiff(f, s, c, rate, { bits: 16, compression: 'sowt' })],
      ['aifc-float.aifc', 2, (f, s, c) => writeAiff(f, s, c, rate, { compression: 'fl32' })],
    ];
    for (const [name, channels, write] of cases) {
      const input = path.join(dir, name);
      write(input, testSignal(channels, rate, frames), channels);
      await pickFile(page, input);
      const info = await page.$eval('#source-info', (e) => e.textContent);
      assert.match(info, new RegExp(`^${name.replace('.', '\\.')}: .*${rate} Hz, 0:10\\.0`), name);
      assert.match(await page.$eval('#command', (e) => e.textContent), /^orla render /, name);
      await setControl(page, 'safety', false);
      const expectedFile = path.join(dir, 'expected.wav');
      orla('render', input, expectedFile, '-q', '--output', 'headphones');
      const expected = readWav(expectedFile);
      assert.equal(expected.frames, frames, name);
      const main = await floatsFromPage(page, 'window.orla.renderOnMainThread()');
      assert.equal(sameSamples(main, expected.samples, expected.channels), null, name);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('browser-decoded, empty and unoffered files are handled honestly', async () => {
    const { page, problems } = await openPage(browser, server.url);
    const accept = await page.$eval('#file', (e) => e.accept);
    assert.ok(!/caf/.test(accept) && /\.aiff/.test(accept), accept);

    // 5.1 Ogg Vorbis: the browser decodes it and may mix its channels, which the page says; the
    // command reads it, so the command is shown, and it runs.
    const source = path.join(dir, 'surround.wav');
    writeWav(source, testSignal(6, 48000, 48000), 6, 48000, { pcm16: true });
    const vorbis = path.join(dir, 'surround.ogg');
    ffmpeg('-i', source, '-c:a', 'libvorbis', '-q:a', '4', vorbis);
    await pickFile(page, vorbis);
    assert.match(await page.$eval('#source-info', (e) => e.textContent), /^surround\.ogg: 5\.1/);
    assert.equal(await page.$eval('#source-warning', (e) => e.hidden), false);
    assert.match(await page.$eval('#source-warning', (e) => e.textContent), /may mix or reorder the channels/);
    const command = await page.$eval('#command', (e) => e.textContent);
    assert.match(command, /^orla render surround\.ogg /);
    orla('render', vorbis, path.join(dir, 'from-vorbis.wav'), '-q', ...await page.evaluate(() => window.orla.commandOptions()));

    // AAC in MP4: the browser reads it, the command does not, so no command is shown.
    const aac = path.join(dir, 'stereo.m4a');
    ffmpeg('-i', source, '-ac', '2', '-c:a', 'aac', '-b:a', '128k', aac);
    await pickFile(page, aac);
    assert.match(await page.$eval('#source-info', (e) => e.textContent), /^stereo\.m4a: stereo/);
    assert.equal(await page.$('#command'), null);
    assert.match(await page.$eval('#download-hint', (e) => e.textContent), /orla command does not read/);
    assert.equal(await page.$eval('#source-warning', (e) => e.hidden), true, 'a stereo file needs no warning');

    // A valid WAV file without a frame, and an AIFF one.
    const kept = await page.$eval('#source-info', (e) => e.textContent);
    for (const [name, write] of [['empty.wav', (f) => writeWav(f, new Float32Array(0), 2, 48000)],
                                 ['empty.aiff', (f) => writeAiff(f, new Float32Array(0), 2, 48000)]]) {
      const file = path.join(dir, name);
      write(file);
      await pickFile(page, file);
      assert.equal(await page.$eval('#error', (e) => e.textContent), `${name} holds no audio.`);
      assert.equal(await page.$eval('#source-info', (e) => e.textContent), kept);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});
