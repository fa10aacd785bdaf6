// The phone viewer's page in Chromium (a phone: touch, device pixel ratio 2,
// 390 × 844) against the real viewer server, whose stand-in App paints
// solid-colour pictures.
//
//   node viewer_page_test.mjs <viewer_test_server>
//
// Run it through run_netns.sh (CTest does): the server listens on 0.0.0.0.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { launch, PHONE } from './lib/browser.mjs';
import { startPageSwap } from './lib/page_swap.mjs';
import { ViewerServer } from './lib/test_server.mjs';

const SERVER = process.argv[2] || process.env.TARNIS_VIEWER_TEST_SERVER;
if (!SERVER) throw new Error('usage: node viewer_page_test.mjs <viewer_test_server>');
const SHOT = resolve(process.env.TARNIS_SHOT_DIR || process.cwd(), 'viewer_page_phone.png');
const KEY = 'test42';
const STATUS = /^\d+ fps · trễ ~\d+ ms · \d+×\d+$/;

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(probe, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(50);
  }
}

// A phone page on the server, recording the WebSockets it opens and the
// text messages it sends. `init` runs before the page's own script.
async function openPhone(server, { query = `?k=${KEY}`, init, initArg, port = server.port } = {}) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const record = { sockets: 0, sent: [], received: 0, errors: [] };
  page.on('console', (m) => {
    if (m.type() === 'error') record.errors.push(m.text());
  });
  page.on('pageerror', (e) => record.errors.push(String(e)));
  page.on('websocket', (ws) => {
    record.sockets += 1;
    ws.on('framesent', (f) => {
      if (typeof f.payload === 'string') record.sent.push(JSON.parse(f.payload));
    });
    ws.on('framereceived', (f) => {
      if (typeof f.payload !== 'string') record.received += 1;
    });
  });
  if (init) await page.addInitScript(init, initArg);
  await page.goto(`http://127.0.0.1:${port}/${query}`);
  return { context, page, record };
}

const sentOf = (record, t) => record.sent.filter((m) => m.t === t);
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const overlay = (page) => page.$eval('#msg', (e) => (e.hidden ? null : e.textContent));
const said = (page, id) => text(page, `#${id}`);

async function withServer(args, body) {
  const server = await ViewerServer.start(SERVER, args);
  try {
    await body(server);
  } finally {
    await server.close();
  }
}

test('the stream fills the phone, the status reads, a drag takes an own view', async () => {
  await withServer(['--colour', '200,40,90', '--fps', '30'], async (server) => {
    const { context, page, record } = await openPhone(server);
    try {
      // The screen size in device pixels, sent with "hello".
      await server.waitFor((m) => m.t === 'clients' && m.clients.some((c) => c.w === 780 && c.h === 1688), 30000,
        'a client of 780 × 1688');
      const hello = await until(() => sentOf(record, 'hello')[0], 10000, '"hello"');
      assert.deepEqual(hello, { t: 'hello', mode: 'mirror', q: 'auto', w: 780, h: 1688 });

      const centre = await until(async () => {
        const rgb = await page.evaluate(() => {
          const c = document.getElementById('c');
          return [...c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3)];
        });
        return rgb.some((v) => v > 0) ? rgb : null;
      }, 30000, 'a picture on the canvas');
      [200, 40, 90].forEach((want, i) => assert.ok(Math.abs(centre[i] - want) <= 8, `centre ${centre} against 200,40,90`));
      assert.deepEqual(await page.$eval('#c', (c) => [c.width, c.height]), [780, 1688]);

      assert.equal(await overlay(page), null);
      const status = await until(async () => {
        const s = await text(page, '#st');
        // The line is redrawn each second: it names the frame size once
        // a frame has been drawn.
        return STATUS.test(s) && /· 1280×720$/.test(s) ? s : null;
      }, 30000, 'the status line with the frame size');
      assert.match(status, /· 1280×720$/);
      await page.screenshot({ path: SHOT });

      // A one-finger drag in mirror: own view first, then the orbit.
      const before = record.sent.length;
      const cdp = await context.newCDPSession(page);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 150, y: 500 }] });
      for (let i = 1; i <= 12; i += 1) {
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: 150 + 8 * i, y: 500 + 2 * i }] });
        await sleep(20);
      }
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      const drag = await until(() => {
        const later = record.sent.slice(before).filter((m) => m.t === 'mode' || m.t === 'cam');
        return later.some((m) => m.t === 'cam') ? later : null;
      }, 10000, 'a "cam" message');
      assert.equal(drag[0].t, 'mode');
      assert.equal(drag[0].mode, 'free');
      const cam = drag.find((m) => m.t === 'cam');
      assert.ok(cam.orbit[0] > 0 && cam.orbit[1] > 0, `orbit ${cam.orbit}`);
      assert.deepEqual(cam.pan, [0, 0]);
      assert.equal(cam.zoom, 1);
      assert.equal(await page.evaluate(() => localStorage.getItem('tn_mode')), 'free');
      await server.waitFor((m) => m.t === 'clients' && m.clients[0]?.mode === 'free', 10000, 'the client in own view');
      assert.deepEqual(record.errors, []);
    } finally {
      await context.close();
    }
  });
});

