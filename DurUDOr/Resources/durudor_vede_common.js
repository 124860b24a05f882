// Page side of the editor bridge: one promise per call, settled by the application through resolvePromise.
(function () {
    'use strict';
    if (window.__kivo_callwrapper__ && window.__kivo_callwrapper__.__ready)
        return;

    var pending = {};
    var nextID = 1;

    var wrapper = {
        __ready: true,

        // Replaced by the engine script; a page without the bridge gets a rejected promise.
        post: function () {
            throw new Error('kivoEditorConnector is not available');
        },

        call: function (callName, params) {
            var promiseID = String(nextID++);
            var request = {
                __application: 'vede_call_wrapper',
                promiseID: promiseID,
                callName: String(callName)
            };
            if (params !== undefined)
                request.params = params;
            return new Promise(function (resolve, reject) {
                pending[promiseID] = { resolve: resolve, reject: reject, callName: request.callName };
                try {
                    wrapper.post(JSON.stringify(request));
                } catch (e) {
                    delete pending[promiseID];
                    reject({ code: -1, message: String(e && e.message ? e.message : e), callName: request.callName });
                }
            });
        },

        // Called by the application: code 0 resolves with the result, anything else rejects with it.
        resolvePromise: function (promiseID, callName, result, code) {
            var entry = pending[promiseID];
            if (!entry)
                return false;
            delete pending[promiseID];
            if (code === 0)
                entry.resolve(result);
            else
                entry.reject({ code: code, message: result, callName: callName });
            return true;
        },

        pendingCount: function () {
            return Object.keys(pending).length;
        }
    };

    window.__kivo_callwrapper__ = wrapper;
})();
undefined;
