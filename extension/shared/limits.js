// The host's limits: a batch it would refuse is refused here first, before the tray grows.
export const maxImages = 40;
export const maxImageBytes = 16 * 1024 * 1024;
export const maxBatchBytes = 80 * 1024 * 1024;
export const maxMessageBytes = 262144;
// 98,304 bytes encode to exactly 131,072 base64 characters, the largest chunk the host takes.
export const chunkBytes = 98304;

// The error code for adding images of these sizes to a tray, or null when they fit.
// All or nothing: a whole-page capture either fits completely or adds nothing.
export function refusalForAdding(tray, addedSizes) {
  if (tray.length + addedSizes.length > maxImages) return 'tray-full';
  if (addedSizes.some((bytes) => bytes > maxImageBytes)) return 'image-too-large';
  const total = tray.reduce((sum, item) => sum + item.bytes, 0) +
      addedSizes.reduce((sum, bytes) => sum + bytes, 0);
  if (total > maxBatchBytes) return 'batch-too-large';
  return null;
}

export function trayBytes(tray) {
  return tray.reduce((sum, item) => sum + item.bytes, 0);
}