// Decoding held until the test lets it go.
function holdDecodes() {
  const decode = window.createImageBitmap.bind(window);
  window.decodesStarted = 0;
  window.holdDecodes = false;
  const held = [];
  window.createImageBitmap = (...args) => {
    window.decodesStarted += 1;
    const result = decode(...args);
    if (!window.holdDecodes) return result;
    return new Promise((resolve) => held.push(() => resolve(result)));
  };
  window.releaseDecodes = () => {
    window.holdDecodes = false;
    held.splice(0).forEach((go) => go());
  };
}

test('three frames during one decode: two are dropped and acknowledged at once', async () => {
  await withServer(['--paused'], async (server) => {
    const { context, page, record } = await openPhone(server, { init: holdDecodes });
    try {
      await server.waitFor((m) => m.t === 'clients' && m.clients.length === 1, 30000, 'the client');
      await until(() => sentOf(record, 'hello').length === 1, 30000, '"hello"');
      await page.evaluate(() => {
        window.holdDecodes = true;
      });
      // One picture at a time; a request the flow control refuses (the page
      // has not acknowledged the last one yet) is asked again.
      const oneFrame = async () => {
        const had = record.received;
        let handed = 0;
        for (let attempt = 0; attempt < 200 && handed === 0; attempt += 1) {
          if (attempt > 0) await sleep(50);
          const since = server.lines.length;
          server.send('frame');
          handed = (await server.waitFor((m) => m.t === 'framed', 30000, 'the frame command', since)).pictures;
        }
        assert.equal(handed, 1, 'the server handed over one picture');
        await until(() => record.received > had, 30000, 'a frame');
        assert.equal(record.received, had + 1, 'one more frame arrived');
      };
      for (let i = 0; i < 4; i += 1) await oneFrame();
      await sleep(300);
      assert.equal(await page.evaluate(() => window.decodesStarted), 1);
      const drops = sentOf(record, 'ack').filter((m) => 'drop' in m);
      assert.equal(drops.length, 2, JSON.stringify(record.sent));
      drops.forEach((m) => assert.equal(m.drop, 1));
      assert.ok(drops[0].seq < drops[1].seq);

      await page.evaluate(() => window.releaseDecodes());
      const acks = await until(() => {
        const all = sentOf(record, 'ack');
        return all.length === 4 ? all : null;
      }, 10000, 'the acknowledgements of the two decoded frames');
      const decoded = acks.filter((m) => !('drop' in m)).map((m) => m.seq);
      assert.equal(decoded.length, 2);
      assert.ok(decoded[0] < drops[0].seq && decoded[1] > drops[1].seq, `decoded ${decoded}, dropped ${drops.map((m) => m.seq)}`);
      assert.equal(await page.evaluate(() => window.decodesStarted), 2);
    } finally {
      await context.close();
    }
  });
});

test('without a key the page explains and never connects', async () => {
  await withServer([], async (server) => {
    const { context, page, record } = await openPhone(server, { query: '' });
    try {
      assert.equal(await overlay(page), await said(page, 'xNoKey'));
      await sleep(1500);
      assert.equal(record.sockets, 0);
      assert.deepEqual(server.clients(), []);
      assert.deepEqual(record.errors, []);
    } finally {
      await context.close();
    }
  });
});

test('a wrong key shows its overlay and the page stops trying', async () => {
  await withServer([], async (server) => {
    const { context, page, record } = await openPhone(server, { query: '?k=wrong1' });
    try {
      const wrong = await said(page, 'xBadKey');
      await until(async () => (await overlay(page)) === wrong, 30000, 'the wrong-key overlay');
      assert.equal(record.sockets, 1);
      await sleep(3000);
      assert.equal(record.sockets, 1, 'no new connection after the refusal');
      assert.equal(await overlay(page), wrong);
      assert.deepEqual(server.clients(), []);
    } finally {
      await context.close();
    }
  });
});

