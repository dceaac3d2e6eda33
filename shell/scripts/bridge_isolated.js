// Runs in an isolated world of the main frame, where only the shell's own scripts live: it holds
// the channel to the host and relays the page's calls and the host's messages as DOM events of
// the window, which the page's world shares but frames of other origins cannot reach.
(function () {
  'use strict';
  if (window.top !== window || location.origin !== '%APP_ORIGIN%') return;
  var bridge = null;
  var queue = [];
  window.addEventListener('__kolvane_call', function (e) {
    if (typeof e.detail !== 'string') return;
    if (bridge) bridge.call(e.detail);
    else queue.push(e.detail);
  });
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      setTimeout(connect, 0);
      return;
    }
    var webChannel = new QWebChannel(qt.webChannelTransport, function (channel) {
      var b = channel.objects.bridge;
      b.message.connect(function (text) {
        window.dispatchEvent(new CustomEvent('__kolvane_message', { detail: text }));
      });
      b.hello();
      bridge = b;
      queue.splice(0).forEach(function (p) {
        b.call(p);
      });
    });
    // Answers to calls the previous document made can arrive after a reload; they have no
    // callback here.
    var handleResponse = webChannel.handleResponse;
    webChannel.handleResponse = function (message) {
      if (typeof webChannel.execCallbacks[message.id] === 'function') handleResponse(message);
    };
  }
  connect();
})();
