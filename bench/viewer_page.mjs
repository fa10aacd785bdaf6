// The phone viewer's page under load: several Chromium pages on one viewer
// server whose stand-in App sends 1280 × 720 pictures at 30 per second, each
// carrying its capture time (wall clock, ms) as a block code. A script added
// to each page here (nothing in the shipped page) reads the code off the
// canvas after every draw: the displayed frame rate, the capture-to-canvas
// latency and whether a drawn frame was ever older than the one before.
//
//   node bench/viewer_page.mjs [--server build/tests/viewer_test_server] [--seconds 10]
//
// On 8 cores or more: 8 mirror viewers, then 8 own-view viewers, and then 4
// mirror viewers pinned to cores 0 and 1 (taskset -c 0,1). Started under
// taskset on 2 cores it runs the 4 mirror viewers only. It enters a private
// network namespace of its own (tests/web/run_netns.sh), as the tests do.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, '..');
const NETNS = join(ROOT, 'tests/web/run_netns.sh');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const SERVER = resolve(option('--server', process.env.TARNIS_VIEWER_TEST_SERVER || join(ROOT, 'build/tests/viewer_test_server')));
const SECONDS = Number(option('--seconds', '10'));
const WARMUP_MS = 3000;
const ONLY = option('--only', '');  // "mirror:4" and the like: one run, used for the pinned child

if (process.env.TARNIS_IN_NETNS !== '1') {
  const run = spawnSync(NETNS, [process.execPath, ...process.argv.slice(1)], { stdio: 'inherit' });
  process.exit(run.status ?? 1);
}
if (!existsSync(SERVER)) {
  console.error(`viewer_page: no test server at ${SERVER} (build the target viewer_test_server, or pass --server)`);
  process.exit(1);
}

const { launch } = await import('../tests/web/lib/browser.mjs');
const { ViewerServer } = await import('../tests/web/lib/test_server.mjs');

