// Page script for checks and benchmarks that look at the chat connection's traffic.

/**
 * Calls `received(data)` for each frame the chat connection gets, once the page has handled the
 * batch that brought it, and `sent(data)` for each frame it sends. The connection's socket runs
 * in a worker (ui/core/socketWorker.ts) that hands its frames to the page in batches; the
 * worker also fetches for the page: `fetched(url, 'asked' | 'got')` hears of those. Injected as
 * source: `(${watchSocketFrames})(received, sent, fetched)`, so it and its arguments stand alone.
 */
export function watchSocketFrames(received, sent = () => {}, fetched = () => {}) {
  const urls = new Map();
  const onmessage = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
  Object.defineProperty(Worker.prototype, 'onmessage', {
    configurable: true,
    get() {
      return onmessage.get.call(this);
    },
    set(handler) {
      onmessage.set.call(
        this,
        handler &&
          function (event) {
            try {
              return handler.call(this, event);
            } finally {
              const m = event.data;
              if (m?.op === 'frames') for (const f of m.frames) received(f);
              if ((m?.op === 'fetched' || m?.op === 'fetch-failed') && urls.has(m.id)) {
                fetched(urls.get(m.id), 'got');
                urls.delete(m.id);
              }
            }
          },
      );
    },
  });
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.op === 'send') sent(message.data);
    if (message?.op === 'fetch') {
      urls.set(message.id, message.url);
      fetched(message.url, 'asked');
    }
    return post.call(this, message, ...rest);
  };
}
