// Worker and popup tell each other about changes on one channel; nobody listening is fine.
const channel = new BroadcastChannel('lumensnap');

export function announce(event) {
  channel.postMessage(event);
}

export function listen(handler) {
  channel.addEventListener('message', (event) => handler(event.data));
}

// The action's badge shows how many screenshots wait in the tray.
export function showTrayCount(count) {
  chrome.action.setBadgeText({text: count ? String(count) : ''}).catch(() => {});
}
