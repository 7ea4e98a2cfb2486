// "Copy": the whole tray, in its order, through the host as one batch. The stored
// "transfer" record says a copy is under way, so that a worker started after this
// one was stopped knows the copy died with it.
import {LumensnapError, asLumensnapError} from '../shared/errors.js';
import {chunkBytes} from '../shared/limits.js';
import {begin, chunks, commit, endImage, image} from '../shared/protocol.js';
import {announce} from '../shared/events.js';
import {listShots, writeState} from '../shared/tray-store.js';
import {HostPort} from './host-port.js';

const progressEveryMs = 100;
// Another copy's host may still hold the storage lock for a moment after it ended.
const busyRetries = 3;
const busyPauseMs = 700;
const transferMeasure = 'lumensnap-transfer';

let running = null;

// Resolves with the host's commit reply and the ids of the shots it holds: the tray
// may have changed while they were sent.
export function copyTray() {
  if (running) return Promise.reject(new LumensnapError('copy-running'));
  running = copyWithRetries().finally(() => {
    running = null;
  });
  return running;
}

export function copyRunning() {
  return running !== null;
}

async function copyWithRetries() {
  const shots = await listShots();
  if (shots.length === 0) throw new LumensnapError('tray-empty');
  await writeState('transfer', {state: 'copying', count: shots.length, startedAt: Date.now()});
  try {
    for (let attempt = 0; ; ++attempt) {
      try {
        const reply = await sendBatch(shots);
        await writeState('transfer', {state: 'copied', count: reply.count, at: Date.now()});
        return {reply, copied: shots.map((shot) => shot.id)};
      } catch (error) {
        if (error?.code !== 'host-busy' || attempt >= busyRetries) throw error;
        await new Promise((resolve) => setTimeout(resolve, busyPauseMs));
      }
    }
  } catch (error) {
    const failure = asLumensnapError(error);
    await writeState('transfer', {state: 'failed', code: failure.code, at: Date.now()});
    throw failure;
  }
}

async function sendBatch(shots) {
  const total = shots.reduce((sum, shot) => sum + shot.bytes, 0);
  let sent = 0;
  let announced = 0;
  const progress = (force) => {
    const now = Date.now();
    if (!force && now - announced < progressEveryMs) return;
    announced = now;
    announce({type: 'progress', sent, total, count: shots.length});
  };

  // Every PNG is read before the host starts, all at once: read one after another,
  // each waits its turn in the browser, and reads that overlap the transfer slow its
  // round trips by as much as they save. At most the batch limit is held.
  const images = await Promise.all(
      shots.map(async (shot) => new Uint8Array(await shot.blob.arrayBuffer())));
  const transferStart = performance.now();
  const port = new HostPort();
  try {
    await port.open();
    await port.request(begin(crypto.randomUUID(), shots.length));
    progress(true);
    for (let i = 0; i < images.length; ++i) {
      const index = i + 1;
      const bytes = images[i];
      images[i] = null;  // sent images are let go as the copy goes on
      await port.request(image(index, bytes.length));
      // The next chunk is encoded while the browser carries the current one.
      const pieces = chunks(index, bytes);
      let piece = pieces.next();
      while (!piece.done) {
        const replied = port.request(piece.value);
        const following = pieces.next();
        await replied;
        sent += Math.min(bytes.length - piece.value.offset, chunkBytes);
        progress(false);
        piece = following;
      }
      await port.request(endImage(index));
    }
    progress(true);
    const reply = await port.request(commit());
    // The transfer's own time, apart from reading the tray, in the worker's
    // performance timeline (DevTools shows it); only the last copy's is kept.
    performance.clearMeasures(transferMeasure);
    performance.measure(transferMeasure, {start: transferStart});
    return reply;
  } finally {
    port.close();
  }
}
