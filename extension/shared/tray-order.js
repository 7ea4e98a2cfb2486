// The tray's order as a list of ids: every change returns a new list.

// Moves the id at `from` to position `to` (both 0-based, clamped to the list).
export function moved(order, from, to) {
  if (from < 0 || from >= order.length) return order.slice();
  const target = Math.max(0, Math.min(order.length - 1, to));
  const result = order.slice();
  const [id] = result.splice(from, 1);
  result.splice(target, 0, id);
  return result;
}

// Where a screenshot dragged from `from` lands when dropped before or after the one at
// `over`, counted in the list it leaves (both 0-based): the same place when it is dropped
// beside itself.
export function dropIndex(from, over, before) {
  const to = before ? over : over + 1;
  return from < to ? to - 1 : to;
}

export function without(order, ...ids) {
  const gone = new Set(ids);
  return order.filter((each) => !gone.has(each));
}

// Puts the stored items in the order's sequence; items missing from the order (a write
// interrupted between the two stores) go last, ids without an item are dropped.
export function arranged(items, order) {
  const byId = new Map(items.map((item) => [item.id, item]));
  const result = [];
  for (const id of order) {
    const item = byId.get(id);
    if (item) {
      result.push(item);
      byId.delete(id);
    }
  }
  const rest = [...byId.values()].sort((a, b) => a.capturedAt - b.capturedAt);
  return result.concat(rest);
}
