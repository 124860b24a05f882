// Named editor calls for pages, and a "kivoeditorready" event once the bridge is usable.
(function () {
    'use strict';
    var wrapper = window.__kivo_callwrapper__;
    if (!wrapper)
        return;

    wrapper.getAppName = function () { return wrapper.call('GetAppName'); };
    wrapper.getVersionString = function () { return wrapper.call('GetVersionString'); };
    wrapper.getVersion = function () { return wrapper.call('GetVersion'); };
    wrapper.getAppInfo = function () { return wrapper.call('GetAppInfo'); };
    wrapper.isModal = function () { return wrapper.call('IsModal'); };
    wrapper.postMessage = function (params) { return wrapper.call('PostMessage', params); };
    wrapper.resizeWindow = function (width, height) {
        return wrapper.call('ResizeWindow', { width: width, height: height });
    };
    wrapper.closeWindow = function () { return wrapper.call('CloseWindow'); };

    var announce = function () {
        window.dispatchEvent(new CustomEvent('kivoeditorready', { detail: wrapper }));
    };
    // Scripts are run when the page commits, possibly before the page's own scripts have run.
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', announce, { once: true });
    else
        announce();
})();
undefined;
