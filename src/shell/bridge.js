// The launcher's script interface, placed in the page before its own script runs: the global
// object `emberwake` calls host commands and the shell's window and event operations.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.emberwake;
  if (!channel || window.emberwake) return;
  const post = channel.postMessage.bind(channel);

  // Resolves with the host's JSON answer; rejects with its error text.
  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({call: String(name), args: args === undefined ? {} : args});
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }

  const listeners = new Map();  // listener id -> {event, handler}

  async function listen(event, handler) {
    const id = await invoke('shell:event.listen', {event: String(event)});
    listeners.set(id, {event: String(event), handler});
    return () => {
      listeners.delete(id);
      return invoke('shell:event.unlisten', {id});
    };
  }

  function deliver(event, payload) {
    for (const listener of [...listeners.values()]) {
      if (listener.event !== event) continue;
      try {
        listener.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Drag regions: a press on an element marked with data-ew-drag drags the window, a double
  // press toggles maximise. The bare marker covers the element alone; the value "deep" covers
  // its descendants too, except clickable ones and what lies inside them.
  const MARK = 'data-ew-drag';
  const CLICKABLE = 'a[href], button, input, select, textarea, label, summary, [role="button"], ' +
      '[contenteditable=""], [contenteditable="true"]';

  function dragRegion(target) {
    const start = target instanceof Element ? target : target && target.parentElement;
    if (!start) return null;
    if (start.hasAttribute(MARK)) return start;
    for (let node = start; node; node = node.parentElement) {
      if (node !== start && node.hasAttribute(MARK)) return node.getAttribute(MARK) === 'deep' ? node : null;
      if (node.matches(CLICKABLE)) return null;
    }
    return null;
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !dragRegion(event.target)) return;
    event.preventDefault();
    const operation = event.detail === 2 ? 'shell:window.toggle_maximize' : 'shell:window.start_dragging';
    invoke(operation).catch(() => {});
  }, true);

  const api = {
    invoke,
    listen,
    window: Object.freeze({
      minimize: () => invoke('shell:window.minimize'),
      close: () => invoke('shell:window.close'),
      startDragging: () => invoke('shell:window.start_dragging'),
      toggleMaximize: () => invoke('shell:window.toggle_maximize'),
    }),
  };
  Object.defineProperty(api, '_event', {value: deliver});
  Object.defineProperty(window, 'emberwake', {value: Object.freeze(api), enumerable: true});
})();
