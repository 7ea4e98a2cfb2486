// The messages the host understands, in the order it expects them.
import {chunkBytes, maxMessageBytes} from './limits.js';

export const protocolVersion = 1;

export const hello = () => ({op: 'hello', v: 1});
export const begin = (batch, count) => ({op: 'begin', v: 1, batch, count});
export const image = (index, bytes) => ({op: 'image', v: 1, index, bytes, mime: 'image/png'});
export const chunk = (index, offset, data) => ({op: 'chunk', v: 1, index, offset, data});
export const endImage = (index) => ({op: 'endImage', v: 1, index});
export const commit = () => ({op: 'commit', v: 1});

// Uint8Array.prototype.toBase64 where the browser has it (Chrome 140 and later);
// the fallback serves older runtimes and the unit tests.
export function base64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The "chunk" messages of one image: slices of `chunkBytes`, each encoded on its own,
// so only the last carries padding.
export function* chunks(index, bytes, sliceBytes = chunkBytes) {
  for (let offset = 0; offset < bytes.length; offset += sliceBytes) {
    yield chunk(index, offset, base64(bytes.subarray(offset, offset + sliceBytes)));
  }
}

const encoder = new TextEncoder();

// The UTF-8 size the host reads; a message over its limit is never posted. A chunk's
// "data" is base64, which JSON writes as it is, one byte a character: it is counted by
// its length rather than serialised and scanned once more for every chunk.
export function messageBytes(message) {
  if (typeof message.data !== 'string') return encoder.encode(JSON.stringify(message)).length;
  return encoder.encode(JSON.stringify({...message, data: ''})).length + message.data.length;
}

export function fitsHost(message) {
  return messageBytes(message) <= maxMessageBytes;
}
