// Whether a tab shows a page that takes an extension's script: what the web serves does;
// the browser's own pages (chrome://, about:, other extensions' pages) and its add-on
// stores do not. A page whose address the extension may not read is taken as one that
// does not: the user's action would have let it read a web page's.
const scriptableSchemes = new Set(['http:', 'https:', 'file:']);

function isStore({hostname, pathname}) {
  return hostname === 'chromewebstore.google.com' || hostname === 'addons.mozilla.org' ||
      (hostname === 'chrome.google.com' && pathname.startsWith('/webstore'));
}

export function takesScripts(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return scriptableSchemes.has(parsed.protocol) && !isStore(parsed);
}
