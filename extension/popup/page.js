// What every part of the popup reaches for: its elements by id, its texts, and where the
// focus goes when the control that held it goes.
export const $ = (id) => document.getElementById(id);

export const t = (key, ...substitutions) =>
  chrome.i18n.getMessage(key, substitutions.map(String));

// Hiding or disabling the control that holds the focus drops it to the page's body, where
// a keyboard user has to start over: the nearest control still there takes it instead.
export function holdsFocus(...elements) {
  return elements.some((element) => element.contains(document.activeElement));
}

export function focusNearest() {
  const control = [$('copy'), $('capture-visible')].find((c) => !c.disabled && !c.hidden);
  control.focus();
}
