'use strict';
// The page: the window's flow in a browser. The worker (worker.js) checks the dropped image and
// builds the new one into the origin's private file system; this script shows what happens, checks
// the room, hands the finished image over and cleans up. Every text comes from texts.json, the
// program's string table, and is named there: its ids are never written here.

// Private files are named by this prefix and a name of the tab's own, so two tabs never collide.
const kPrivatePrefix = 'tessaly-';
// How long Cancel keeps trying to remove the private file while the ended worker lets go of it.
const kRemoveRetries = 50;
const kRemoveRetryMs = 100;

const ui = {};
let texts = {};  // text by id
let ids = {};    // id by name (kMsgWindowTitle ...)
let building = false;
let worker = null;
// This tab's private copy: its name, the lock that marks it as in use, the download link made of it.
let privateName = null;
let releaseLock = null;
let downloadUrl = null;

function text(id) {
    return texts[String(id)] ?? '';
}

// The string table's printf-style texts, for the forms it uses: %s, %2.1f and %%.
function format(template, ...values) {
    let next = 0;
    return template.replace(/%(\d*)(?:\.(\d+))?([sf%])/g, (all, width, precision, kind) => {
        if (kind === '%') return '%';
        const value = values[next++];
        const shown = kind === 'f' ? Number(value).toFixed(precision === undefined ? 6 : Number(precision)) : String(value);
        return shown.padStart(Number(width || 0));
    });
}

function sizeText(bytes) {
    const units = [['GB', 2 ** 30], ['MB', 2 ** 20], ['KB', 2 ** 10]];
    for (const [unit, scale] of units) {
        if (bytes >= scale) return `${(bytes / scale).toFixed(1)} ${unit}`;
    }
    return `${bytes} B`;
}

