// A viewer in Chromium against the running App (the harness test
// WifiEndToEnd drives the App's frames meanwhile): Chromium's own WebSocket,
// JPEG decoding and canvas, as a phone has them.
//
//   node wifi_app_viewer.mjs <viewer URL> <screenshot.png>
//
// It reports on standard output, one JSON object a line, and waits for the
// App side where the App must act:
//   {"step":"page","status":200}            the address answers
//   {"step":"mirror","frames":N,"luma":L}   pictures of at least 3 s (until ten
//                                           came, at most 30 s), mean luma of the last
//   {"step":"free-start"} … {"step":"free","diff":D}
//                                           own view, then a drag of it: D is the
//                                           mean pixel change the drag made
//   {"step":"want-control"}                 waits for an info with control true
//   {"step":"control-start"} … {"step":"control"}
//                                           a drag in control mode
//   {"step":"done"}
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
    const stats = { frames: 0, raw: 0, luma: 0, control: null, closed: null, errors: 0 };
    window.__stats = stats;
    const socket = new WebSocket(wsUrl);
    socket.binaryType = 'arraybuffer';
    window.__send = (o) => socket.send(JSON.stringify(o));
    socket.onopen = () => window.__send({ t: 'hello', w: 640, h: 360, q: 'low', mode: 'mirror' });
    socket.onclose = (e) => { stats.closed = e.code; };
    socket.onmessage = async (e) => {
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
      window.__send({ t: 'ack', seq });
    };
    window.__picture = () => Array.from(g.getImageData(0, 0, canvas.width, canvas.height).data);
  }, ws);

  // The first picture may take a while on a software renderer. Then at
  // least 3 s, and longer (up to 30 s) until ten pictures came: a loaded
  // machine renders slowly, and the rate itself is the benchmark's to judge.
  const firstBy = Date.now() + 20000;
  while ((await page.evaluate(() => window.__stats.frames)) === 0 && Date.now() < firstBy) await sleep(50);
  const start = await page.evaluate(() => window.__stats.frames);
  const started = Date.now();
  await sleep(3000);
  while ((await page.evaluate(() => window.__stats.frames)) - start < 10 && Date.now() < started + 30000) await sleep(100);
  const mirror = await page.evaluate(() => ({ ...window.__stats }));
  say({ step: 'mirror', frames: mirror.frames - start, luma: mirror.luma, raw: mirror.raw, closed: mirror.closed,
        seconds: (Date.now() - started) / 1000 });

  // Own view: wait for its pictures, then drag it.
  await page.evaluate(() => window.__send({ t: 'mode', mode: 'free' }));
  await sleep(1500);
  const before = await page.evaluate(() => window.__picture());
  say({ step: 'free-start' });
  for (let i = 0; i < 10; ++i) {
    await page.evaluate(() => window.__send({ t: 'cam', orbit: [0.08, 0], pan: [0, 0], zoom: 1 }));
    await sleep(50);
  }
  await sleep(2000);
  const after = await page.evaluate(() => window.__picture());
  let diff = 0;
  for (let i = 0; i < before.length; ++i) diff += Math.abs(before[i] - after[i]);
  say({ step: 'free', diff: diff / before.length });

  say({ step: 'want-control' });
  const controlBy = Date.now() + 30000;
  while ((await page.evaluate(() => window.__stats.control)) !== true && Date.now() < controlBy) await sleep(50);
  if ((await page.evaluate(() => window.__stats.control)) !== true) throw new Error('steering was never allowed');
  await page.evaluate(() => window.__send({ t: 'mode', mode: 'control' }));
  await sleep(300);
  say({ step: 'control-start' });
  for (let i = 0; i < 10; ++i) {
    await page.evaluate(() => window.__send({ t: 'cam', orbit: [0.08, 0], pan: [0, 0], zoom: 1 }));
    await sleep(50);
  }
  await sleep(1500);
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
