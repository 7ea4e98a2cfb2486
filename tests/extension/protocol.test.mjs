// The messages the extension sends, against the host's rules: key sets, chunk sizes,
// offsets and strict base64 that decodes back to the PNG's bytes.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {chunkBytes, maxMessageBytes} from '../../extension/shared/limits.js';
import {begin, chunks, commit, endImage, fitsHost, hello, image, messageBytes}
  from '../../extension/shared/protocol.js';

const keySets = [
  [hello(), ['op', 'v']],
  [begin('0f8fad5b-d9cb-469f-a165-70867728950e', 3), ['batch', 'count', 'op', 'v']],
  [image(1, 500), ['bytes', 'index', 'mime', 'op', 'v']],
  [endImage(1), ['index', 'op', 'v']],
  [commit(), ['op', 'v']],
];

test('each message carries exactly the keys the host expects, with v 1', () => {
  for (const [message, keys] of keySets) {
    assert.deepEqual(Object.keys(message).sort(), keys, message.op);
    assert.equal(message.v, 1);
  }
  assert.equal(image(2, 33).mime, 'image/png');
});

function bytesOf(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = (i * 131 + (i >> 7)) & 0xff;
  return bytes;
}

test('chunks cut a PNG into 98,304-byte slices at increasing offsets', () => {
  for (const length of [1, 2, 3, chunkBytes - 1, chunkBytes, chunkBytes + 1, 3 * chunkBytes + 7]) {
    const bytes = bytesOf(length);
    const messages = [...chunks(4, bytes)];
    assert.equal(messages.length, Math.ceil(length / chunkBytes), `length ${length}`);
    const joined = Buffer.concat(messages.map((m) => Buffer.from(m.data, 'base64')));
    assert.ok(joined.equals(Buffer.from(bytes)), `length ${length} round trip`);
    messages.forEach((message, i) => {
      assert.deepEqual(Object.keys(message).sort(), ['data', 'index', 'offset', 'op', 'v']);
      assert.equal(message.index, 4);
      assert.equal(message.offset, i * chunkBytes);
      assert.ok(message.data.length <= 131072);
      assert.match(message.data, /^[A-Za-z0-9+/]+={0,2}$/);
      if (i < messages.length - 1) {
        assert.equal(message.data.length, 131072);
        assert.ok(!message.data.endsWith('='), 'only the last slice is padded');
      }
    });
  }
});

test('the largest chunk message fits the host, one byte more of data does not', () => {
  const largest = [...chunks(40, bytesOf(chunkBytes))][0];
  assert.ok(fitsHost(largest));
  assert.ok(messageBytes(largest) < maxMessageBytes);
  const oversized = {...largest, data: 'A'.repeat(maxMessageBytes)};
  assert.ok(!fitsHost(oversized));
});

test('message sizes are the UTF-8 bytes of the JSON the host reads', () => {
  const encoded = (message) => new TextEncoder().encode(JSON.stringify(message)).length;
  assert.equal(messageBytes({t: 'é'}), JSON.stringify({t: 'é'}).length + 1);
  for (const message of [...chunks(7, bytesOf(chunkBytes + 5)), begin('é', 2), commit()]) {
    assert.equal(messageBytes(message), encoded(message), message.op);
  }
});