test('a server that stops and starts again is found again within 2 s', async () => {
  await withServer(['--fps', '10'], async (server) => {
    const { context, page, record } = await openPhone(server);
    try {
      await server.waitFor((m) => m.t === 'clients' && m.clients.length === 1, 30000, 'the client');
      const mark = server.lines.length;
      server.send('stop');
      await server.waitFor((m) => m.t === 'stopped', 10000, 'the server to stop', mark);
      const lost = await said(page, 'xLost');
      await until(async () => (await overlay(page)) === lost, 10000, 'the connection-lost overlay');
      assert.match(await text(page, '#st'), new RegExp('^' + (await said(page, 'xOffline'))));
      await sleep(2500);  // a few failed attempts while nothing listens
      const socketsWhileDown = record.sockets;
      assert.ok(socketsWhileDown >= 2, `${socketsWhileDown} connections: no retry while the server was down`);

      const restart = server.lines.length;
      server.send('start');
      const ready = await server.waitFor((m) => m.t === 'ready', 10000, 'the server to listen again', restart);
      const back = await server.waitFor((m) => m.t === 'clients' && m.clients.length === 1, 10000,
        'the page to connect again', restart);
      assert.ok(back.at - ready.at < 2000, `connected again after ${back.at - ready.at} ms`);
      await until(async () => (await overlay(page)) === null, 5000, 'the overlay to go');
    } finally {
      await context.close();
    }
  });
});

test('a stored steering mode falls back to own view quietly when steering is off; the name is the title', async () => {
  await withServer([], async (server) => {
    const name = '<b>Bühne</b> & "Show"';
    server.send(`name ${name}`);
    await sleep(200);
    const { context, page, record } = await openPhone(server, {
      init: () => localStorage.setItem('tn_mode', 'control'),
    });
    try {
      const mode = await until(() => sentOf(record, 'mode')[0], 30000, 'a "mode" message');
      assert.equal(sentOf(record, 'hello')[0].mode, 'control');
      assert.equal(mode.mode, 'free');
      assert.equal(await page.$eval('#mCtl', (e) => e.hidden), true);
      assert.equal(await page.$eval('#mFree', (e) => e.classList.contains('on')), true);
      await server.waitFor((m) => m.t === 'clients' && m.clients[0]?.mode === 'free', 10000, 'the client in own view');
      await sleep(500);
      assert.equal(await text(page, '#toast'), '');
      // The server's name is the title, as text.
      assert.equal(await page.title(), name);
      assert.equal(await page.evaluate(() => document.querySelectorAll('b').length), 0);
    } finally {
      await context.close();
    }
  });
});

test('translations holding quotes, apostrophes, < and & stay text', async () => {
  const phrases = JSON.parse(execFileSync(SERVER, ['phrases'], { encoding: 'utf8' }));
  assert.equal(phrases.length, 26);
  const hostile = phrases.map((_, i) => `P${i + 1} l'image "q" <i>x</i> & co`);
  const dir = mkdtempSync(join(tmpdir(), 'viewer-page-'));
  let html;
  try {
    const table = join(dir, 'table.json');
    writeFileSync(table, JSON.stringify(Object.fromEntries(phrases.map((p, i) => [p, hostile[i]]))));
    html = execFileSync(SERVER, ['page', 'fr', table], { encoding: 'utf8' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  await withServer(['--fps', '10'], async (server) => {
    const swap = await startPageSwap(server.port, html);
    try {
      // Without a key: the overlay, the labels and the tooltips.
      const bare = await openPhone(server, { query: '', port: swap.port });
      try {
        const page = bare.page;
        assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
        assert.equal(await overlay(page), hostile[1]);
        assert.equal(await text(page, '#mFree'), hostile[18]);
        assert.equal(await page.$eval('#mFree', (e) => e.title), hostile[7]);
        assert.equal(await text(page, '#bQ'), hostile[22]);
        assert.equal(await page.$eval('#bFs', (e) => e.title), hostile[15]);
        await page.click('#bQ');
        assert.equal(await text(page, '#toast'), hostile[17] + hostile[24]);
        await page.click('#mMirror');
        assert.equal(await text(page, '#toast'), hostile[9]);
        assert.equal(await page.evaluate(() => document.querySelectorAll('i').length), 0);
        assert.deepEqual(bare.record.errors, []);
      } finally {
        await bare.context.close();
      }

      // Connected: the status line is built from translated parts.
      const live = await openPhone(server, { port: swap.port });
      try {
        const status = await until(async () => {
          const s = await text(live.page, '#st');
          return s.includes(hostile[16]) && !s.startsWith(hostile[14]) ? s : null;
        }, 30000, 'the translated status line').catch(async (e) => {
          throw new Error(`${e.message}: status "${await text(live.page, '#st')}", errors ${live.record.errors}`);
        });
        assert.match(status, /^\d+P17 l'image "q" <i>x<\/i> & co\d+ ms · \d+×\d+$/);
        assert.equal(await live.page.evaluate(() => document.querySelectorAll('i').length), 0);
        assert.deepEqual(live.record.errors, []);
      } finally {
        await live.context.close();
      }
    } finally {
      await swap.close();
    }
  });
});
