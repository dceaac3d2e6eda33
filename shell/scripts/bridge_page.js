// Defines window.__KOLVANE__ in the main frame of the application's own pages.
(function () {
  'use strict';
  if (window.top !== window || location.origin !== '%APP_ORIGIN%' || window.__KOLVANE__) return;
  var settings = /*%PAGE_SETTINGS%*/ {};
  var pending = new Map();
  var handlers = new Map();
  // Ids start at a random point so that a late answer meant for a replaced page matches nothing.
  var nextId = Math.floor(Math.random() * 1e9) + 1;
  var dispatch = window.dispatchEvent.bind(window);
  var Custom = window.CustomEvent;

  window.addEventListener('__kolvane_message', function (e) {
    var m;
    try {
      m = JSON.parse(e.detail);
    } catch (err) {
      return;
    }
    if (m.answer !== undefined) {
      var p = pending.get(m.answer);
      if (!p) return;
      pending.delete(m.answer);
      if (m.ok) p.resolve(m.value);
      else p.reject(m.value);
      return;
    }
    var handler = handlers.get(m.handler);
    if (!handler) return;
    try {
      handler({ event: m.event, id: m.id, payload: m.payload });
    } catch (err) {
      console.error(err);
    }
  });

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (err) {
        reject(String(err));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch(new Custom('__kolvane_call', { detail: id + '\n' + String(command) + '\n' + text }));
    });
  }

  function listen(event, handler) {
    var hid = nextId++;
    handlers.set(hid, handler);
    return invoke('plugin:event|listen', { event: event, handler: hid }).then(
      function (eventId) {
        return function unlisten() {
          handlers.delete(hid);
          return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
        };
      },
      function (err) {
        handlers.delete(hid);
        throw err;
      },
    );
  }

  // The window's drag region: an element carrying the drag-region attribute, or one inside an
  // element styled `app-region: drag` (and not inside a nearer `no-drag` one). Pressing it moves
  // the window; a double click toggles maximized; a right click opens the window menu there, as
  // on a window's caption.
  function inDragRegion(target) {
    if (!target || target.nodeType !== 1) return false;
    if (target.hasAttribute('%DRAG_ATTRIBUTE%')) return true;
    for (var n = target; n && n.nodeType === 1; n = n.parentElement) {
      var region = getComputedStyle(n).getPropertyValue('-webkit-app-region');
      if (region === 'drag') return true;
      if (region === 'no-drag') return false;
    }
    return false;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    e.preventDefault();
    invoke(
      e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging',
    ).catch(function () {});
  });
  document.addEventListener('contextmenu', function (e) {
    if (!inDragRegion(e.target)) return;
    e.preventDefault();
    var at = { x: e.clientX, y: e.clientY };
    invoke('plugin:window|internal_show_system_menu', at).catch(function () {});
  });

  Object.defineProperty(window, '__KOLVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, settings: Object.freeze(settings) }),
    writable: false,
    configurable: false,
  });
})();
