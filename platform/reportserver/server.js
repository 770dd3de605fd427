// Local report server: serves the report pages folder (the folder this script lies in) as static
// files on 127.0.0.1 at the port of the LocalReport address in ../config.xml. When the program
// names the signed-in user's report data folder as the first argument, the addresses under
// /reportjson/ are served from that folder instead of the pages folder, so that each user's report
// stays in a folder of that user's own.
//
// Every local user can connect to 127.0.0.1, and a web page can name it under any host name: only
// requests that carry this run's key (the first line of standard input) as the first path segment,
// "/<key>/index.html", with the Host header the server listens on, are answered. When another
// program holds the configured port, the server listens on a free one; either way it prints
// "listening <port>" on standard output once it listens, and the program gives its pages that port.
// Without a configured port it listens on a free one from the start.
//
// Another local user can open connections and send nothing, or a request a byte at a time: each
// holds a descriptor until the server's limit is reached and the owner is answered no more. A
// connection that has not sent a whole request within a few seconds of its opening, or of the
// last answer on it, is closed, and so is one that takes none of its answers for a few seconds
// or sends requests far ahead of them (it pipelines and never reads). Below a low descriptor limit that is not enough: a
// flood that reopens its connections as they close would keep the owner out. The server keeps
// its connections below its limit, with room for its own files, and makes room for a new one by
// shedding the oldest connection that has not shown this run's key.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const root = path.resolve(__dirname);
const dataRoot = process.argv[2] ? path.resolve(process.argv[2]) : path.join(root, 'reportjson');
const dataPrefix = '/reportjson/';
const configPath = path.join(root, '..', 'config.xml');

function readKey() {
  let text = '';
  try {
    text = fs.readFileSync(0, 'utf8');
  } catch (err) {
    return null;
  }
  const key = text.split('\n')[0].trim();
  return /^[0-9a-f]{32,128}$/.test(key) ? Buffer.from(key) : null;
}

function isKey(text) {
  const given = Buffer.from(text);
  return given.length === key.length && crypto.timingSafeEqual(given, key);
}

function localReportPort() {
  let text;
  try {
    text = fs.readFileSync(configPath, 'utf8');
  } catch (err) {
    return null;
  }
  const section = /<LocalReport>([\s\S]*?)<\/LocalReport>/.exec(text);
  if (!section) return null;
  const port = /<Port>\s*(\d+)\s*<\/Port>/.exec(section[1]);
  if (!port) return null;
  const value = parseInt(port[1], 10);
  return value > 0 && value < 65536 ? value : null;
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.mp4': 'video/mp4',
};

function isInside(base, full) {
  return full === base || full.startsWith(base + path.sep);
}

// The folder a request is served from and the file it names in it; null for a path that leaves it.
function resolveInside(urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch (err) {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const normal = path.posix.normalize('/' + decoded);
  const data = normal.startsWith(dataPrefix);
  const base = data ? dataRoot : root;
  const full = path.resolve(base, '.' + (data ? normal.slice(dataPrefix.length - 1) : normal));
  return isInside(base, full) ? { base, full } : null;
}

// The real file behind the name, followed through every link, or null when it lies outside the
// real folder: a link in the folder must not lead out of it.
function realInside(base, full, done) {
  fs.realpath(base, (baseErr, realBase) => {
    if (baseErr) return done(null);
    fs.realpath(full, (err, real) => done(!err && isInside(realBase, real) ? real : null));
  });
}

// 0 (any free port) when config.xml names none: the program learns the port from the first line.
const configuredPort = localReportPort() || 0;
// Long enough for a browser on a loaded machine to send its request; short enough that idle
// connections are gone before they exhaust the descriptors.
const requestWaitMs = 5000;
const key = readKey();
if (key === null) {
  console.error('server.js: no key on standard input');
  process.exit(2);
}
let listeningPort = 0;

function refuse(res, status) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  res.end(status === 404 ? 'not found\n' : 'refused\n');
}

function notFound(res) {
  refuse(res, 404);
}

function send(req, res, file) {
  fs.readFile(file, (readErr, data) => {
    if (readErr) return notFound(res);
    res.writeHead(200, {
      'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Cache-Control': 'no-store',
      'Referrer-Policy': 'no-referrer',
    });
    res.end(req.method === 'HEAD' ? undefined : data);
  });
}

// Long enough for a browser on a loaded machine to take an answer; short enough that a client
// that reads nothing gives back its descriptor and the memory of its answers within seconds.
const answerWaitMs = 5000;
const sweepMs = 1000;
// Requests a client may send ahead of their answers (HTTP pipelining). A client far ahead costs
// the server the work of every request it queued, whether or not it reads the answers.
const pipelineDepth = 16;
// Descriptors kept for the runtime itself besides those it had once listening (files read while
// answering, the report data folder's real path).
const spareDescriptors = 8;

// Every open connection, the oldest first (a Set keeps the order of insertion).
const connections = new Set();
// A connection opened in this turn of the event loop, or in the one before, may not have been
// read yet: an owner's request waiting in it must not be mistaken for an idle connection.
let turn = 0;
let turnEnds = false;
function thisTurn() {
  if (!turnEnds) {
    turnEnds = true;
    setImmediate(() => {
      turnEnds = false;
      turn += 1;
    });
  }
  return turn;
}

// The soft descriptor limit, Infinity when the system does not say, or null when no descriptor is
// left to read it with. Read again on every sweep: the runtime raises its limit at start, and an
// administrator may lower it while it runs.
function descriptorLimit() {
  let text;
  try {
    text = fs.readFileSync('/proc/self/limits', 'utf8');
  } catch (err) {
    return err.code === 'EMFILE' || err.code === 'ENFILE' ? null : Infinity;
  }
  const line = /^Max open files\s+(\d+)/m.exec(text);
  return line ? parseInt(line[1], 10) : Infinity;
}

