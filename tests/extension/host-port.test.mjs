// The native port's owner against a fake port: the hello handshake, every way a wait
// can end, and the stable codes the popup turns into sentences.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HostPort} from '../../extension/background/host-port.js';

// A port that answers with `respond(message)` (a reply, or undefined for silence) and
// can be disconnected with Chromium's lastError text.
function fakeHost(respond) {
  const listeners = {message: [], disconnect: []};
  const event = (name) => ({
    addListener: (f) => listeners[name].push(f),
    removeListener: (f) => listeners[name].splice(listeners[name].indexOf(f), 1),
  });
  const host = {
    sent: [],
    lastError: undefined,
    disconnected: false,
    port: {
      onMessage: event('message'),
      onDisconnect: event('disconnect'),
      postMessage(message) {
        host.sent.push(message);
        const reply = respond(message, host);
        if (reply !== undefined) queueMicrotask(() => listeners.message.forEach((f) => f(reply)));
      },
      disconnect() {
        host.disconnected = true;
      },
    },
    drop(text) {
      host.lastError = text === undefined ? undefined : {message: text};
      listeners.disconnect.slice().forEach((f) => f(host.port));
    },
    // Firefox leaves runtime.lastError alone and puts the reason on the port.
    dropInFirefox(text) {
      host.port.error = {message: text};
      listeners.disconnect.slice().forEach((f) => f(host.port));
    },
    listenerCount: () => listeners.message.length + listeners.disconnect.length,
  };
  const hostPort = new HostPort({
    connect: () => host.port,
    lastError: () => host.lastError,
    timeouts: {hello: 50, reply: 50},
  });
  return {host, hostPort};
}

const helloReply = {ok: true, origin: 'chrome-extension://x/', platform: 'Linux', protocol: 1,
                    version: '0.4.0'};

test('hello first, then requests in order; closing removes every listener', async () => {
  const {host, hostPort} = fakeHost((m) => (m.op === 'hello' ? helloReply : {ok: true}));
  assert.deepEqual(await hostPort.open(), helloReply);
  assert.equal(hostPort.state, 'connected');
  await hostPort.request({op: 'commit', v: 1});
  assert.deepEqual(host.sent.map((m) => m.op), ['hello', 'commit']);
  hostPort.close();
  assert.equal(hostPort.state, 'disconnected');
  assert.ok(host.disconnected);
  assert.equal(host.listenerCount(), 0);
});

async function failure(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a failure');
}

test('every way the handshake or a request fails has its own code', async () => {
  const cases = [
    ['host missing', (m, h) => void queueMicrotask(() =>
      h.drop('Specified native messaging host not found.')), 'open', 'host-not-found'],
    ['host forbidden', (m, h) => void queueMicrotask(() =>
      h.drop('Access to the specified native messaging host is forbidden.')), 'open',
     'host-forbidden'],
    ['host missing in Firefox', (m, h) => void queueMicrotask(() =>
      h.dropInFirefox('No such native application com.lumensnap.bridge')), 'open',
     'host-not-found'],
    ['host forbidden in Firefox', (m, h) => void queueMicrotask(() =>
      h.dropInFirefox('This extension does not have permission to use native application ' +
                      'com.lumensnap.bridge (or the application is not installed)')), 'open',
     'host-forbidden'],
    ['silent host', () => undefined, 'open', 'host-timeout'],
    ['another protocol', () => ({...helloReply, protocol: 2}), 'open', 'protocol-mismatch'],
    ['hello refused', () => ({ok: false, error: 'Unsupported message schema.'}), 'open',
     'host-refused'],
    ['host exits mid-request', (m, h) => (m.op === 'hello' ? helloReply
      : void queueMicrotask(() => h.drop('Native host has exited.'))), 'request',
     'host-disconnected'],
    ['lock held by another copy', (m) => (m.op === 'hello' ? helloReply
      : {ok: false, error: 'Another copy is active or cache lock is unsafe.'}), 'request',
     'host-busy'],
    ['silent after hello', (m) => (m.op === 'hello' ? helloReply : undefined), 'request',
     'host-timeout'],
  ];
  for (const [name, respond, stage, code] of cases) {
    const {host, hostPort} = fakeHost(respond);
    const error = await failure(stage === 'open' ? hostPort.open()
      : hostPort.open().then(() => hostPort.request({op: 'begin', v: 1})));
    assert.equal(error.code, code, name);
    assert.equal(hostPort.state, 'disconnected', `${name}: state`);
    assert.equal(host.listenerCount(), 0, `${name}: listeners`);
  }
});

test('a refusal carries the host text; the port is closed with it', async () => {
  const text = 'Image order or size limit failed.';
  const {host, hostPort} = fakeHost((m) => (m.op === 'hello' ? helloReply
    : {ok: false, error: text}));
  await hostPort.open();
  const error = await failure(hostPort.request({op: 'image', v: 1}));
  assert.equal(error.code, 'host-refused');
  assert.equal(error.detail, text);
  assert.ok(host.disconnected);
});

test('sends in the wrong state are refused without touching the port', async () => {
  const {host, hostPort} = fakeHost((m) => (m.op === 'hello' ? helloReply : undefined));
  assert.equal((await failure(hostPort.request({op: 'commit', v: 1}))).code, 'port-not-ready');
  await hostPort.open();
  const waiting = hostPort.request({op: 'begin', v: 1});
  assert.equal((await failure(hostPort.request({op: 'commit', v: 1}))).code, 'port-not-ready');
  assert.equal((await failure(hostPort.open())).code, 'port-not-ready');
  assert.equal((await failure(hostPort.request({op: 'chunk', data: 'A'.repeat(300000)}))).code,
               'port-not-ready');
  await failure(waiting);
  assert.deepEqual(host.sent.map((m) => m.op), ['hello', 'begin']);
});

test('a message over the host limit is never posted', async () => {
  const {host, hostPort} = fakeHost((m) => (m.op === 'hello' ? helloReply : {ok: true}));
  await hostPort.open();
  const error = await failure(hostPort.request({op: 'chunk', v: 1, data: 'A'.repeat(262144)}));
  assert.equal(error.code, 'message-too-large');
  assert.deepEqual(host.sent.map((m) => m.op), ['hello']);
});

test('after the host went away, the next request hears why', async () => {
  const {host, hostPort} = fakeHost((m) => (m.op === 'hello' ? helloReply : {ok: true}));
  await hostPort.open();
  host.drop('Native host has exited.');
  const error = await failure(hostPort.request({op: 'commit', v: 1}));
  assert.equal(error.code, 'host-disconnected');
});
