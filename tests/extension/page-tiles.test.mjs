// A whole page drawn at once: the tiles cover every CSS pixel once, top to bottom, and
// each stays within what the browser draws in one capture and the host takes in one PNG.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {pageSteps} from '../../extension/shared/page-steps.js';
import {drawsTile, halves, maxCaptureArea, maxCaptureSide, pageBands, pageTiles}
  from '../../extension/shared/page-tiles.js';

test('tiles cover the page once and each fits one capture', () => {
  const cases = [
    // name, left, width, height, scale, expected tile heights
    ['a tall page at once', 0, 1280, 12000, 1, [12000]],
    ['shorter than a screen', 0, 1280, 300, 1, [300]],
    ['past the side limit', 0, 800, 40000, 1, [16384, 16384, 7232]],
    ['past the area limit', 0, 1366, 20000, 1, [11713, 8287]],
    ['twice the pixels a side', 0, 1280, 20000, 2, [3125, 3125, 3125, 3125, 3125, 3125, 1250]],
    ['a fractional ratio', 0, 1280, 10000, 1.5, [5555, 4445]],
    ['a fractional height', 5, 800, 1000.5, 1, [1001]],
  ];
  for (const [name, left, width, height, scale, heights] of cases) {
    const tiles = pageTiles(left, width, height, scale);
    assert.deepEqual(tiles.map((t) => t.height), heights, name);
    let top = 0;
    for (const tile of tiles) {
      assert.equal(tile.y, top, `${name}: contiguous`);
      assert.equal(tile.x, left, name);
      assert.equal(tile.width, Math.ceil(width), name);
      assert.ok(tile.height * scale <= maxCaptureSide, `${name}: height in device pixels`);
      assert.ok(tile.width * scale <= maxCaptureSide, `${name}: width in device pixels`);
      assert.ok(Math.ceil(tile.width * scale) * tile.height * scale <= maxCaptureArea,
                `${name}: area`);
      top += tile.height;
    }
    assert.equal(top, Math.ceil(height), `${name}: covered`);
  }
});

test('a band wider than one capture is cut at its right', () => {
  const tiles = pageTiles(0, 40000, 100, 2);
  assert.deepEqual(tiles, [{x: 0, y: 0, width: 8192, height: 100}]);
});

test('sizes that are not finite and positive give no tiles', () => {
  const cases = [
    ['left NaN', NaN, 800, 1000, 1], ['width zero', 0, 0, 1000, 1],
    ['height negative', 0, 800, -5, 1], ['height infinite', 0, 800, Infinity, 1],
    ['scale missing', 0, 800, 1000, undefined], ['scale zero', 0, 800, 1000, 0],
    ['height as text', 0, 800, '1000', 1], ['too fine to draw a row', 0, 800, 1000, 1e9],
  ];
  for (const [name, ...args] of cases) assert.deepEqual(pageTiles(...args), [], name);
});

test('a tile too large for one PNG is cut into a top and a bottom half', () => {
  assert.deepEqual(halves({x: 3, y: 100, width: 50, height: 5}),
                   [{x: 3, y: 100, width: 50, height: 2}, {x: 3, y: 102, width: 50, height: 3}]);
  assert.equal(halves({x: 0, y: 0, width: 50, height: 1}), null);
});

test('an image is the tile drawn only at the tile\'s size in device pixels', () => {
  const tile = {x: 0, y: 0, width: 1280, height: 20000};
  assert.equal(drawsTile(2560, 40000, tile, 2), true);
  assert.equal(drawsTile(1921, 29999, {...tile, width: 1280.5, height: 20000}, 1.5), true);
  // What a browser that ignores the rectangle returns: the viewport.
  assert.equal(drawsTile(2560, 1440, tile, 2), false);
  assert.equal(drawsTile(2575, 40000, tile, 2), false);
});

// A page screen by screen: as one image, cut only where the host's limits demand, into as
// few images as they allow; or one image a screen. Every row once, top to bottom.
test('a page\'s images cover its rows once, in the fewest the limits allow', () => {
  const cases = [
    // name, page and view height (CSS), scale, width (device pixels), one image, heights
    ['twelve screens as one image', 12 * 557 + 40, 557, 2, 980, true, [13448]],
    ['twelve screens past the area limit', 12 * 557, 557, 2, 1770, true, [9039, 4329]],
    ['past the side limit', 20000, 600, 1, 500, true, [16384, 3616]],
    ['shorter than the view', 300, 542, 2, 1770, true, [1084]],
    ['a fractional ratio', 1000, 300, 1.5, 1200, true, [1500]],
    ['screen by screen', 1500, 600, 1, 800, false, [600, 600, 300]],
    ['screen by screen at ratio 2', 1300, 542, 2, 1770, false, [1084, 1084, 432]],
  ];
  for (const [name, page, view, scale, width, oneImage, heights] of cases) {
    const bands = pageBands(pageSteps(page, view), page, view, scale, width, oneImage);
    assert.deepEqual(bands.map((b) => b.height), heights, name);
    let top = 0;
    for (const band of bands) {
      assert.equal(band.y, top, `${name}: contiguous`);
      assert.equal(band.width, width, name);
      assert.ok(band.height <= maxCaptureSide && band.width * band.height <= maxCaptureArea,
                `${name}: within the limits`);
      top += band.height;
    }
    assert.equal(top, Math.round(Math.max(page, view) * scale), `${name}: covered`);
  }
});

test('a page whose sizes are not finite and positive makes no images', () => {
  const steps = pageSteps(1800, 600);
  const cases = [
    ['page NaN', steps, NaN, 600, 1, 800], ['view zero', steps, 1800, 0, 1, 800],
    ['scale negative', steps, 1800, 600, -1, 800], ['width NaN', steps, 1800, 600, 1, NaN],
    ['width zero', steps, 1800, 600, 1, 0], ['no steps', [], 1800, 600, 1, 800],
    ['steps missing', undefined, 1800, 600, 1, 800],
  ];
  for (const [name, ...args] of cases) {
    assert.deepEqual(pageBands(...args, true), [], name);
    assert.deepEqual(pageBands(...args, false), [], name);
  }
});
