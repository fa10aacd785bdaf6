// The viewer server with its stand-in App (tests/web_server), as a child
// process: JSON lines out, command lines in.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class ViewerServer {
  constructor(child) {
    this.child = child;
    this.lines = [];  // every JSON object printed, in order
    this.waiters = new Set();
    this.exited = false;
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (!line.startsWith('{')) return;  // the server's log lines
      let message;
      try {
        message = JSON.parse(line);
      } catch (e) {
        return;
      }
      message.at = Date.now();
      this.lines.push(message);
      for (const waiter of [...this.waiters]) waiter();
    });
    child.on('exit', () => {
      this.exited = true;
      for (const waiter of [...this.waiters]) waiter();
    });
  }

  // Starts `binary serve ...args` and waits for it to listen.
  static async start(binary, args = []) {
    const child = spawn(binary, ['serve', ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    const server = new ViewerServer(child);
    const ready = await server.waitFor((m) => m.t === 'ready' || m.t === 'error', 10000, 'the server to listen');
    if (ready.t !== 'ready') throw new Error(`viewer server did not start: ${ready.text}`);
    server.port = ready.port;
    return server;
  }

  send(command) {
    this.child.stdin.write(command + '\n');
  }

  // The first line from `since` (an index into lines) that satisfies `test`.
  waitFor(test, timeoutMs, what, since = 0) {
    return new Promise((resolve, reject) => {
      const check = () => {
        for (let i = since; i < this.lines.length; i += 1) {
          if (test(this.lines[i])) {
            done();
            resolve(this.lines[i]);
            return;
          }
        }
        if (this.exited) {
          done();
          reject(new Error(`viewer server ended while waiting for ${what}`));
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  // The newest client snapshot (an array of clients).
  clients() {
    for (let i = this.lines.length - 1; i >= 0; i -= 1) {
      if (this.lines[i].t === 'clients') return this.lines[i].clients;
    }
    return [];
  }

  async close() {
    if (this.exited) return;
    const gone = new Promise((resolve) => this.child.once('exit', resolve));
    this.send('quit');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(timer);
  }
}
