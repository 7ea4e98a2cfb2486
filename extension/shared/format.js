// Sizes as the popup shows them, in the binary units of the host's limits.
export function sizeText(bytes) {
  if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KiB`;
  const value = bytes / (1024 * 1024);
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} MiB`;
}

export function percent(sent, total) {
  return total > 0 ? Math.floor((sent / total) * 100) : 0;
}