// How many connections may be open at once: the limit less what the runtime holds besides them.
let connectionRoom = Infinity;
let ownDescriptors = 0;
function measureRoom() {
  let limit = descriptorLimit();
  if (limit === null) {
    // Out of descriptors: the limit was lowered under the connections already open. Give back a
    // few, then look again.
    for (let i = 0; i < spareDescriptors && shedOne(); ++i);
    limit = descriptorLimit();
    if (limit === null) {
      connectionRoom = Math.max(1, connections.size - spareDescriptors);
      return;
    }
  }
  if (limit === Infinity) {
    connectionRoom = Infinity;
    return;
  }
  try {
    ownDescriptors = Math.max(0, fs.readdirSync('/proc/self/fd').length - connections.size);
  } catch (err) {
    // Keeps the last count.
  }
  connectionRoom = Math.max(1, limit - ownDescriptors - spareDescriptors);
}

// Lets a connection go with a reset rather than an orderly close: answers it has not read would
// keep the connection in the system, with its buffers, for about a minute after the server closed
// it (the closing handshake waits behind them). A client that reads gets nothing more either way.
function drop(socket) {
  // Out of the count at once: the close event comes later, and until then the room is not free.
  connections.delete(socket);
  socket.resetAndDestroy();
}

// Makes room for one more connection: closes the oldest one that has not shown this run's key and
// had its chance to be read. False when there is none.
function shedOne() {
  for (const socket of connections) {
    if (!socket.owner && socket.openedTurn < turn - 1) {
      drop(socket);
      return true;
    }
  }
  return false;
}

// A connection with answers waiting that took none of them for answerWaitMs does not read.
function checkTaking(socket, now) {
  const waiting = socket.writableLength;
  if (waiting === 0) {
    socket.stalledSince = 0;
  } else if (!socket.stalledSince || waiting < socket.lastWaiting) {
    socket.stalledSince = now;
  } else if (now - socket.stalledSince >= answerWaitMs) {
    drop(socket);
  }
  socket.lastWaiting = waiting;
}

function sweep() {
  measureRoom();
  while (connections.size > connectionRoom && shedOne());
  const now = Date.now();
  for (const socket of connections) checkTaking(socket, now);
}

function awaitRequest(socket) {
  clearTimeout(socket.requestTimer);
  socket.requestTimer = setTimeout(() => drop(socket), requestWaitMs);
}

const server = http.createServer((req, res) => {
  const socket = req.socket;
  clearTimeout(socket.requestTimer);
  socket.answering = (socket.answering || 0) + 1;
  if (socket.answering > pipelineDepth) {
    // No browser sends requests this far ahead of its answers.
    drop(socket);
    return;
  }
  res.on('finish', () => {
    socket.answering -= 1;
    if (socket.answering === 0 && !socket.destroyed) awaitRequest(socket);
  });
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' });
    res.end();
    return;
  }
  // A page under another host name (a name an attacker's DNS points at 127.0.0.1) is refused.
  if (req.headers.host !== '127.0.0.1:' + listeningPort) return refuse(res, 403);
  let urlPath;
  try {
    urlPath = new URL(req.url, 'http://127.0.0.1').pathname;
  } catch (err) {
    return refuse(res, 400);
  }
  const slash = urlPath.indexOf('/', 1);
  if (slash < 0 || !isKey(urlPath.slice(1, slash))) return refuse(res, 403);
  socket.owner = true;
  const place = resolveInside(urlPath.slice(slash));
  if (place === null) return refuse(res, 403);
  realInside(place.base, place.full, (real) => {
    if (real === null) return notFound(res);
    fs.stat(real, (err, stat) => {
      if (err) return notFound(res);
      if (!stat.isDirectory()) return send(req, res, real);
      realInside(place.base, path.join(real, 'index.html'), (index) => {
        if (index === null) return notFound(res);
        send(req, res, index);
      });
    });
  });
});

server.on('connection', (socket) => {
  socket.openedTurn = thisTurn();
  // A lowered limit can leave more connections open than there is room for: shed down to it.
  while (connections.size >= connectionRoom && shedOne());
  if (connections.size >= connectionRoom) {
    // Every other connection is the owner's or may still carry the owner's request.
    drop(socket);
    return;
  }
  connections.add(socket);
  awaitRequest(socket);
  socket.on('close', () => {
    clearTimeout(socket.requestTimer);
    connections.delete(socket);
  });
});
server.on('error', (err) => {
  if (err.syscall === 'accept') {
    // Out of descriptors (the limit was lowered while it ran): make room, keep listening.
    measureRoom();
    return;
  }
  if (err.code === 'EADDRINUSE' && configuredPort !== 0 && listeningPort === 0 && !server.triedFreePort) {
    // Another program holds the configured port: any free one will do, the program follows.
    server.triedFreePort = true;
    console.error('server.js: port ' + configuredPort + ' is taken, listening on a free port');
    server.listen(0, '127.0.0.1');
    return;
  }
  console.error('server.js: ' + err.message);
  process.exit(3);
});
server.on('listening', () => {
  listeningPort = server.address().port;
  measureRoom();
  setInterval(sweep, sweepMs).unref();
  process.stdout.write('listening ' + listeningPort + '\n');
});
server.listen(configuredPort, '127.0.0.1');
process.on('SIGTERM', () => server.close(() => process.exit(0)));
