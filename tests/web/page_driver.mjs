// Drives the page in headless Chromium as a user would: the file chooser behind the button, a drop
// on the picture, the buttons; and reads what the page shows and what it left in private storage.

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const kPuppeteer = process.env.TESSALY_PUPPETEER ??
    '/usr/local/lib/tessaly-tools/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js';
const kChromium = process.env.TESSALY_CHROMIUM ?? '/usr/bin/chromium';
const kFirefox = process.env.TESSALY_FIREFOX ?? '/usr/bin/firefox-esr';
const puppeteer = (await import(kPuppeteer)).default;

export const kOutcomeTimeoutMs = 120000;

export async function launchBrowser() {
    const profile = mkdtempSync(join(tmpdir(), 'tessaly-web-'));
    const browser = await puppeteer.launch({
        executablePath: kChromium,
        headless: true,
        userDataDir: profile,
        // As root (CI) the browser's own sandbox cannot start.
        args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--js-flags=--expose-gc'],
    });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

// Debian's Firefox ESR, driven through WebDriver BiDi (no DevTools protocol: no download folder,
// no worker debugger).
export async function launchFirefox() {
    return puppeteer.launch({ browser: 'firefox', executablePath: kFirefox, headless: true });
}

// Opens the page; `setUp` runs in the page before its own script (to replace a browser feature).
export async function openPage(browser, url, { setUp = null, setUpArg = null, width = 1280, height = 800 } = {}) {
    const page = await browser.newPage();
    await page.setViewport({ width, height });
    if (setUp) await page.evaluateOnNewDocument(setUp, setUpArg);
    page.on('pageerror', error => console.error(`page error: ${error.message}`));
    await page.goto(url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 30000 });
    return page;
}

// Through the button, as on a phone.
export async function chooseFile(page, path) {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#choose')]);
    await chooser.accept([path]);
}

// A drop on the picture with a real file from disk: the test takes the file through an input of
// its own and drops it with a DataTransfer, as the browser's drag and drop delivers it.
export async function dropFile(page, path) {
    const input = await page.evaluateHandle(() => {
        const element = document.createElement('input');
        element.type = 'file';
        element.style.display = 'none';
        document.body.append(element);
        return element;
    });
    await input.uploadFile(path);
    await page.evaluate(element => {
        const transfer = new DataTransfer();
        transfer.items.add(element.files[0]);
        element.remove();
        const picture = document.getElementById('picture');
        for (const type of ['dragenter', 'dragover', 'drop']) {
            picture.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }
    }, input);
}

// What the page shows once a check or build has ended (the message is up and Cancel is gone).
export async function outcome(page) {
    await page.waitForFunction(
        () => !document.getElementById('message').hidden && document.getElementById('cancel').hidden,
        { timeout: kOutcomeTimeoutMs });
    return page.evaluate(() => ({
        caption: document.getElementById('message-caption').textContent,
        text: document.getElementById('message-text').textContent,
        detail: document.getElementById('message-detail').textContent,
        reason: document.getElementById('message-reason').textContent,
        status: document.getElementById('status').textContent,
        title: document.title,
        save: !document.getElementById('save').hidden,
        download: !document.getElementById('download').hidden,
    }));
}

export async function privateFiles(page) {
    return page.evaluate(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
        return names;
    });
}

// The site's texts as a lookup by message name: t('kMsgBuildOk'). A name the site lacks throws,
// so a misspelt name fails its test instead of comparing two empty texts.
export async function texts(page) {
    const { ids, texts: byId } = await page.evaluate(async () => (await fetch('texts.json')).json());
    return name => {
        if (!(name in ids)) throw new Error(`texts.json has no message named ${name}`);
        return byId[ids[name]];
    };
}

// Clicks the download button and waits for the browser to finish writing the file into `folder`;
// returns the file's name and bytes.
export async function download(browser, page, folder) {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
    let name = null;
    const finished = new Promise((resolve, reject) => {
        session.on('Browser.downloadWillBegin', event => { name = event.suggestedFilename; });
        session.on('Browser.downloadProgress', event => {
            if (event.state === 'completed') resolve();
            if (event.state === 'canceled') reject(new Error('download cancelled'));
        });
    });
    await page.click('#download');
    await finished;
    await session.detach();
    return { name, bytes: readFileSync(join(folder, name)) };
}

// Stops the page's worker in the debugger where it next posts a message, which must come from
// inside the build: call it while the worker is idle between the check and the build (the page
// waits at a gate, see withGateBeforeBuild). Resolves when the worker is paused, its output open
// and written to. (Breakpoints on lines of worker.js: a worker paused in a breakpoint on the
// native postMessage itself takes its page down when the page ends it.)
export async function pauseWorkerAtNextReport(page, workerSource) {
    const worker = page.workers().at(-1);
    if (!worker) throw new Error('the page runs no worker');
    const session = worker.client;
    await session.send('Debugger.enable');
    const paused = new Promise(resolve => session.once('Debugger.paused', resolve));
    const lines = workerSource.split('\n').flatMap((line, index) => (line.includes('postMessage(') ? [index] : []));
    if (lines.length === 0) throw new Error('worker.js posts no messages');
    const breakpoints = [];
    for (const lineNumber of lines) {
        breakpoints.push((await session.send('Debugger.setBreakpointByUrl', { urlRegex: 'worker\\.js$', lineNumber }))
                             .breakpointId);
    }
    // Lets the worker go on with its build (a page must not end a paused worker: see above).
    const resume = async () => {
        for (const breakpointId of breakpoints) await session.send('Debugger.removeBreakpoint', { breakpointId });
        await session.send('Debugger.resume');
    };
    return { paused, resume };
}

// A polygon's inside point in the page's coordinates: picture pixel (x, y) as the picture is shown.
export async function picturePoint(page, x, y) {
    return page.evaluate((px, py) => {
        const box = document.getElementById('background').getBoundingClientRect();
        const image = document.getElementById('background');
        return { x: box.left + (px + 0.5) * box.width / image.naturalWidth, y: box.top + (py + 0.5) * box.height / image.naturalHeight };
    }, x, y);
}
