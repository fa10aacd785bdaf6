// A viewer in Chromium against the running App (the harness test
// WifiEndToEnd drives the App's frames meanwhile): Chromium's own WebSocket,
// JPEG decoding and canvas, as a phone has them.
//
//   node wifi_app_viewer.mjs <viewer URL> <screenshot.png>
//
// It reports on standard output, one JSON object a line, and waits for
// conditions, each with a deadline generous for a loaded machine:
//   {"step":"page","status":200}            the address answers
//   {"step":"mirror","frames":N,"luma":L}   ten pictures after the first (or
//                                           what came by the deadline), mean
//                                           luma of the last
//   {"step":"free-start"} … {"step":"free","diff":D}
//                                           own view, then a drag of it: D is the
//                                           mean pixel change the drag made, once
//                                           it shows (or at the deadline)
//   {"step":"want-control"}                 waits for an info with control true
//   {"step":"control"}                      a drag in control mode was sent
//   {"step":"done"}
// Like the viewer page, it connects again a second after the connection
// closes; the "mirror" line counts those reconnections.
// Any failure prints {"step":"error","message":…} and exits 1.
import { launch } from './lib/browser.mjs';

const [url, shot] = process.argv.slice(2);
if (!url || !shot) {
  console.error('usage: node wifi_app_viewer.mjs <viewer URL> <screenshot.png>');
  process.exit(2);
}
const say = (o) => console.log(JSON.stringify(o));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
try {
  browser = await launch();
  const page = await browser.newPage({ viewport: { width: 640, height: 400 } });
  const answer = await page.request.get(url);
  say({ step: 'page', status: answer.status() });

  const address = new URL(url);
  const ws = `ws://${address.host}/ws?k=${encodeURIComponent(address.searchParams.get('k') || '')}`;
  await page.setContent('<body style="margin:0;background:#000"><canvas id="c" width="640" height="360"></canvas></body>');
  await page.evaluate((wsUrl) => {
    const canvas = document.getElementById('c');
    const g = canvas.getContext('2d', { willReadFrequently: true });
    const stats = { frames: 0, raw: 0, luma: 0, control: null, closed: null, reconnects: 0, errors: 0 };
    window.__stats = stats;
    let mode = 'mirror';
    let socket = null;
    const connect = () => {
      const ws = new WebSocket(wsUrl);
      ws.binaryType = 'arraybuffer';
      socket = ws;
      ws.onopen = () => ws.send(JSON.stringify({ t: 'hello', w: 640, h: 360, q: 'low', mode }));
      ws.onclose = (e) => {
        stats.closed = e.code;
        if (e.code === 4003) return;  // a refused key: the page stops too
        stats.reconnects += 1;
        setTimeout(connect, 1000);
      };
      ws.onmessage = async (e) => {
        if (typeof e.data === 'string') {
          const m = JSON.parse(e.data);
          if (m.t === 'info') stats.control = m.control;
          return;
        }
        stats.raw += 1;
        const view = new DataView(e.data);
        const seq = view.getUint32(4, true);
        const bitmap = await createImageBitmap(new Blob([e.data.slice(24)], { type: 'image/jpeg' }));
        g.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
        const px = g.getImageData(0, 0, canvas.width, canvas.height).data;
        let sum = 0;
        for (let i = 0; i < px.length; i += 4) sum += 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2];
        stats.luma = sum / (px.length / 4);
        stats.frames += 1;
        if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ t: 'ack', seq }));
      };
    };
    window.__send = (o) => {
      if (o.t === 'mode') mode = o.mode;
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(o));
    };
    // The picture kept as the reference, and the mean change per byte since.
    let reference = null;
    window.__keepPicture = () => {
      reference = g.getImageData(0, 0, canvas.width, canvas.height).data;
    };
    window.__change = () => {
      const now = g.getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 0; i < now.length; ++i) sum += Math.abs(now[i] - reference[i]);
      return sum / now.length;
    };
    connect();
  }, ws);

  const frames = () => page.evaluate(() => window.__stats.frames);
  // Polls `test` until it holds or `ms` have passed; whether it held.
  const waitFor = async (test, ms, every = 100) => {
    const by = Date.now() + ms;
    for (;;) {
      if (await test()) return true;
      if (Date.now() >= by) return false;
      await sleep(every);
    }
  };
  // The first picture may take a while on a software renderer under load;
  // then ten more.
  const started = Date.now();
  await waitFor(async () => (await frames()) > 0, 60000, 50);
  const first = await frames();
  await waitFor(async () => (await frames()) - first >= 10, 90000);
  const mirror = await page.evaluate(() => ({ ...window.__stats }));
  say({ step: 'mirror', frames: mirror.frames - first, luma: mirror.luma, raw: mirror.raw, closed: mirror.closed,
        reconnects: mirror.reconnects, seconds: (Date.now() - started) / 1000 });

  // Own view. The server keeps at most six pictures unacknowledged, so the
  // seventh after the switch is one of the own view.
  const atSwitch = await frames();
  await page.evaluate(() => window.__send({ t: 'mode', mode: 'free' }));
  await waitFor(async () => (await frames()) - atSwitch >= 7, 90000);
  await page.evaluate(() => window.__keepPicture());
  say({ step: 'free-start' });
  for (let i = 0; i < 10; ++i) {
    await page.evaluate(() => window.__send({ t: 'cam', orbit: [0.08, 0], pan: [0, 0], zoom: 1 }));
    await sleep(50);
  }
  // The turned view shows once the App has rendered it.
  let diff = 0;
  await waitFor(async () => {
    diff = await page.evaluate(() => window.__change());
    return diff > 0.5;
  }, 60000, 200);
  say({ step: 'free', diff });

  say({ step: 'want-control' });
  if (!(await waitFor(() => page.evaluate(() => window.__stats.control === true), 60000, 50))) {
    throw new Error('steering was never allowed');
  }
  // The mode goes out before the drags on the same connection, so the
  // server takes it first.
  await page.evaluate(() => window.__send({ t: 'mode', mode: 'control' }));
  for (let i = 0; i < 10; ++i) {
    await page.evaluate(() => window.__send({ t: 'cam', orbit: [0.08, 0], pan: [0, 0], zoom: 1 }));
    await sleep(50);
  }
  say({ step: 'control' });
  await page.screenshot({ path: shot });
  say({ step: 'done' });
  await browser.close();
  process.exit(0);
} catch (e) {
  say({ step: 'error', message: String(e && e.stack ? e.stack : e) });
  await browser?.close().catch(() => {});
  process.exit(1);
}
