#pragma once

#include <string_view>

namespace quorvin {

// The pages reach the program through two injected scripts, both only in the top frame of the
// application's own pages.
//
// The page script defines window.quorvin (invoke, listen, window.*, openExternal) in the page's
// world. It cannot talk to the program itself: the message handler exists only in a separate
// script world, so no script of a page, even a foreign one, can post to it directly. Requests
// cross to that world as DOM events carrying JSON text. The program answers later by running
// `bridge_answer_script` in that world with the answer's JSON text, which crosses back as a DOM
// event; a request id carries a prefix drawn per document, so an answer meant for a page that
// has since reloaded settles nothing in the new one.
inline constexpr std::string_view bridge_world = "quorvin-bridge";
inline constexpr std::string_view bridge_handler = "quorvin";

inline constexpr std::string_view bridge_page_script = R"js((() => {
  if (window.quorvin) return;
  const pending = new Map();
  const listeners = new Map();
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let next = 0;
  const send = (request) => new Promise((resolve, reject) => {
    const id = page + ':' + (++next);
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('quorvin:request', {
      detail: JSON.stringify(Object.assign({ id }, request)),
    }));
  });
  document.addEventListener('quorvin:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value); else waiting.reject(String(reply.error));
  });
  const api = {
    invoke(name, args) {
      return send({ kind: 'invoke', name: String(name), args: args === undefined ? {} : args });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(callback);
    },
    window: Object.freeze({
      innerSize: () => send({ kind: 'window', op: 'innerSize' }),
      setSize: (width, height) => send({ kind: 'window', op: 'setSize', width, height }),
      setMinSize: (width, height) => send({ kind: 'window', op: 'setMinSize', width, height }),
    }),
    openExternal: (url) => send({ kind: 'open', url: String(url) }),
  };
  Object.defineProperty(api, '__emit', {
    value(event, payload) {
      for (const callback of (listeners.get(event) || []).slice()) {
        try { callback(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  Object.defineProperty(window, 'quorvin', { value: Object.freeze(api), enumerable: false });
})();)js";

inline constexpr std::string_view bridge_world_script = R"js((() => {
  const post = window.webkit.messageHandlers.quorvin;
  document.addEventListener('quorvin:request', (event) => {
    if (typeof event.detail === 'string') post.postMessage(event.detail);
  });
})();)js";

// The body of the function the program calls in the bridge world with the argument `text`.
inline constexpr std::string_view bridge_answer_script =
    "document.dispatchEvent(new CustomEvent('quorvin:reply', { detail: text }));";

}  // namespace quorvin
