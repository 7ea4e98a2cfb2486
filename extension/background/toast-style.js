// The look of the note on the page: the popup's colours (light and dark follow the
// browser's scheme, as the popup's do) and nothing of the page's.
export const toastColours = {
  light: {background: '#ffffff', text: '#1b1f24', border: '#6b7480', danger: '#b3261e'},
  dark: {background: '#1c1f24', text: '#eef1f5', border: '#8c95a3', danger: '#f2b8b5'},
};

const colours = ({background, text, border, danger}) => `
    .toast { background: ${background}; color: ${text}; border-color: ${border}; }
    .toast.error { color: ${danger}; border-color: ${danger}; }`;

// Important declarations of the shadow tree's own win over any of the page's.
export const toastCss = `
    :host {
      all: initial !important;
      position: fixed !important; inset: auto auto 24px 50% !important;
      transform: translateX(-50%) !important;
      width: max-content !important; max-width: min(480px, calc(100vw - 32px)) !important;
      height: auto !important; margin: 0 !important; padding: 0 !important;
      border: 0 !important; background: transparent !important; overflow: visible !important;
      z-index: 2147483647 !important; pointer-events: none !important;
      visibility: visible !important; opacity: 1 !important;
      filter: none !important; clip-path: none !important;
    }
    :host(:popover-open) { display: block !important; }
    :host(:not(:popover-open)) { display: none !important; }
    .toast {
      font: 14px/1.4 system-ui, "Noto Sans CJK JP", sans-serif;
      padding: 10px 14px; border: 1px solid; border-radius: 8px;
      box-shadow: 0 4px 16px rgba(0, 0, 0, 0.35);
    }
    .toast:empty { opacity: 0; }
    @supports (word-break: auto-phrase) {
      .toast:lang(ja) { word-break: auto-phrase; }
    }${colours(toastColours.light)}
    @media (prefers-color-scheme: dark) {${colours(toastColours.dark)}
    }`;
