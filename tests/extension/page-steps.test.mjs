// Whole-page steps and crops: every CSS pixel of the page lands in exactly one screenshot.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {cropBox, pageSteps} from '../../extension/shared/page-steps.js';

test('page steps cover the page once, in reading order', () => {
  const cases = [
    ['three screens exactly', 1800, 600, [[0, 0], [600, 0], [1200, 0]]],
    ['shorter than the viewport', 300, 600, [[0, 0]]],
    ['one screen exactly', 600, 600, [[0, 0]]],
    ['two and a half screens', 1500, 600, [[0, 0], [600, 0], [900, 300]]],
    ['one pixel more than a screen', 601, 600, [[0, 0], [1, 599]]],
  ];
  for (const [name, page, viewport, expected] of cases) {
    const steps = pageSteps(page, viewport);
    assert.deepEqual(steps.map((s) => [s.scrollTo, s.skipTop]), expected, name);
    const covered = steps.reduce((sum, s) => sum + viewport - s.skipTop, 0);
    assert.equal(covered, Math.max(page, viewport), `${name}: pixels covered`);
  }
  assert.deepEqual(pageSteps(1000, 0), []);
});

test('crop boxes are scaled to device pixels and kept inside the image', () => {
  const cases = [
    ['ratio 1', {x: 10, y: 20, width: 100, height: 50}, 800, 800, 600,
     {left: 10, top: 20, width: 100, height: 50}],
    ['ratio 2', {x: 10, y: 20, width: 100, height: 50}, 800, 1600, 1200,
     {left: 20, top: 40, width: 200, height: 100}],
    ['ratio 1.5 rounds', {x: 1, y: 1, width: 3, height: 3}, 100, 150, 150,
     {left: 2, top: 2, width: 4, height: 4}],
    ['past the edge', {x: 700, y: 500, width: 300, height: 300}, 800, 800, 600,
     {left: 700, top: 500, width: 100, height: 100}],
    ['outside entirely', {x: 900, y: 0, width: 50, height: 50}, 800, 800, 600, null],
    ['empty', {x: 10, y: 10, width: 0, height: 40}, 800, 800, 600, null],
  ];
  for (const [name, rect, viewport, width, height, expected] of cases) {
    assert.deepEqual(cropBox(rect, viewport, width, height), expected, name);
  }
});
