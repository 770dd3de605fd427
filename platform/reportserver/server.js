// Local report server: serves the report pages folder (the folder this script lies in) as static
// files on 127.0.0.1 at the port of the LocalReport address in ../config.xml. When the program
// names the signed-in user's report data folder as the first argument, the addresses under
// /reportjson/ are served from that folder instead of the pages folder, so that each user's report
// stays in a folder of that user's own.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const root = path.resolve(__dirname);
const dataRoot = process.argv[2] ? path.resolve(process.argv[2]) : path.join(root, 'reportjson');
const dataPrefix = '/reportjson/';
const configPath = path.join(root, '..', 'config.xml');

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

function inside(base, relative) {
  const full = path.resolve(base, '.' + relative);
  if (full !== base && !full.startsWith(base + path.sep)) return null;
  return full;
}

function resolveInside(urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch (err) {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const normal = path.posix.normalize('/' + decoded);
  if (normal.startsWith(dataPrefix)) return inside(dataRoot, normal.slice(dataPrefix.length - 1));
  return inside(root, normal);
}

const port = localReportPort();
if (port === null) {
  console.error('server.js: no LocalReport port in ' + configPath);
  process.exit(2);
}

const server = http.createServer((req, res) => {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' });
    res.end();
    return;
  }
  const urlPath = new URL(req.url, 'http://127.0.0.1').pathname;
  let file = resolveInside(urlPath);
  if (file === null) {
    res.writeHead(403);
    res.end();
    return;
  }
  fs.stat(file, (err, stat) => {
    if (!err && stat.isDirectory()) {
      file = path.join(file, 'index.html');
    }
    fs.readFile(file, (readErr, data) => {
      if (readErr) {
        res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
        res.end('not found\n');
        return;
      }
      res.writeHead(200, {
        'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(req.method === 'HEAD' ? undefined : data);
    });
  });
});

server.listen(port, '127.0.0.1');
process.on('SIGTERM', () => server.close(() => process.exit(0)));
