// Screenshots of the current tab: the visible part, the whole page screen by screen,
// or a region the user chose. Each returns shots ready for the tray.
import {LumensnapError} from '../shared/errors.js';
import {maxImageBytes, refusalForCount} from '../shared/limits.js';
import {takesScripts} from '../shared/page-kind.js';
import {cropBox, pageSteps} from '../shared/page-steps.js';
import {drawsTile, halves, pageTiles} from '../shared/page-tiles.js';
import {hideRepeatedHeaders, pageMetrics, restorePage, scrollPage} from './page-scripts.js';

// Chrome allows two captureVisibleTab calls a second; keep a margin above that.
const captureSpacingMs = 550;
const thumbnailWidth = 160;
let lastCapture = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whether captureVisibleTab draws a `rect` of the page (Firefox) or knows no such option
// (Chromium): learnt from the first whole page, for the life of this worker.
let drawsRect = 'untried';

// Thrown by the first rectangle asked for where the browser turns out not to draw one.
class RectUnsupported extends Error {}

// `rect`, when given, is a rectangle of the page in CSS pixels. The format is always named:
// Chrome's default is JPEG, Firefox's PNG.
async function pacedCapture(windowId, rect) {
  const options = rect ? {format: 'png', rect} : {format: 'png'};
  for (let attempt = 0; ; ++attempt) {
    const wait = lastCapture + captureSpacingMs - Date.now();
    if (wait > 0) await sleep(wait);
    lastCapture = Date.now();
    try {
      return await chrome.tabs.captureVisibleTab(windowId, options);
    } catch (error) {
      const text = String(error?.message ?? error);
      // A worker that was just restarted does not know the previous instance's pace.
      if (text.includes('MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND') && attempt < 3) continue;
      // Chromium checks the options against its schema and names the property it refuses.
      if (rect && drawsRect === 'untried' && /\brect\b/.test(text)) throw new RectUnsupported(text);
      throw captureError(text);
    }
  }
}

function captureError(text) {
  const restricted = /permission|Cannot access|chrome:\/\/|extensions gallery/i.test(text);
  return new LumensnapError(restricted ? 'capture-restricted' : 'capture-failed', text);
}

async function inPage(tabId, func, args = []) {
  try {
    const [result] = await chrome.scripting.executeScript({target: {tabId}, func, args});
    return result?.result;
  } catch (error) {
    throw captureError(String(error?.message ?? error));
  }
}

async function pngOf(dataUrl) {
  return (await fetch(dataUrl)).blob();
}

// A shot as the tray keeps it: the PNG, its thumbnail and what the popup lists.
export async function shotOf(blob, bitmap, tab) {
  const height = Math.max(1, Math.round(bitmap.height * thumbnailWidth / bitmap.width));
  const canvas = new OffscreenCanvas(thumbnailWidth, height);
  canvas.getContext('2d').drawImage(bitmap, 0, 0, thumbnailWidth, height);
  const thumbnail = await canvas.convertToBlob({type: 'image/png'});
  return {
    blob,
    thumbnail,
    bytes: blob.size,
    width: bitmap.width,
    height: bitmap.height,
    title: tab.title ?? '',
    capturedAt: Date.now(),
  };
}

async function cropped(bitmap, box) {
  const canvas = new OffscreenCanvas(box.width, box.height);
  canvas.getContext('2d').drawImage(bitmap, box.left, box.top, box.width, box.height,
                                    0, 0, box.width, box.height);
  return canvas.convertToBlob({type: 'image/png'});
}

// The browser screenshots its own pages (chrome://, about:, the web store) but lets no
// script in, so a whole page or a region cannot work there. The visible part is refused
// with them, in the same sentence, rather than one of the three buttons working. (The
// address decides: a script tried right after the user's shortcut is at times refused on
// a web page too.)
function requireScriptablePage(tab) {
  if (!takesScripts(tab.url)) throw new LumensnapError('capture-restricted', tab.url ?? '');
}

export async function captureVisible(tab) {
  requireScriptablePage(tab);
  const blob = await pngOf(await pacedCapture(tab.windowId));
  const bitmap = await createImageBitmap(blob);
  try {
    return [await shotOf(blob, bitmap, tab)];
  } finally {
    bitmap.close();
  }
}

// `room` is how many screenshots the tray can still take: a page that needs more is
// refused before it is captured or scrolled at all. Where the browser draws a rectangle of
// the page beyond the viewport, the page is one screenshot (or a few, past what the browser
// draws at once or the host takes in one image); elsewhere it is captured screen by screen.
export async function captureWholePage(tab, room) {
  const page = await inPage(tab.id, pageMetrics);
  if (drawsRect !== 'no') {
    const shots = await wholePageAtOnce(tab, room, page);
    if (shots) return shots;
  }
  return wholePageByScreens(tab, room, page);
}

