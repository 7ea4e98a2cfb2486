// The region the picker reports is checked in the worker: the page shares the picker's
// world and may send anything.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {installFakeBrowser, locale, messageOf} from './fake-browser.mjs';
import {regionInViewport} from '../../extension/shared/region.js';

const viewport = {width: 800, height: 600};

test('a region is used only when it is a rectangle of finite numbers inside the viewport', () => {
  const kept = [
    ['the whole viewport', {x: 0, y: 0, width: 800, height: 600}],
    ['a part', {x: 10.5, y: 20, width: 100, height: 50.25}],
    ['a click without a drag (too small, later)', {x: 5, y: 5, width: 0, height: 0}],
  ];
  for (const [name, rect] of kept) assert.deepEqual(regionInViewport(rect, viewport), rect, name);
  const refused = [
    ['no rectangle', undefined, viewport],
    ['a string for a number', {x: '0', y: 0, width: 10, height: 10}, viewport],
    ['not a number', {x: NaN, y: 0, width: 10, height: 10}, viewport],
    ['endless', {x: 0, y: 0, width: Infinity, height: 10}, viewport],
    ['a negative size', {x: 50, y: 50, width: -10, height: 10}, viewport],
    ['left of the viewport', {x: -1, y: 0, width: 10, height: 10}, viewport],
    ['past its right edge', {x: 700, y: 0, width: 101, height: 10}, viewport],
    ['past its bottom', {x: 0, y: 590, width: 10, height: 11}, viewport],
    ['no viewport', {x: 0, y: 0, width: 10, height: 10}, undefined],
    ['a viewport of no width', {x: 0, y: 0, width: 0, height: 0}, {width: 0, height: 600}],
  ];
  for (const [name, rect, view] of refused) assert.equal(regionInViewport(rect, view), null, name);
});

test('the worker refuses a region outside the viewport, without a screenshot', async () => {
  const browser = installFakeBrowser();
  const store = await import('../../extension/shared/tray-store.js');
  await import('../../extension/worker.js');
  const tab = {id: 7, windowId: 1, title: 'A page'};
  const fromPage = (message) => new Promise((resolve) => {
    for (const listener of chrome.runtime.onMessage.listeners) {
      listener(message, {tab, url: 'https://example.com/'}, resolve);
    }
  });
  await fromPage({type: 'region-chosen'});  // not picking: nothing happens
  assert.equal(browser.screenshots, 0);
  await store.writeState('picking', {tabId: 7});
  const reply = await fromPage({type: 'region-chosen', rect: {x: -5000, y: 0, width: 1e9,
                                                              height: 10}, viewport});
  assert.equal(reply.code, 'region-invalid');
  assert.equal(browser.screenshots, 0);
  const status = await store.readState('status');
  assert.equal(status.code, 'region-invalid');
  assert.ok(messageOf(locale('en'), 'errorRegionInvalid'));
});