// Runs in each page before its own script: reads the block code after every
// drawImage of the page's canvas.
function readCodes() {
  const BLOCK = 24;
  const BITS = 32;
  const stats = { draws: 0, latencies: [], older: 0, unreadable: 0, last: null };
  window.benchStats = stats;
  window.benchReset = () => {
    stats.draws = 0;
    stats.latencies = [];
    stats.older = 0;
    stats.unreadable = 0;
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function drawImage(...args) {
    const result = draw.apply(this, args);
    const now = performance.timeOrigin + performance.now();
    const row = this.getImageData(0, BLOCK >> 1, BLOCK * (BITS + 2), 1).data;
    const lit = (bit) => row[(bit * BLOCK + (BLOCK >> 1)) * 4 + 1];
    stats.draws += 1;
    if (lit(BITS) < 200 || lit(BITS + 1) > 55) {
      stats.unreadable += 1;
      return result;
    }
    let code = 0;
    for (let bit = 0; bit < BITS; bit += 1) if (lit(bit) > 127) code = (code | (1 << bit)) >>> 0;
    let latency = ((Math.floor(now) % 2 ** 32) - code + 2 ** 32) % 2 ** 32;
    if (latency > 2 ** 31) latency -= 2 ** 32;  // the code from a clock ahead of this one
    stats.latencies.push(latency);
    if (stats.last !== null && ((code - stats.last + 2 ** 32) % 2 ** 32) > 2 ** 31) stats.older += 1;
    stats.last = code;
    return result;
  };
}

const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function run(mode, viewers, label) {
  const server = await ViewerServer.start(SERVER, ['--code', '--stats', '--fps', '30', '--main', '1280x720']);
  const browser = await launch();
  try {
    const pages = [];
    for (let i = 0; i < viewers; i += 1) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
      await context.addInitScript(readCodes);
      await context.addInitScript((m) => localStorage.setItem('tn_mode', m), mode);
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${server.port}/?k=test42`);
      pages.push(page);
    }
    await server.waitFor((m) => m.t === 'clients' && m.clients.length === viewers &&
      m.clients.every((c) => c.mode === mode), 30000, `${viewers} ${mode} viewers`);
    await sleep(WARMUP_MS);
    await Promise.all(pages.map((p) => p.evaluate(() => window.benchReset())));
    const from = server.lines.length;
    const started = Date.now();
    await sleep(SECONDS * 1000);
    const results = await Promise.all(pages.map((p) => p.evaluate(() => {
      const s = window.benchStats;
      return { draws: s.draws, latencies: s.latencies, older: s.older, unreadable: s.unreadable };
    })));
    const elapsed = (Date.now() - started) / 1000;

    // The server's own figures over the same window, per client in id order
    // (the pages connected one after the other).
    const serverFigures = new Map();
    for (const line of server.lines.slice(from)) {
      if (line.t !== 'stats') continue;
      for (const c of line.clients) {
        const f = serverFigures.get(c.id) || { latency: [], fps: [] };
        f.latency.push(c.latency_ms);
        f.fps.push(c.fps);
        serverFigures.set(c.id, f);
      }
    }
    const ids = [...serverFigures.keys()].sort((a, b) => a - b);
    const mean = (v) => (v.length ? v.reduce((a, b) => a + b, 0) / v.length : NaN);

    let minFps = Infinity;
    let worstP50 = 0;
    let worstP95 = 0;
    let older = 0;
    results.forEach((r, i) => {
      const fps = r.draws / elapsed;
      const p50 = percentile(r.latencies, 50);
      const p95 = percentile(r.latencies, 95);
      const figures = serverFigures.get(ids[i]) || { latency: [], fps: [] };
      console.log(`${label} page ${i + 1}: ${fps.toFixed(1)} fps shown (server sent ${mean(figures.fps).toFixed(1)}), ` +
        `capture to canvas p50 ${p50} ms p95 ${p95} ms (server latency_ms ${mean(figures.latency).toFixed(1)}), ` +
        `older frame after a newer one: ${r.older ? `yes (${r.older})` : 'never'}` +
        (r.unreadable ? `, ${r.unreadable} draws without a readable code` : ''));
      minFps = Math.min(minFps, fps);
      worstP50 = Math.max(worstP50, Number.isNaN(p50) ? Infinity : p50);
      worstP95 = Math.max(worstP95, Number.isNaN(p95) ? Infinity : p95);
      older += r.older;
    });
    const serverLatency = mean(ids.flatMap((id) => serverFigures.get(id).latency));
    const serverFps = mean(ids.flatMap((id) => serverFigures.get(id).fps));
    const floor = `[server: 30 pictures/s offered, ${serverFps.toFixed(1)} fps sent per viewer, ` +
      `latency_ms ${serverLatency.toFixed(1)} on average]`;
    console.log(`target ${label} slowest page: ${minFps.toFixed(1)} fps (29 fps) ${minFps >= 29 ? 'met' : 'missed'}  ${floor}`);
    console.log(`target ${label} worst p50 capture to canvas: ${worstP50} ms (50 ms) ${worstP50 <= 50 ? 'met' : 'missed'}  ${floor}`);
    console.log(`target ${label} worst p95 capture to canvas: ${worstP95} ms (100 ms) ${worstP95 <= 100 ? 'met' : 'missed'}  ${floor}`);
    console.log(`target ${label} older frames drawn after newer ones: ${older} frames (0 frames) ${older === 0 ? 'met' : 'missed'}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

const cores = availableParallelism();
if (ONLY) {
  const [mode, count] = ONLY.split(':');
  await run(mode, Number(count), `viewer_page ${count} ${mode} viewers on ${cores} cores`);
} else if (cores <= 2) {
  await run('mirror', 4, `viewer_page 4 mirror viewers on ${cores} cores`);
} else {
  if (cores < 8) console.log(`viewer_page: ${cores} cores; the targets are stated for 8`);
  await run('mirror', 8, `viewer_page 8 mirror viewers on ${cores} cores`);
  await run('free', 8, `viewer_page 8 own-view viewers on ${cores} cores`);
  // The same machine pinned to two cores, from a fresh process: the server
  // and the browser inherit the pinning.
  const pinned = spawn('taskset', ['-c', '0,1', process.execPath, fileURLToPath(import.meta.url),
    '--server', SERVER, '--seconds', String(SECONDS), '--only', 'mirror:4'], { stdio: 'inherit' });
  const code = await new Promise((r) => pinned.on('exit', r));
  if (code !== 0) process.exitCode = 1;
}