// The tile as one screenshot, or cut in halves, again and again, until each PNG fits the
// host's limit.
async function tileShots(tab, tile, scale) {
  const blob = await pngOf(await pacedCapture(tab.windowId, tile));
  const bitmap = await createImageBitmap(blob);
  try {
    if (!drawsTile(bitmap.width, bitmap.height, tile, scale)) {
      if (drawsRect === 'untried') throw new RectUnsupported(`${bitmap.width}x${bitmap.height}`);
      throw new LumensnapError('capture-failed', `${bitmap.width}x${bitmap.height}`);
    }
    drawsRect = 'yes';
    if (blob.size <= maxImageBytes) return [await shotOf(blob, bitmap, tab)];
  } finally {
    bitmap.close();
  }
  const parts = halves(tile);
  if (!parts) throw new LumensnapError('image-too-large');
  return [...await tileShots(tab, parts[0], scale), ...await tileShots(tab, parts[1], scale)];
}

// null when the browser turns out not to draw rectangles, or the page reports no sizes to
// draw it by: nothing was captured then, and the page goes screen by screen.
async function wholePageAtOnce(tab, room, page) {
  const scale = page?.devicePixelRatio;
  const tiles = pageTiles(page?.scrollX, page?.contentWidth, page?.pageHeight, scale);
  if (tiles.length === 0) return null;
  const refusal = refusalForCount(room, tiles.length);
  if (refusal) throw new LumensnapError(refusal, '', {needed: tiles.length, room});
  // Fixed bars are drawn where they stand in the viewport: at the top of the page, once,
  // when the page is at its top.
  const scrolled = page.scrollY !== 0;
  try {
    if (scrolled) await inPage(tab.id, scrollPage, [page.scrollX, 0]);
    const shots = [];
    for (const tile of tiles) shots.push(...await tileShots(tab, tile, scale));
    const countRefusal = refusalForCount(room, shots.length);
    if (countRefusal) throw new LumensnapError(countRefusal, '', {needed: shots.length, room});
    return shots;
  } catch (error) {
    if (!(error instanceof RectUnsupported)) throw error;
    drawsRect = 'no';
    return null;
  } finally {
    if (scrolled) await inPage(tab.id, restorePage, [page.scrollX, page.scrollY]).catch(() => {});
  }
}

async function wholePageByScreens(tab, room, page) {
  const steps = pageSteps(page?.pageHeight, page?.viewportHeight);
  if (steps.length === 0) throw new LumensnapError('page-unmeasurable', JSON.stringify(page));
  const refusal = refusalForCount(room, steps.length);
  if (refusal) throw new LumensnapError(refusal, '', {needed: steps.length, room});
  const shots = [];
  try {
    for (const [i, step] of steps.entries()) {
      if (i === 1) await inPage(tab.id, hideRepeatedHeaders);
      await inPage(tab.id, scrollPage, [page.scrollX, step.scrollTo]);
      const blob = await pngOf(await pacedCapture(tab.windowId));
      const bitmap = await createImageBitmap(blob);
      try {
        if (step.skipTop === 0) {
          shots.push(await shotOf(blob, bitmap, tab));
          continue;
        }
        const box = cropBox({x: 0, y: step.skipTop, width: page.viewportWidth,
                             height: page.viewportHeight - step.skipTop},
                            page.viewportWidth, bitmap.width, bitmap.height);
        if (!box) continue;
        const part = await cropped(bitmap, box);
        const partBitmap = await createImageBitmap(part);
        try {
          shots.push(await shotOf(part, partBitmap, tab));
        } finally {
          partBitmap.close();
        }
      } finally {
        bitmap.close();
      }
    }
  } finally {
    await inPage(tab.id, restorePage, [page.scrollX, page.scrollY]).catch(() => {});
  }
  return shots;
}

// The region picker runs in the page and reports the rectangle it was given; the
// overlay is gone by then, so the screenshot shows the page alone.
export async function startRegionPicker(tab) {
  try {
    await chrome.scripting.executeScript({target: {tabId: tab.id},
                                          files: ['content/region-picker.js']});
  } catch (error) {
    throw captureError(String(error?.message ?? error));
  }
}

export async function captureRegion(tab, rect, viewportWidth) {
  const blob = await pngOf(await pacedCapture(tab.windowId));
  const bitmap = await createImageBitmap(blob);
  try {
    const box = cropBox(rect, viewportWidth, bitmap.width, bitmap.height);
    if (!box || box.width < 2 || box.height < 2) throw new LumensnapError('region-too-small');
    const part = await cropped(bitmap, box);
    const partBitmap = await createImageBitmap(part);
    try {
      return [await shotOf(part, partBitmap, tab)];
    } finally {
      partBitmap.close();
    }
  } finally {
    bitmap.close();
  }
}
