// The page's way into the native core, injected at document start into the top frame only.
// Every request travels over one WebKit script-message channel and comes back as an envelope
// {ok, value | error}; a failure rejects with the plain error text, never an Error object.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.varnholm;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__varnholm')) return;
  const post = channel.postMessage.bind(channel);

  const unwrap = (reply) => {
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw reply && typeof reply.error === 'string' ? reply.error : 'malformed reply from the core';
  };
  const send = (message) =>
    post(message).then(unwrap, (e) => {
      throw String(e && e.message !== undefined ? e.message : e);
    });

  const invoke = (cmd, payload) =>
    send({ kind: 'invoke', cmd: String(cmd), payload: payload === undefined ? {} : payload });
  const plugin = (name, cmd, args) =>
    send({ kind: 'plugin', plugin: String(name), cmd: String(cmd), args: args === undefined ? {} : args });

  const listeners = new Map();
  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return 0;
    for (const entry of [...set]) {
      try {
        entry(payload);
      } catch (e) {
        console.error(e);
      }
    }
    return set.size;
  };

  // Links meant for a new window leave the app through the system's handler; the core decides
  // which schemes it hands over.
  document.addEventListener(
    'click',
    (event) => {
      const target = event.target;
      const link = target && target.closest ? target.closest('a[href]') : null;
      if (!link || link.target !== '_blank') return;
      const href = link.href;
      if (!/^(https?:|mailto:|tel:)/i.test(href)) return;
      event.preventDefault();
      plugin('opener', 'open', { url: href }).catch((e) => console.warn(e));
    },
    true,
  );

  Object.defineProperty(window, '__varnholm', {
    value: Object.freeze({ invoke, listen, plugin, _deliver: deliver }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
