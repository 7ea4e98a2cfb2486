// Worker and popup tell each other about changes on one channel; nobody listening is fine.
// A channel hears no message it posts itself: a page that is to hear its own opens another.
export const channelName = 'lumensnap';
const channel = new BroadcastChannel(channelName);

export function announce(event) {
  channel.postMessage(event);
}

export function listen(handler) {
  channel.addEventListener('message', (event) => handler(event.data));
}

// The action's badge shows how many screenshots wait in the tray. It is a hint beside the
// stored tray, which the popup counts itself: a badge the browser would not set (the
// extension being reloaded) is left as it was.
export function showTrayCount(count) {
  chrome.action.setBadgeText({text: count ? String(count) : ''}).catch(() => {});
}
