// A loopback front for the viewer server that answers page requests with a
// page of the test's own and passes everything else (the WebSocket, the
// icon) through to the server byte for byte. The browser then loads the test's page from
// a real local address, as it loads the served one, and connects back to the
// real server through it.
import { createServer, connect } from 'node:net';

export async function startPageSwap(upstreamPort, html) {
  const body = Buffer.from(html, 'utf8');
  const sockets = new Set();
  const server = createServer((client) => {
    sockets.add(client);
    client.on('close', () => sockets.delete(client));
    client.on('error', () => {});
    let head = Buffer.alloc(0);
    const onData = (chunk) => {
      head = Buffer.concat([head, chunk]);
      if (!head.includes('\r\n\r\n') && head.length < 4096) return;
      client.off('data', onData);
      client.pause();  // held until the pipe to the server takes it
      const path = head.toString('latin1').split(' ')[1] || '/';
      const page = path === '/' || path.startsWith('/?') || path === '/index.html' || path.startsWith('/index.html?');
      if (!page) {
        const upstream = connect(upstreamPort, '127.0.0.1', () => {
          upstream.write(head);
          client.pipe(upstream);
          upstream.pipe(client);
        });
        sockets.add(upstream);
        upstream.on('close', () => {
          sockets.delete(upstream);
          client.destroy();
        });
        upstream.on('error', () => client.destroy());
        client.on('close', () => upstream.destroy());
        return;
      }
      client.end(Buffer.concat([
        Buffer.from('HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n' +
          `Content-Length: ${body.length}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n`),
        body,
      ]));
    };
    client.on('data', onData);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(resolve);
    }),
  };
}
