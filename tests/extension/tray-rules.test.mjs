// The tray's limits and order: a capture that would break a host limit adds nothing.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {maxBatchBytes, maxImageBytes, refusalForAdding} from '../../extension/shared/limits.js';
import {arranged, dropIndex, moved, without} from '../../extension/shared/tray-order.js';

const trayOf = (count, bytes = 1000) =>
  Array.from({length: count}, (_, i) => ({id: `s${i}`, bytes}));

test('refusals for adding, as a table', () => {
  const cases = [
    ['first capture', trayOf(0), [5000], null],
    ['the 40th', trayOf(39), [5000], null],
    ['the 41st', trayOf(40), [5000], 'tray-full'],
    ['a whole page that does not fit in full', trayOf(38), [1, 1, 1], 'not-enough-room'],
    ['a whole page into a full tray', trayOf(40), [1, 1, 1], 'tray-full'],
    ['an image of exactly 16 MiB', trayOf(0), [maxImageBytes], null],
    ['an image one byte over 16 MiB', trayOf(0), [maxImageBytes + 1], 'image-too-large'],
    ['a batch of exactly 80 MiB', trayOf(4, maxImageBytes), [maxBatchBytes - 4 * maxImageBytes],
     null],
    ['a batch one byte over 80 MiB', trayOf(5, maxImageBytes), [1], 'batch-too-large'],
  ];
  for (const [name, tray, sizes, expected] of cases) {
    assert.equal(refusalForAdding(tray, sizes), expected, name);
  }
});

test('moved keeps every id once and clamps the target', () => {
  const order = ['a', 'b', 'c', 'd'];
  const cases = [
    [0, 1, ['b', 'a', 'c', 'd']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 1, ['a', 'b', 'c', 'd']],
    [0, 99, ['b', 'c', 'd', 'a']],
    [2, -5, ['c', 'a', 'b', 'd']],
    [7, 0, ['a', 'b', 'c', 'd']],
  ];
  for (const [from, to, expected] of cases) {
    assert.deepEqual(moved(order, from, to), expected, `${from} → ${to}`);
  }
  assert.deepEqual(order, ['a', 'b', 'c', 'd'], 'the input is left alone');
  assert.deepEqual(without(order, 'c'), ['a', 'b', 'd']);
});

test('a screenshot dropped before or after another lands where the marker showed', () => {
  // Four screenshots; the position is counted in the list without the dragged one.
  const cases = [
    ['the first after the third', 0, 2, false, 2],
    ['the first before the third', 0, 2, true, 1],
    ['the first after the last', 0, 3, false, 3],
    ['the third before the first', 2, 0, true, 0],
    ['the third after the first', 2, 0, false, 1],
    ['the last before the first', 3, 0, true, 0],
    ['the second on itself, top half', 1, 1, true, 1],
    ['the second on itself, bottom half', 1, 1, false, 1],
    ['the second after the first: where it was', 1, 0, false, 1],
    ['the second before the third: where it was', 1, 2, true, 1],
  ];
  for (const [name, from, over, before, expected] of cases) {
    assert.equal(dropIndex(from, over, before), expected, name);
  }
});

test('arranged follows the stored order, drops stale ids and keeps orphans last', () => {
  const items = [
    {id: 'x', capturedAt: 3}, {id: 'a', capturedAt: 1}, {id: 'b', capturedAt: 2},
    {id: 'y', capturedAt: 2},
  ];
  const result = arranged(items, ['b', 'gone', 'a']).map((item) => item.id);
  assert.deepEqual(result, ['b', 'a', 'y', 'x']);
});
