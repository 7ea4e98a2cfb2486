// The browser benchmark's extension: it draws one batch of 40 PNGs and sends
// it, the way a real extension does, to the Lumensnap host and to the two
// do-nothing hosts in turn, timing each batch and its round trips, each
// "commit" and each start up to the "hello" reply; every figure goes to the
// benchmark's loopback server.
'use strict';

const chunkBytes = 98304;  // 131,072 base64 characters, the host's largest chunk

async function loadConfig() {
  const response = await fetch(chrome.runtime.getURL('config.json'));
  return response.json();
}

function server(port) {
  return async (path, entry) => {
    await fetch(`http://127.0.0.1:${port}/${path}`, {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(entry),
    });
  };
}

// One native port used strictly request-reply, as the host expects.
function openHost(hostName) {
  const port = chrome.runtime.connectNative(hostName);
  const waiting = [];
  let closedBecause = null;
  port.onMessage.addListener((message) => {
    const next = waiting.shift();
    if (next) next.resolve(message);
  });
  port.onDisconnect.addListener(() => {
    const error = chrome.runtime.lastError;
    closedBecause = error ? error.message : 'the host disconnected';
    for (const next of waiting.splice(0)) next.reject(new Error(closedBecause));
  });
  const request = (message) => {
    if (closedBecause) return Promise.reject(new Error(closedBecause));
    return new Promise((resolve, reject) => {
      waiting.push({resolve, reject});
      port.postMessage(message);
    });
  };
  return {
    async ask(message) {
      const reply = await request(message);
      if (reply.ok !== true) throw new Error(`${message.op} refused: ${JSON.stringify(reply)}`);
      return reply;
    },
    close() {
      port.disconnect();
    },
  };
}

// A 1200x800 screenshot: title bar, sidebar, lines of text, and a photograph
// of noise that keeps the PNG from being trivially small.
async function drawScreenshot(seed) {
  const width = 1200, height = 800;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d');
  context.fillStyle = '#f4f4f6';
  context.fillRect(0, 0, width, height);
  context.fillStyle = `hsl(${(seed * 37) % 360}, 45%, 40%)`;
  context.fillRect(0, 0, width, 48);
  context.fillStyle = '#e0e2e8';
  context.fillRect(0, 48, 220, height - 48);
  context.fillStyle = '#202428';
  context.font = '15px sans-serif';
  for (let line = 0; line < 30; ++line)
    context.fillText(`Line ${line + 1} of screenshot ${seed}: the quick brown fox jumps over the lazy dog`,
                     250, 80 + line * 22);
  const photo = context.createImageData(320, 240);
  for (let i = 0; i < photo.data.length; i += 65536)
    crypto.getRandomValues(photo.data.subarray(i, i + 65536));
  for (let i = 3; i < photo.data.length; i += 4) photo.data[i] = 255;
  context.putImageData(photo, 840, 520);
  const blob = await canvas.convertToBlob({type: 'image/png'});
  return new Uint8Array(await blob.arrayBuffer());
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Sends the images from "hello" up to "commit". Returns the milliseconds spent
// in the round trips of each operation and in the browser's own base64 encoding.
async function sendBatch(host, pngs) {
  const spent = {image: 0, chunk: 0, endImage: 0, commit: 0, encode: 0};
  const timed = async (message) => {
    const start = performance.now();
    await host.ask(message);
    spent[message.op] += performance.now() - start;
  };
  await host.ask({op: 'hello', v: 1});
  await host.ask({op: 'begin', v: 1, batch: crypto.randomUUID(), count: pngs.length});
  for (let i = 0; i < pngs.length; ++i) {
    const png = pngs[i];
    const index = i + 1;
    await timed({op: 'image', v: 1, index, bytes: png.length, mime: 'image/png'});
    for (let offset = 0; offset < png.length; offset += chunkBytes) {
      const encodeStart = performance.now();
      const data = base64(png.subarray(offset, offset + chunkBytes));
      spent.encode += performance.now() - encodeStart;
      await timed({op: 'chunk', v: 1, index, offset, data});
    }
    await timed({op: 'endImage', v: 1, index});
  }
  await timed({op: 'commit', v: 1});
  return spent;
}

async function run() {
  const config = await loadConfig();
  const post = server(config.port);
  try {
    const pngs = [];
    for (let i = 0; i < 40; ++i) pngs.push(await drawScreenshot(i + 1));
    await post('report', {kind: 'drawn', bytes: pngs.reduce((sum, png) => sum + png.length, 0)});
    const hosts = [config.hostName, config.nullHostName, config.busyHostName];

    // Each run opens every host afresh, as the extension does for every batch;
    // the order turns so that no host always goes first.
    for (let run = 0; run <= config.batchRuns; ++run) {
      for (let turn = 0; turn < hosts.length; ++turn) {
        const hostName = hosts[(run + turn) % hosts.length];
        await post('tidy', {});
        const start = performance.now();
        const host = openHost(hostName);
        const spent = await sendBatch(host, pngs);
        const batchMs = performance.now() - start;
        host.close();
        // Run 0 warms the caches and is not counted.
        if (run > 0) await post('report', {kind: 'batch', hostName, run, batchMs, spent});
      }
    }
    for (let sample = 0; sample < config.samples; ++sample) {
      for (const hostName of hosts.slice(0, 2)) {
        await post('tidy', {});
        let start = performance.now();
        const host = openHost(hostName);
        await host.ask({op: 'hello', v: 1});
        const helloMs = performance.now() - start;
        await host.ask({op: 'begin', v: 1, batch: crypto.randomUUID(), count: 1});
        await host.ask({op: 'image', v: 1, index: 1, bytes: pngs[0].length, mime: 'image/png'});
        for (let offset = 0; offset < pngs[0].length; offset += chunkBytes) {
          const data = base64(pngs[0].subarray(offset, offset + chunkBytes));
          await host.ask({op: 'chunk', v: 1, index: 1, offset, data});
        }
        await host.ask({op: 'endImage', v: 1, index: 1});
        start = performance.now();
        await host.ask({op: 'commit', v: 1});
        const commitMs = performance.now() - start;
        host.close();
        await post('report', {kind: 'single', hostName, helloMs, commitMs});
      }
    }
    await post('report', {kind: 'done'});
  } catch (error) {
    await post('report', {kind: 'failure', error: String(error && error.message || error)});
  }
}

// Once per fresh profile: the benchmark loads the extension into a new user-data-dir.
chrome.runtime.onInstalled.addListener(() => {
  run();
});
