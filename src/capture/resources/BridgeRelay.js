(() => {
  'use strict';
  // The bridge relay: runs at document start in every frame, in the isolated world where the
  // native handler lives. The capture script of the page world dispatches a cancelable event whose
  // detail is the message as JSON text (an empty text asks only whether the bridge is there). The
  // relay forwards a message with its own frame address and cancels the event only while the
  // handler exists. Site scripts can dispatch the same event: the native side treats every message
  // as untrusted.
  const EVENT_NAME = 'orvane28:capture-bridge';
  const MESSAGE_LIMIT = 262144;
  if (window.__orvane28BridgeRelayInstalled) {
    return;
  }
  window.__orvane28BridgeRelayInstalled = true;
  const handler = () => {
    try {
      const handlers = window.webkit && window.webkit.messageHandlers;
      const bridge = handlers && handlers.orvaneAssistantBridgeV1;
      return bridge && typeof bridge.postMessage === 'function' ? bridge : null;
    } catch (error) {
      return null;
    }
  };
  window.addEventListener(EVENT_NAME, (event) => {
    try {
      const bridge = handler();
      if (!bridge) {
        return;
      }
      const detail = event.detail;
      if (typeof detail === 'string' && detail.length > 0 && detail.length <= MESSAGE_LIMIT) {
        bridge.postMessage({ href: String(location.href), message: detail });
      }
      event.preventDefault();
    } catch (error) {
      // Not relayed.
    }
  }, true);
})();
