// Screenshots of the current tab: the visible part, the whole page screen by screen,
// or a region the user chose. Each returns shots ready for the tray.
import {LumensnapError} from '../shared/errors.js';
import {refusalForCount} from '../shared/limits.js';
import {cropBox, pageSteps} from '../shared/page-steps.js';
import {hideRepeatedHeaders, pageMetrics, restorePage, scrollPage} from './page-scripts.js';

// Chrome allows two captureVisibleTab calls a second; keep a margin above that.
const captureSpacingMs = 550;
const thumbnailWidth = 160;
let lastCapture = 0;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pacedCapture(windowId) {
  for (let attempt = 0; ; ++attempt) {
    const wait = lastCapture + captureSpacingMs - Date.now();
    if (wait > 0) await sleep(wait);
    lastCapture = Date.now();
    try {
      return await chrome.tabs.captureVisibleTab(windowId, {format: 'png'});
    } catch (error) {
      const text = String(error?.message ?? error);
      // A worker that was just restarted does not know the previous instance's pace.
      if (text.includes('MAX_CAPTURE_VISIBLE_TAB_CALLS_PER_SECOND') && attempt < 3) continue;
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

async function shotOf(blob, bitmap, tab) {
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

export async function captureVisible(tab) {
  const blob = await pngOf(await pacedCapture(tab.windowId));
  const bitmap = await createImageBitmap(blob);
  try {
    return [await shotOf(blob, bitmap, tab)];
  } finally {
    bitmap.close();
  }
}

// `room` is how many screenshots the tray can still take: a page that needs more is
// refused before it is scrolled at all.
export async function captureWholePage(tab, room) {
  const page = await inPage(tab.id, pageMetrics);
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
