// Transport of the editor bridge on WebKit: requests go as text on the "kivoEditorConnector" channel,
// one-way messages on "postMessageListener".
(function () {
    'use strict';
    var wrapper = window.__kivo_callwrapper__;
    if (!wrapper)
        return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.kivoEditorConnector)
        return;

    wrapper.post = function (text) {
        handlers.kivoEditorConnector.postMessage(String(text));
    };

    wrapper.postToHost = function (message) {
        if (!handlers.postMessageListener)
            throw new Error('postMessageListener is not available');
        handlers.postMessageListener.postMessage(message);
    };
})();
undefined;
