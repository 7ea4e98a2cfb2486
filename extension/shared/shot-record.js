// A screenshot as the tray keeps it: the PNG, a thumbnail for the popup, its size in
// device pixels, the page's title and when it was taken.
const thumbnailWidth = 160;

// `image` is what `blob` shows, as anything a canvas draws (an ImageBitmap, a canvas).
export async function shotRecord(blob, image, title) {
  const height = Math.max(1, Math.round(image.height * thumbnailWidth / image.width));
  const canvas = new OffscreenCanvas(thumbnailWidth, height);
  canvas.getContext('2d').drawImage(image, 0, 0, thumbnailWidth, height);
  const thumbnail = await canvas.convertToBlob({type: 'image/png'});
  return {
    blob,
    thumbnail,
    bytes: blob.size,
    width: image.width,
    height: image.height,
    title,
    capturedAt: Date.now(),
  };
}
