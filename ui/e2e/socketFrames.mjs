// Page script for checks and benchmarks that look at the chat connection's traffic.

/**
 * Calls `received(data)` for each frame the chat connection gets, once the page has handled the
 * batch that brought it, and `sent(data)` for each frame it sends. The connection's socket runs
 * in a worker (ui/core/socketWorker.ts) that hands its frames to the page in batches. Injected
 * as source: `(${watchSocketFrames})(received, sent)`, so it and its arguments stand alone.
 */
export function watchSocketFrames(received, sent = () => {}) {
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
              if (event.data?.op === 'frames') for (const f of event.data.frames) received(f);
            }
          },
      );
    },
  });
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.op === 'send') sent(message.data);
    return post.call(this, message, ...rest);
  };
}
