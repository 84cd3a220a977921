#include "framework/gtk/gtk_backend.h"

namespace tessoric::framework::gtk {

// Injected at document start into the top frame of pages of the
// application's own origin.
char const ipc_script[] = R"JS(
// window.__TESSORIC_IPC__, the page's door to the shell:
//   invoke(cmd, args) -> Promise: resolves with the reply, rejects with a
//     plain string (the shell's error text).
//   transformCallback(fn, once) -> id: registers a callback the shell can
//     call; unregisterCallback(id) forgets it.
//   Events: invoke("plugin:event|listen", {event, target: {kind: "Any"},
//     handler: id}) -> eventId, and invoke("plugin:event|unlisten",
//     {event, eventId}). A listening callback receives {event, id, payload}.
//   Window commands: invoke("plugin:window|<name>", {label: "main", ...}).
// Calls carry a proof that only this script holds (kept in this closure), so
// the shell can tell the top frame from any frame inside the page.
(function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__TESSORIC_IPC__")) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.tessoric;
  if (!port || typeof port.postMessage !== "function") return;
  var post = port.postMessage.bind(port);
  var toText = function (e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  };
  var unwrap = function (reply) {
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw toText(reply ? reply.error : "no reply");
  };
  var secret = null;
  var ready = post({ kind: "hello" }).then(function (reply) { secret = unwrap(reply); });
  var callbacks = new Map();
  var nextId = 1;

  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function invoke(cmd, args) {
    return ready.then(function () {
      return post({ kind: "invoke", secret: secret, cmd: String(cmd), args: args === undefined ? {} : args });
    }).then(unwrap, function (e) { throw toText(e); });
  }
  function deliver(proof, targets, event, payload) {
    if (secret === null || proof !== secret) return;
    for (var i = 0; i < targets.length; i++) {
      var entry = callbacks.get(targets[i][0]);
      if (!entry) continue;
      if (entry.once) callbacks.delete(targets[i][0]);
      try { entry.fn({ event: event, id: targets[i][1], payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    }
  }
  Object.defineProperty(window, "__TESSORIC_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      __deliver: deliver
    }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

} // namespace tessoric::framework::gtk
