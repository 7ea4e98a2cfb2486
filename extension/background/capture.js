// Screenshots of the current tab: the visible part, the whole page (as one image or screen
// by screen), or a region the user chose. Each returns shots ready for the tray.
import {LumensnapError} from '../shared/errors.js';
import {maxImageBytes, refusalForCount} from '../shared/limits.js';
import {takesScripts} from '../shared/page-kind.js';
import {shotRecord} from '../shared/shot-record.js';
import {cropBox, pageSteps, screenScale, scrolledAsAsked} from '../shared/page-steps.js';
import {drawsTile, halves, pageBands, pageTiles} from '../shared/page-tiles.js';
import {pageImages} from './page-images.js';
import {pageMetrics, pagePosition, restorePage, scrollPage} from './page-scripts.js';

// Chrome names how many captureVisibleTab calls it allows a second (two since Chrome 92);
// Firefox names none, and is held to the same pace. A margin is kept above it.
const callsPerSecond = chrome.tabs?.MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND;
const captureSpacingMs = 50 + Math.ceil(1000 / (callsPerSecond > 0 ? callsPerSecond : 2));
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

// `bitmap`: the image drawn, a bitmap or a canvas.
const shotOf = (blob, bitmap, tab) => shotRecord(blob, bitmap, tab.title ?? '');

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
// refused before it is captured or scrolled at all. `mode` is the user's setting:
// 'one-image' (split only past what the host takes in one image) or 'screens'. Where the
// browser draws a rectangle of the page beyond the viewport, a page that scrolls as a
// whole is drawn at once; elsewhere it is captured screen by screen. `visibleOnly` says
// that the page scrolls only inside a part that cannot be followed, and the visible part
// is all that was taken.
export async function captureWholePage(tab, room, mode = 'one-image') {
  // Firefox does not refuse a script on its own pages, it runs none: a whole page would
  // read as one without a size.
  requireScriptablePage(tab);
  const nonce = crypto.randomUUID();
  const page = await inPage(tab.id, pageMetrics, [nonce]);
  if (mode !== 'screens' && drawsRect !== 'no' && page?.scroll?.kind !== 'element' &&
      !page?.partial) {
    const shots = await wholePageAtOnce(tab, room, page, nonce);
    if (shots) return {shots, visibleOnly: false};
  }
  return wholePageByScreens(tab, room, page, nonce, mode === 'screens');
}

// The page scrolled by itself, navigated, or another tab is shown: what was captured is not
// the page that was asked for, and none of it is kept.
function pageChanged(detail) {
  return new LumensnapError('page-changed', detail);
}

// A function of page-scripts.js run in the document measured for this capture; a page
// that navigated meanwhile gives no answer, or refuses to run it at all.
async function inCapturedPage(tabId, func, args) {
  let result;
  try {
    [result] = await chrome.scripting.executeScript({target: {tabId}, func, args});
  } catch (error) {
    throw pageChanged(String(error?.message ?? error));
  }
  if (!result?.result) throw pageChanged('another document');
  return result.result;
}

function requireAt(asked, position) {
  if (!scrolledAsAsked(asked, position.top)) {
    throw pageChanged(`asked to scroll to ${asked}, found at ${position.top}`);
  }
}

// captureVisibleTab takes the window's active tab, whichever it is.
async function requireStillShown(tab) {
  let now;
  try {
    now = await chrome.tabs.get(tab.id);
  } catch (error) {
    throw pageChanged(String(error?.message ?? error));
  }
  if (!now?.active || now.windowId !== tab.windowId) throw pageChanged('another tab is shown');
}

// Puts the page back as it was. A page that navigated away or was closed has nothing to
// put back, and the capture's own outcome is what the user hears of: a failure here is
// left unreported on purpose.
async function restore(tab, nonce, page) {
  try {
    await chrome.scripting.executeScript({
      target: {tabId: tab.id}, func: restorePage,
      args: [nonce, page.scrollX, page.scrollY, page.scroll?.top ?? 0]});
  } catch {
    // Nothing to restore in a document that is gone.
  }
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
async function wholePageAtOnce(tab, room, page, nonce) {
  const scale = page?.devicePixelRatio;
  const tiles = pageTiles(page?.scrollX, page?.contentWidth, page?.pageHeight, scale);
  if (tiles.length === 0) return null;
  const refusal = refusalForCount(room, tiles.length);
  if (refusal) throw new LumensnapError(refusal, '', {needed: tiles.length, room});
  // Fixed bars are drawn where they stand in the viewport: at the top of the page, once,
  // when the page is at its top.
  try {
    await inCapturedPage(tab.id, scrollPage, [nonce, 0, false]);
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
    await restore(tab, nonce, page);
  }
}

async function screenshot(tab) {
  return createImageBitmap(await pngOf(await pacedCapture(tab.windowId)));
}

// Screen by screen: after each scroll and each screenshot the page must stand where it
// was asked to, in the same document and tab, or the capture ends with nothing kept. The
// screens are cut to the part that scrolls, without scroll bars, and drawn into the
// page's images as they come.
async function wholePageByScreens(tab, room, page, nonce, byScreen) {
  const scroll = page?.scroll;
  const view = scroll?.view;
  const steps = pageSteps(scroll?.height, view?.height);
  const planned = (scale, width) => pageBands(steps, scroll?.height, view?.height, scale, width,
                                              !byScreen);
  const ratio = page?.devicePixelRatio;
  const estimate = planned(ratio, Math.round(view?.width * ratio));
  if (estimate.length === 0) throw new LumensnapError('page-unmeasurable', JSON.stringify(page));
  const refusal = refusalForCount(room, estimate.length);
  if (refusal) throw new LumensnapError(refusal, '', {needed: estimate.length, room});
  const shots = [];
  let first = null;
  let images = null;
  try {
    for (const [i, step] of steps.entries()) {
      const at = await inCapturedPage(tab.id, scrollPage, [nonce, step.scrollTo, i > 0]);
      requireAt(step.scrollTo, at);
      const bitmap = await screenshot(tab);
      try {
        requireAt(step.scrollTo, await inCapturedPage(tab.id, pagePosition, [nonce]));
        await requireStillShown(tab);
        first ??= {width: bitmap.width, height: bitmap.height,
                   scale: screenScale(bitmap.width, page.viewportWidth, ratio)};
        if (bitmap.width !== first.width || bitmap.height !== first.height) {
          throw pageChanged(`the window changed to ${bitmap.width}x${bitmap.height}`);
        }
        const crop = cropBox(view, bitmap.width / first.scale, bitmap.width, bitmap.height);
        const bands = crop ? planned(first.scale, crop.width) : [];
        if (bands.length === 0) throw new LumensnapError('page-unmeasurable', JSON.stringify(page));
        images ??= pageImages(bands);
        for (const image of await images.add(bitmap, crop, Math.round(at.top * first.scale))) {
          shots.push(await shotOf(image.blob, image.canvas, tab));
        }
      } finally {
        bitmap.close();
      }
    }
    for (const image of await images.finish()) {
      shots.push(await shotOf(image.blob, image.canvas, tab));
    }
  } finally {
    await restore(tab, nonce, page);
  }
  const countRefusal = refusalForCount(room, shots.length);
  if (countRefusal) throw new LumensnapError(countRefusal, '', {needed: shots.length, room});
  return {shots, visibleOnly: page.partial === true};
}

// The region picker runs in the page and reports the rectangle it was given; the
// overlay is gone by then, so the screenshot shows the page alone.
export async function startRegionPicker(tab) {
  // Without this, Firefox's own pages would take the picker's script silently and never
  // show it.
  requireScriptablePage(tab);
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
