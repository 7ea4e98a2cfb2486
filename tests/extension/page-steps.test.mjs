// Whole-page steps and crops: every CSS pixel of the page lands in exactly one screenshot.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {cropBox, pageSteps, screenScale, scrolledAsAsked}
  from '../../extension/shared/page-steps.js';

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

// Sizes come from the page, which may report anything; the helpers must end and give
// nothing rather than loop or let NaN reach the canvas.
test('page helpers refuse sizes that are not finite and positive', () => {
  const heights = [
    ['page NaN', NaN, 600], ['viewport NaN', 1000, NaN], ['page infinite', Infinity, 600],
    ['viewport infinite', 1000, Infinity], ['page of zero', 0, 600], ['page negative', -1, 600],
    ['viewport of zero', 1000, 0], ['viewport negative', 1000, -600],
    ['page missing', undefined, 600], ['page as text', '1000', 600],
  ];
  for (const [name, page, viewport] of heights) {
    assert.deepEqual(pageSteps(page, viewport), [], name);
  }

  const rect = {x: 10, y: 20, width: 100, height: 50};
  const crops = [
    ['x NaN', {...rect, x: NaN}, 800, 800, 600],
    ['width NaN', {...rect, width: NaN}, 800, 800, 600],
    ['height infinite', {...rect, height: Infinity}, 800, 800, 600],
    ['y missing', {x: 10, width: 100, height: 50}, 800, 800, 600],
    ['no rectangle', null, 800, 800, 600],
    ['width negative', {...rect, width: -100}, 800, 800, 600],
    ['viewport of zero', rect, 0, 800, 600],
    ['viewport negative', rect, -800, 800, 600],
    ['viewport NaN', rect, NaN, 800, 600],
    ['image width of zero', rect, 800, 0, 600],
    ['image height negative', rect, 800, 800, -600],
    ['image height NaN', rect, 800, 800, NaN],
  ];
  for (const [name, box, viewport, width, height] of crops) {
    assert.equal(cropBox(box, viewport, width, height), null, name);
  }
});

test('a page stands where it was asked to within a pixel, or it moved by itself', () => {
  const cases = [
    ['exactly', 1114, 1114, true], ['half a pixel short', 1114, 1113.5, true],
    ['a pixel over', 557, 558, true], ['back at the top', 557, 0, false],
    ['two pixels short', 557, 555, false], ['not scrolled at all', 0, 0, true],
    ['no position', 557, undefined, false], ['position NaN', 557, NaN, false],
    ['asked NaN', NaN, NaN, false], ['position infinite', 557, Infinity, false],
  ];
  for (const [name, asked, actual, expected] of cases) {
    assert.equal(scrolledAsAsked(asked, actual), expected, name);
  }
});

test('a screenshot\'s scale is the page\'s ratio unless its width says otherwise', () => {
  const cases = [
    ['ratio 2', 1800, 900, 2, 2],
    ['a zoom whose viewport width was rounded', 1800, 1636, 1.1, 1.1],
    ['a screenshot at another scale is measured', 900, 900, 2, 1],
    ['no ratio reported', 1800, 900, undefined, 2],
    ['ratio NaN', 1800, 900, NaN, 2],
    ['image width of zero', 0, 900, 2, null], ['viewport NaN', 1800, NaN, 2, null],
    ['viewport negative', 1800, -900, 2, null], ['image infinite', Infinity, 900, 2, null],
  ];
  for (const [name, image, viewport, ratio, expected] of cases) {
    assert.equal(screenScale(image, viewport, ratio), expected, name);
  }
});
