// Asks the vault host for a status, a save, a search and a fetch, in this order, and posts each reply to the
// test's loopback listener. The test writes the listener's port into port.js.
importScripts('port.js');

const host = 'com.zarvo.password_vault';

const ask = (message) =>
    new Promise((resolve) =>
        chrome.runtime.sendNativeMessage(host, message, (reply) =>
            resolve(reply ?? { lastError: chrome.runtime.lastError?.message ?? 'no reply' })));

const post = (step, reply) =>
    fetch(`http://127.0.0.1:${listenerPort}/${step}`, { method: 'POST', body: JSON.stringify(reply) });

(async () => {
    await post('status', await ask({ type: 'ZARVO_STATUS' }));
    await post('save', await ask({
        type: 'ZARVO_SAVE_CREDENTIAL',
        payload: { url: 'https://e2e.test/login', username: 'eve', password: 'from chromium' },
    }));
    const found = await ask({ type: 'ZARVO_FIND_CREDENTIALS', payload: { pageUrl: 'https://www.e2e.test/' } });
    await post('find', found);
    const entryId = found?.result?.[0]?.id ?? '';
    await post('get', await ask({ type: 'ZARVO_GET_CREDENTIAL', entryId }));
})();
