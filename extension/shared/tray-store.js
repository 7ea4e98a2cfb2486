// The tray in IndexedDB: the worker may be stopped at any moment and the popup closed,
// so the PNGs, their order, the last outcome and the user's choices live here, not in
// memory. The worker and the popup both use it; every change is one transaction.
import {LumensnapError} from './errors.js';
import {maxImages, refusalForAdding} from './limits.js';
import {arranged, moved, without} from './tray-order.js';

const databaseName = 'lumensnap';
const shotsStore = 'shots';
const stateStore = 'state';

let opening = null;

function database() {
  opening ??= new Promise((resolve, reject) => {
    const request = indexedDB.open(databaseName, 1);
    request.onupgradeneeded = () => {
      request.result.createObjectStore(shotsStore, {keyPath: 'id'});
      request.result.createObjectStore(stateStore);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => {
      opening = null;
      reject(request.error);
    };
  });
  return opening;
}

const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// Runs `work(stores)` in one transaction and resolves with its result once committed.
async function transaction(mode, work) {
  const db = await database();
  const tx = db.transaction([shotsStore, stateStore], mode);
  const stores = {shots: tx.objectStore(shotsStore), state: tx.objectStore(stateStore)};
  const committed = new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new LumensnapError('unexpected', 'aborted'));
  });
  let result;
  try {
    result = await work(stores);
  } catch (error) {
    tx.abort();
    // The abort rejects `committed` as asked; the work's own error is the one to tell.
    await committed.catch(() => {});
    throw error;
  }
  await committed;
  return result;
}

async function readTray(stores) {
  const [items, order] = await Promise.all([
    done(stores.shots.getAll()),
    done(stores.state.get('order')),
  ]);
  return arranged(items, order ?? []);
}

// Everything about a shot but its PNG: what the popup lists.
function summary(shot) {
  const {blob, ...rest} = shot;
  return rest;
}

export async function listShots() {
  return transaction('readonly', readTray);
}

export async function listSummaries() {
  return (await listShots()).map(summary);
}

// Adds captured shots at the end, all or none: a refusal leaves the tray as it was.
export async function addShots(shots) {
  return transaction('readwrite', async (stores) => {
    const tray = await readTray(stores);
    const refusal = refusalForAdding(tray, shots.map((shot) => shot.bytes));
    if (refusal) {
      throw new LumensnapError(refusal, '',
                               {needed: shots.length, room: maxImages - tray.length});
    }
    const stored = shots.map((shot) => ({id: crypto.randomUUID(), ...shot}));
    for (const shot of stored) stores.shots.put(shot);
    const order = tray.map((item) => item.id).concat(stored.map((shot) => shot.id));
    await done(stores.state.put(order, 'order'));
    return order.length;
  });
}

// Moves a shot to position `to` (0-based, clamped); resolves with whether it was still in
// the tray. By id: what the popup showed may be out of date, and another shot must not move.
export async function moveShot(id, to) {
  return transaction('readwrite', async (stores) => {
    const order = (await readTray(stores)).map((item) => item.id);
    const from = order.indexOf(id);
    if (from < 0) return false;
    await done(stores.state.put(moved(order, from, to), 'order'));
    return true;
  });
}

export async function removeShot(id) {
  await removeShots([id]);
}

// Removes these shots and keeps the rest in their order; resolves with how many are
// left. Ids no longer in the tray are passed over: a copy removes what it sent, and
// what was captured or removed meanwhile is not its business.
export async function removeShots(ids) {
  return transaction('readwrite', async (stores) => {
    const order = (await readTray(stores)).map((item) => item.id);
    for (const id of ids) stores.shots.delete(id);
    const left = without(order, ...ids);
    await done(stores.state.put(left, 'order'));
    return left.length;
  });
}

export async function clearTray() {
  return transaction('readwrite', async (stores) => {
    stores.shots.clear();
    await done(stores.state.put([], 'order'));
  });
}

// Small records beside the tray: "transfer" (the copy in progress or its outcome),
// "status" (the last outcome the popup should show) and "afterCopy" (keep, clear or ask).
export async function readState(key) {
  return transaction('readonly', (stores) => done(stores.state.get(key)));
}

export async function writeState(key, value) {
  return transaction('readwrite', (stores) => done(stores.state.put(value, key)));
}
