// The tray as the popup lists it: each screenshot with its number, thumbnail and size, one
// of them in the tab order (the arrows, Home and End move the focus), and the user's moves
// (Alt+arrows, a drag) and removals (Delete, ×), handed on with the screenshot's id.
import {sizeText} from '../shared/format.js';
import {dropIndex} from '../shared/tray-order.js';
import {$, t} from './page.js';

// `move(id, to)` and `remove(id, index)` do the change; the list shows what it is given.
export function createTrayList({move, remove}) {
  const list = $('tray');
  let tray = [];
  let focused = 0;
  let thumbnails = [];

  function itemElement(item, index) {
    const li = document.createElement('li');
    li.dataset.index = String(index);
    li.draggable = true;
    li.tabIndex = index === focused ? 0 : -1;
    // The page's title tells apart screenshots of one size.
    li.setAttribute('aria-label', t('itemLabel', index + 1, tray.length, item.width,
                                    item.height, sizeText(item.bytes),
                                    item.title || t('untitledPage')));

    const number = document.createElement('span');
    number.className = 'number';
    number.textContent = String(index + 1);
    number.setAttribute('aria-hidden', 'true');

    const image = document.createElement('img');
    image.alt = '';
    const url = URL.createObjectURL(item.thumbnail);
    thumbnails.push(url);
    image.src = url;

    const details = document.createElement('span');
    details.className = 'details';
    details.setAttribute('aria-hidden', 'true');
    details.textContent = `${item.width} × ${item.height} · ${sizeText(item.bytes)}` +
        (item.title ? ` · ${item.title}` : '');

    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'remove';
    button.tabIndex = li.tabIndex;
    button.textContent = '×';
    button.setAttribute('aria-label', t('removeLabel', index + 1));
    button.addEventListener('click', () => remove(item.id, index));

    li.append(number, image, details, button);
    return li;
  }

  function show(items) {
    for (const url of thumbnails) URL.revokeObjectURL(url);
    thumbnails = [];
    tray = items;
    focused = Math.max(0, Math.min(focused, tray.length - 1));
    list.replaceChildren(...tray.map(itemElement));
  }

  function focusItem(index) {
    const items = list.children;
    if (items.length === 0) return;
    focused = Math.max(0, Math.min(index, items.length - 1));
    for (const [i, li] of [...items].entries()) {
      li.tabIndex = i === focused ? 0 : -1;
      li.querySelector('.remove').tabIndex = li.tabIndex;
    }
    items[focused].focus();
  }

  function moveFrom(from, to) {
    if (to < 0 || to >= tray.length || from === to) return;
    move(tray[from].id, to);
  }

  function onKey(event) {
    const li = event.target.closest('li');
    if (!li) return;
    const index = Number(li.dataset.index);
    const step = {ArrowUp: -1, ArrowDown: 1}[event.key];
    if (step && event.altKey) {
      event.preventDefault();
      moveFrom(index, index + step);
    } else if (step) {
      event.preventDefault();
      focusItem(index + step);
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      focusItem(event.key === 'Home' ? 0 : tray.length - 1);
    } else if ((event.key === 'Delete' || event.key === 'Backspace') && event.target === li) {
      event.preventDefault();
      remove(tray[index].id, index);
    }
  }

  function enableDragging() {
    let dragged = null;
    const clearMarks = () => {
      for (const li of list.children) li.classList.remove('drop-before', 'drop-after');
    };
    const placement = (event, li) => {
      const box = li.getBoundingClientRect();
      return event.clientY < box.top + box.height / 2 ? 'before' : 'after';
    };
    list.addEventListener('dragstart', (event) => {
      const li = event.target.closest('li');
      if (!li) return;
      dragged = Number(li.dataset.index);
      li.classList.add('dragging');
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', li.dataset.index);
    });
    list.addEventListener('dragover', (event) => {
      const li = event.target.closest('li');
      if (dragged === null || !li) return;
      event.preventDefault();
      clearMarks();
      li.classList.add(`drop-${placement(event, li)}`);
    });
    list.addEventListener('dragleave', clearMarks);
    list.addEventListener('drop', (event) => {
      const li = event.target.closest('li');
      if (dragged === null || !li) return;
      event.preventDefault();
      const before = placement(event, li) === 'before';
      clearMarks();
      moveFrom(dragged, dropIndex(dragged, Number(li.dataset.index), before));
    });
    list.addEventListener('dragend', () => {
      dragged = null;
      clearMarks();
      for (const li of list.children) li.classList.remove('dragging');
    });
  }

  list.addEventListener('keydown', onKey);
  list.addEventListener('focusin', (event) => {
    const li = event.target.closest('li');
    if (li) focused = Number(li.dataset.index);
  });
  enableDragging();

  return {show, focusItem, focused: () => focused};
}