function crcText(crc) {
    return (crc >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

function setStatus(id) {
    ui.status.textContent = text(id);
}

function hideMessage() {
    ui.message.hidden = true;
}

// The window's message box, in the page: caption, text, the Chinese reason and the English detail.
function showMessage({ error, textId, detail = '', reason = '' }) {
    ui.messageCaption.textContent = text(error ? ids.kMsgCaptionError : ids.kMsgCaptionNotice);
    ui.messageText.textContent = typeof textId === 'number' ? text(textId) : textId;
    ui.messageDetail.textContent = detail;
    ui.messageReason.textContent = reason;
    ui.message.classList.toggle('error', error);
    ui.message.hidden = false;
}

function showProgress(perMille) {
    ui.progress.value = perMille;
    document.title =
        perMille >= 1000 ? text(ids.kMsgProgressDone) : format(text(ids.kMsgProgressCaption), perMille / 10);
}

function storageHint() {
    const agent = navigator.userAgent;
    if (/Firefox\//.test(agent)) return text(ids.kMsgWebStorageHintFirefox);
    if (/Chrome\/|Chromium\/|Edg\//.test(agent)) return text(ids.kMsgWebStorageHintChromium);
    if (/Safari\//.test(agent)) return text(ids.kMsgWebStorageHintSafari);
    return text(ids.kMsgWebStorageHintOther);
}

async function privateRoot() {
    return navigator.storage.getDirectory();
}

// Removes a private file, retrying while a just-ended worker still holds it open.
async function removePrivateFile(name) {
    const root = await privateRoot();
    for (let attempt = 0; ; ++attempt) {
        try {
            await root.removeEntry(name);
            return;
        } catch (e) {
            if (e.name === 'NotFoundError') return;
            if (attempt >= kRemoveRetries) throw e;
            await new Promise(resolve => setTimeout(resolve, kRemoveRetryMs));
        }
    }
}

// Holds the lock named after `name` until the returned function is called: while a tab holds it,
// no other tab removes that file.
function holdLock(name) {
    if (!navigator.locks) return Promise.resolve(() => {});
    return new Promise(held => {
        navigator.locks.request(name, () => new Promise(release => held(release)));
    });
}

// This tab's private copy goes when the next build starts or the tab leaves.
async function dropPrivateCopy() {
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
    ui.save.hidden = true;
    ui.download.hidden = true;
    if (privateName) {
        try {
            await removePrivateFile(privateName);
        } catch (e) {
            console.warn('cannot remove the private copy', e);
        }
    }
    privateName = null;
    if (releaseLock) releaseLock();
    releaseLock = null;
}

// On a visit, the copies that earlier visits left (a closed tab, a finished download) are removed;
// those of open tabs are locked and stay.
async function removeLeftovers() {
    const root = await privateRoot();
    const names = [];
    for await (const name of root.keys()) {
        if (name.startsWith(kPrivatePrefix)) names.push(name);
    }
    await Promise.all(names.map(async name => {
        if (!navigator.locks) {
            // Without locks a copy still open in another tab's worker cannot be removed; that tab removes it.
            return root.removeEntry(name).catch(() => {});
        }
        // Unlocked: its tab is gone, though a just-closed tab's worker may still hold it for a moment.
        return navigator.locks.request(name, { ifAvailable: true },
                                       lock => (lock ? removePrivateFile(name).catch(() => {}) : undefined));
    }));
}

function uniqueName() {
    const id = crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random().toString(16).slice(2)}`;
    return `${kPrivatePrefix}${id}.iso`;
}

function setBuilding(on) {
    building = on;
    ui.choose.disabled = on;
    ui.cancel.hidden = !on;
    ui.progress.hidden = !on;
    if (!on) {
        ui.room.hidden = true;
        document.title = text(ids.kMsgWindowTitle);
    }
}

// Messages from the worker, one at a time.
function nextMessage(from) {
    return new Promise(resolve => {
        from.onmessage = event => resolve(event.data);
        from.onerror = event => {
            event.preventDefault();
            resolve({ type: 'failed', messageId: ids.kMsgUnknownError, text: event.message || '' });
        };
    });
}

function endWorker() {
    if (worker) worker.terminate();
    worker = null;
}

async function patch(file) {
    if (building || !file) return;
    setBuilding(true);
    hideMessage();
    await dropPrivateCopy();
    setStatus(ids.kMsgWebChecking);
    ui.progress.value = 0;
    ui.cancel.disabled = false;

    const own = new Worker('worker.js');
    worker = own;
    // The worker's own failures need ids too: it gets them from the same table.
    own.postMessage({ type: 'check', file, packageUrl: 'package.bin', messageIds: ids });
    const checked = await nextMessage(own);
    if (worker !== own) return;  // cancelled meanwhile
    if (checked.type === 'failed') {
        endWorker();
        setBuilding(false);
        setStatus(ids.kMsgStatusError);
        showMessage({ error: true, textId: checked.messageId, reason: checked.text });
        return;
    }
    if (!checked.accepted) {
        endWorker();
        setBuilding(false);
        setStatus(ids.kMsgStatusDropSource);
        showMessage({
            error: true,
            textId: checked.messageId,
            detail: text(checked.reasonText ?? 0),
            reason: checked.reason,
        });
        return;
    }

    // The room: the image in private storage now, and once more where the download or the save goes.
    const need = checked.imageBytes;
    const { quota = 0, usage = 0 } = await navigator.storage.estimate();
    if (worker !== own) return;
    const free = Math.max(0, quota - usage);
    if (free < need) {
        endWorker();
        setBuilding(false);
        setStatus(ids.kMsgStatusError);
        showMessage({ error: true, textId: format(text(ids.kMsgWebTooLittleStorage), sizeText(free), sizeText(need)),
                      detail: storageHint() });
        return;
    }
    ui.room.textContent = format(text(ids.kMsgWebRoomNeeded), sizeText(need), sizeText(2 * need));
    ui.room.hidden = false;

    const name = uniqueName();
    privateName = name;
    releaseLock = await holdLock(name);
    if (worker !== own) return;
    setStatus(ids.kMsgStatusBuilding);
    showProgress(0);
    own.postMessage({ type: 'build', outputName: name, format: 'iso' });
    let done;
    for (;;) {
        const message = await nextMessage(own);
        if (worker !== own) return;
        if (message.type === 'progress') {
            showProgress(message.perMille);
        } else {
            done = message;
            break;
        }
    }
    endWorker();
    setBuilding(false);
    finish(done, checked.defaultName);
}

function finish(done, defaultName) {
    if (done.type !== 'done' || (done.result !== 'ok' && done.result !== 'verify-failed')) {
        // The worker removed its partial output; nothing is handed over.
        dropPrivateCopy();
        setStatus(ids.kMsgStatusError);
        showMessage({ error: true, textId: done.messageId || ids.kMsgUnknownError,
                      reason: done.failureText || done.text || '' });
        return;
    }
    const ok = done.result === 'ok';
    const facts = format(text(ids.kMsgWebImageFacts), done.imageBytes.toLocaleString('en-US'), crcText(done.imageCrc));
    setStatus(ok ? ids.kMsgStatusOk : ids.kMsgStatusVerifyFailed);
    showMessage({ error: !ok, textId: done.messageId, detail: facts, reason: done.failureText });
    offer(defaultName);
}

// Hands the finished image over: a Save button where the browser has a save picker (it opens only
// on a click), a download everywhere else.
function offer(defaultName) {
    if ('showSaveFilePicker' in window) {
        ui.save.hidden = false;
        ui.save.onclick = () => saveAs(defaultName);
    } else {
        ui.download.hidden = false;
        ui.download.onclick = () => download(defaultName);
    }
}

async function privateFile() {
    const root = await privateRoot();
    const handle = await root.getFileHandle(privateName);
    return handle.getFile();
}

async function download(defaultName) {
    if (!privateName) return;
    if (!downloadUrl) downloadUrl = URL.createObjectURL(await privateFile());
    const link = document.createElement('a');
    link.href = downloadUrl;
    link.download = defaultName;
    document.body.append(link);
    link.click();
    link.remove();
}

function pickerType() {
    // The save dialog's filter: "name|pattern||".
    const [description, pattern] = text(ids.kMsgOutputFilter).split('|');
    return { description, accept: { 'application/octet-stream': [pattern.replace('*', '')] } };
}

async function saveAs(defaultName) {
    if (!privateName) return;
    let target;
    try {
        target = await window.showSaveFilePicker({ suggestedName: defaultName, types: [pickerType()] });
    } catch (e) {
        return;  // the picker was cancelled: nothing was created
    }
    ui.save.disabled = true;
    let writable = null;
    try {
        writable = await target.createWritable();
        await (await privateFile()).stream().pipeTo(writable);
        setStatus(ids.kMsgWebSaved);
    } catch (e) {
        if (writable) await writable.abort().catch(() => {});
        // A new name was created empty by the picker; a file that existed keeps its old bytes.
        try {
            if ((await target.getFile()).size === 0 && target.remove) await target.remove();
        } catch (ignored) {
            // already gone
        }
        showMessage({ error: true, textId: ids.kMsgWebSaveFailed, reason: String(e && e.message ? e.message : e) });
    } finally {
        ui.save.disabled = false;
    }
}

async function cancel() {
    if (!building) return;
    ui.cancel.disabled = true;
    endWorker();
    const name = privateName;
    setBuilding(false);
    setStatus(ids.kMsgCancelled);
    showMessage({ error: false, textId: ids.kMsgCancelled });
    if (name) await dropPrivateCopy();
}

function drawLinks(hotSpots, info) {
    const svg = ui.links;
    svg.setAttribute('viewBox', `0 0 ${info.pictureWidth} ${info.pictureHeight}`);
    for (const spot of hotSpots) {
        if (!spot.polygon || spot.polygon.length < 3) continue;  // an area without a shape opens nothing
        const link = document.createElementNS('http://www.w3.org/2000/svg', 'a');
        link.setAttribute('href', spot.url);
        link.setAttribute('target', '_blank');
        link.setAttribute('rel', 'noopener');
        const shape = document.createElementNS('http://www.w3.org/2000/svg', 'polygon');
        shape.setAttribute('points', spot.polygon.map(([x, y]) => `${x},${y}`).join(' '));
        link.append(shape);
        svg.append(link);
    }
}

function acceptDrops() {
    // A file dropped anywhere else must not make the browser open it in place of the page.
    for (const type of ['dragover', 'drop']) window.addEventListener(type, event => event.preventDefault());
    ui.picture.addEventListener('dragover', event => {
        event.preventDefault();
        event.dataTransfer.dropEffect = building ? 'none' : 'copy';
        ui.picture.classList.toggle('dragging', !building);
    });
    ui.picture.addEventListener('dragleave', () => ui.picture.classList.remove('dragging'));
    ui.picture.addEventListener('drop', event => {
        event.preventDefault();
        ui.picture.classList.remove('dragging');
        const file = event.dataTransfer.files[0];
        if (file) patch(file);
    });
}

async function loadJson(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status}`);
    return response.json();
}

async function start() {
    for (const id of ['picture', 'links', 'choose', 'file', 'cancel', 'save', 'download', 'progress', 'message', 'room',
                      'status', 'version']) {
        ui[id] = document.getElementById(id);
    }
    ui.messageCaption = document.getElementById('message-caption');
    ui.messageText = document.getElementById('message-text');
    ui.messageDetail = document.getElementById('message-detail');
    ui.messageReason = document.getElementById('message-reason');

    const [messages, hotSpots, info] = await Promise.all(
        [loadJson('texts.json'), loadJson('hot-spots.json'), loadJson('build-info.json')]);
    ({ texts, ids } = messages);
    document.title = text(ids.kMsgWindowTitle);
    setStatus(ids.kMsgStatusDropSource);
    ui.version.textContent = `ver ${info.versionText ?? info.version}`;  // as the window's label shows it
    ui.choose.textContent = text(ids.kMsgWebChooseFile);
    ui.cancel.textContent = text(ids.kMsgWebCancel);
    ui.save.textContent = text(ids.kMsgWebSave);
    ui.download.textContent = text(ids.kMsgWebDownload);
    drawLinks(hotSpots, info);

    if (!navigator.storage || !navigator.storage.getDirectory || !window.isSecureContext) {
        showMessage({ error: true, textId: ids.kMsgWebNoPrivateStorage });
        return;
    }
    try {
        await removeLeftovers();
    } catch (e) {
        showMessage({ error: true, textId: ids.kMsgWebNoPrivateStorage, reason: String(e.message || e) });
        return;
    }
    ui.choose.disabled = false;
    ui.choose.addEventListener('click', () => ui.file.click());
    ui.file.addEventListener('change', () => {
        const file = ui.file.files[0];
        ui.file.value = '';
        patch(file);
    });
    ui.cancel.addEventListener('click', cancel);
    acceptDrops();
    // Leaving during a build asks first, as closing the window does (the browser words the question).
    window.addEventListener('beforeunload', event => {
        if (building) event.preventDefault();
    });
    window.addEventListener('pagehide', () => {
        if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    });
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
    document.documentElement.dataset.ready = 'true';
}

start();
