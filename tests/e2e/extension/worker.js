// The end-to-end test's extension: it draws three PNGs, sends them through the
// native host the way a real extension does, and reports every reply to the
// test's loopback server. The test writes config.json beside this file.
'use strict';

const chunkBytes = 98304;  // 131,072 base64 characters, the host's largest chunk

async function loadConfig() {
  const response = await fetch(chrome.runtime.getURL('config.json'));
  return response.json();
}

function reporter(port) {
  const url = `http://127.0.0.1:${port}/report`;
  return async (entry) => {
    await fetch(url, {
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
  return {
    request(message) {
      if (closedBecause) return Promise.reject(new Error(closedBecause));
      return new Promise((resolve, reject) => {
        waiting.push({resolve, reject});
        port.postMessage(message);
      });
    },
    close() {
      port.disconnect();
    },
  };
}

async function drawPng(width, height, paint) {
  const canvas = new OffscreenCanvas(width, height);
  paint(canvas.getContext('2d'), width, height);
  const blob = await canvas.convertToBlob({type: 'image/png'});
  return new Uint8Array(await blob.arrayBuffer());
}

// Three screenshots-to-be: a noisy one that needs several chunks, two small ones.
function drawScreenshots() {
  return Promise.all([
    drawPng(400, 300, (context, width, height) => {
      const pixels = context.createImageData(width, height);
      for (let i = 0; i < pixels.data.length; i += 65536)
        crypto.getRandomValues(pixels.data.subarray(i, i + 65536));
      for (let i = 3; i < pixels.data.length; i += 4) pixels.data[i] = 255;
      context.putImageData(pixels, 0, 0);
    }),
    drawPng(320, 200, (context, width, height) => {
      context.fillStyle = '#2456c8';
      context.fillRect(0, 0, width, height);
      context.fillStyle = '#ffffff';
      context.font = '96px sans-serif';
      context.fillText('2', 130, 135);
    }),
    drawPng(200, 120, (context, width, height) => {
      context.fillStyle = '#e8791c';
      context.fillRect(0, 0, width, height);
      context.fillStyle = '#000000';
      context.fillRect(20, 20, width - 40, height - 40);
    }),
  ]);
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function sha256(bytes) {
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function sendBatch(host, report, pngs) {
  const ask = async (message) => {
    const reply = await host.request(message);
    await report({kind: 'reply', op: message.op, index: message.index, reply});
    if (reply.ok !== true) throw new Error(`${message.op} refused: ${JSON.stringify(reply)}`);
    return reply;
  };
  await ask({op: 'hello', v: 1});
  await ask({op: 'begin', v: 1, batch: crypto.randomUUID(), count: pngs.length});
  for (let i = 0; i < pngs.length; ++i) {
    const png = pngs[i];
    const index = i + 1;
    await ask({op: 'image', v: 1, index, bytes: png.length, mime: 'image/png'});
    for (let offset = 0; offset < png.length; offset += chunkBytes) {
      const data = base64(png.subarray(offset, offset + chunkBytes));
      await ask({op: 'chunk', v: 1, index, offset, data});
    }
    await ask({op: 'endImage', v: 1, index});
  }
  await ask({op: 'commit', v: 1});
}

async function run() {
  const config = await loadConfig();
  const report = reporter(config.port);
  try {
    const pngs = await drawScreenshots();
    const images = [];
    for (const png of pngs) images.push({bytes: png.length, sha256: await sha256(png)});
    await report({kind: 'drawn', images});
    const host = openHost(config.hostName);
    await sendBatch(host, report, pngs);
    host.close();
    await report({kind: 'done'});
  } catch (error) {
    await report({kind: 'failure', error: String(error && error.message || error)});
  }
}

// Once per fresh profile: the test loads the extension into a new user-data-dir.
chrome.runtime.onInstalled.addListener(() => {
  run();
});
// And again whenever the browser starts on a profile that has it already: the Linux
// edition's test restarts the browser after the host's removal.
chrome.runtime.onStartup.addListener(() => {
  run();
});
