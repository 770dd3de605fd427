// Another local user's flood against the report server: node flood.js PORT COUNT MODE. It keeps
// COUNT connections open and opens a new one as soon as one closes. MODE "idle" sends nothing;
// "unread" sends requests without this run's key and never reads an answer.
// Prints "opened N" once all COUNT connections were opened, then runs until it is killed.
'use strict';
const net = require('net');

const port = parseInt(process.argv[2], 10);
const count = parseInt(process.argv[3], 10);
const mode = process.argv[4];
const request = Buffer.from('GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:' + port + '\r\n\r\n');
const requests = Buffer.concat(Array(8).fill(request));

let connected = 0;
function open() {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('connect', () => {
    if (++connected === count) process.stdout.write('opened ' + count + '\n');
    if (mode === 'unread') {
      socket.pause();
      socket.write(requests);
    }
  });
  socket.on('error', () => {});
  socket.on('close', () => setImmediate(open));
}
for (let i = 0; i < count; ++i) open();
// A paused connection with nothing left to send keeps no event loop alive.
setInterval(() => {}, 1000);
