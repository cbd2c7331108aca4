// The page's worker: one per dropped file. It loads the core (tessaly-core.js/.wasm), fetches the
// patch package once, and answers the page's messages:
//   {type: 'check', file, packageUrl, messageIds} -> {type: 'checked', ...} or {type: 'failed', messageId, text}
//     (messageIds: texts.json's ids by name, as the page loaded them, for the failures the core never sees)
//   {type: 'build', outputName, format, level?} -> {type: 'progress', perMille}..., {type: 'done', ...}
// A build runs on this thread inside the core, so the worker reads no messages while it runs: the
// page cancels by ending the worker.
'use strict';

importScripts('tessaly-core.js');

let ids = {};             // the page's message ids by name, from the check
let core = null;          // the module, once loaded
let packageLoaded = false;
let sourceName = null;    // the user's file, as the core's file layer knows it
let finished = null;      // the core's 'done' report of the build that is running

async function loadCore() {
  if (!core) {
    core = await createTessalyCore({
      tessalyReport: (report) => {
        if (report.type === 'done') finished = report;  // posted once the output is dealt with
        else self.postMessage(report);
      },
    });
  }
  return core;
}

// Fetches the package once and loads it into the core; false (after posting 'failed') when it
// cannot be used.
async function loadPackage(url) {
  if (packageLoaded) return true;
  let bytes;
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    self.postMessage({ type: 'failed', messageId: ids.kMsgPackageDataDamaged,
                       text: `cannot fetch '${url}': ${error.message}` });
    return false;
  }
  const buffer = core._tessaly_package_buffer(bytes.length);
  if (buffer === 0) {
    self.postMessage({ type: 'failed', messageId: ids.kMsgPackageDataDamaged,
                       text: `not enough memory for the package (${bytes.length} bytes)` });
    return false;
  }
  core.HEAPU8.set(bytes, buffer);
  const refused = core._tessaly_load_package();
  if (refused !== 0) {
    self.postMessage({ type: 'failed', messageId: refused, text: `'${url}' is not a valid patch package` });
    return false;
  }
  packageLoaded = true;
  return true;
}

async function check(message) {
  ids = message.messageIds ?? {};
  try {
    await loadCore();
  } catch (error) {
    self.postMessage({ type: 'failed', messageId: ids.kMsgPackageDataDamaged,
                       text: `cannot load tessaly-core: ${error}` });
    return;
  }
  if (!(await loadPackage(message.packageUrl))) return;
  sourceName = null;
  try {
    const name = core.tessalyFiles.addSource(message.file);
    core.ccall('tessaly_check', null, ['string'], [name]);
    sourceName = name;
  } catch (error) {
    self.postMessage({ type: 'checked', accepted: false, messageId: ids.kMsgCannotOpenSource, reason: String(error),
                       alreadyTranslated: false, sourceFormat: '', imageBytes: 0, defaultName: '', canWriteCso: false });
  }
}

function errorDone(messageId, failureText) {
  return { type: 'done', result: 'error', messageId, failureText, imageBytes: 0, imageCrc: 0, outputBytes: 0 };
}

async function build(message) {
  if (!packageLoaded || sourceName === null) {
    self.postMessage(errorDone(ids.kMsgCannotOpenSource, 'no image has been checked in this worker'));
    return;
  }
  let root = null;
  let access = null;
  try {
    root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle(message.outputName, { create: true });
    access = await handle.createSyncAccessHandle();
  } catch (error) {
    if (root) await root.removeEntry(message.outputName).catch(() => {});
    self.postMessage(errorDone(ids.kMsgCannotCreateOutput,
      `cannot open '${message.outputName}' in the site's private storage: ${error.name}: ${error.message}`));
    return;
  }
  core.tessalyFiles.setOutput(message.outputName, access);
  finished = null;
  try {
    core.ccall('tessaly_build', null, ['string', 'string', 'number', 'number'],
               [sourceName, message.outputName, message.format === 'cso' ? 1 : 0, message.level || 0]);
  } catch (error) {
    finished = errorDone(ids.kMsgUnknownError, `the build stopped: ${error}`);
  }
  const done = finished || errorDone(ids.kMsgUnknownError, 'the build ended without an outcome');
  if (done.result === 'error') {
    // Nothing half-written stays behind: the core has closed its handle on every error path.
    try { access.close(); } catch (error) { /* already closed */ }
    await root.removeEntry(message.outputName).catch(() => {});
  }
  done.wasmMemoryBytes = core.HEAPU8.buffer.byteLength;
  self.postMessage(done);
}

// One message at a time, in the order they came: a build waits for the check before it.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  queue = queue.then(() => {
    if (message.type === 'check') return check(message);
    if (message.type === 'build') return build(message);
    return undefined;
  }).catch((error) => {
    // Each answer has its own failure message; this is for what none of them foresaw.
    if (message.type === 'build') self.postMessage(errorDone(ids.kMsgUnknownError, String(error)));
    else self.postMessage({ type: 'failed', messageId: ids.kMsgPackageDataDamaged, text: String(error) });
  });
};
