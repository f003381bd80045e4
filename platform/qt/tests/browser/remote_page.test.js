// The phone page in the system Chromium, against RemotePageHost: the page
// compiled into Jexo, served by the real server, with a small fixed library
// behind the search route. The host reports every request that reaches a
// route, so each case checks what the page sent as well as what it shows.
//
// Environment (set by ctest): JEXO_REMOTE_PAGE_HOST, the host program;
// JEXO_BROWSER_OUTPUT, where the screenshot goes; NODE_PATH, where
// playwright-core is installed. JEXO_CHROMIUM overrides /usr/bin/chromium.

'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (error) {
  throw new Error('playwright-core is not installed; scripts/test installs it into ' +
                  '<build>/browser-node (npm ci with this folder\'s package-lock.json)');
}

const hostProgram = process.env.JEXO_REMOTE_PAGE_HOST;
const outputFolder = process.env.JEXO_BROWSER_OUTPUT;
// Longer than the page's 150 ms pause after typing plus a reply on loopback.
const quietMs = 600;

let host;
let browser;
let page;
const requests = [];

function startHost() {
  return new Promise((resolve, reject) => {
    host = spawn(hostProgram, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    host.on('error', reject);
    host.on('exit', (code) => reject(new Error(`the host ended early (${code})`)));
    readline.createInterface({ input: host.stdout }).on('line', (line) => {
      const port = /^port (\d+)$/.exec(line);
      if (port) resolve(Number(port[1]));
      else requests.push(JSON.parse(line));
    });
  });
}

async function waitForRequestCount(count) {
  const deadline = Date.now() + 10000;
  while (requests.length < count) {
    if (Date.now() > deadline) throw new Error(`waited for ${count} requests, got ${requests.length}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function rowsText() {
  return page.locator('#rows').innerText();
}

// Types `text` into the emptied search box and waits until its reply is shown.
async function search(text) {
  const box = page.locator('#q');
  await box.fill('');
  await page.waitForFunction(() => document.getElementById('rows').textContent === 'Type to search.');
  const mark = requests.length;
  await box.pressSequentially(text);
  await waitForRequestCount(mark + 1);
  await page.waitForFunction(() => document.getElementById('rows').textContent !== 'Type to search.');
}

function rowTexts() {
  return page.locator('#rows article').evaluateAll((rows) =>
    rows.map((row) => ({ title: row.querySelector('b').textContent,
                         artist: row.querySelector('span.muted').textContent })));
}

before(async () => {
  const port = await startHost();
  browser = await chromium.launch({
    executablePath: process.env.JEXO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Chromium refuses its sandbox to root.
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
});

after(async () => {
  if (browser) await browser.close();
  if (host) {
    host.removeAllListeners('exit');
    host.stdin.end();
  }
});

test('five quick keystrokes send one search, after the pause, with the text decoded', async () => {
  const mark = requests.length;
  await page.locator('#q').pressSequentially('cafés');
  await waitForRequestCount(mark + 1);
  await page.waitForTimeout(quietMs);
  assert.deepEqual(requests.slice(mark), [{ route: 'search', q: 'cafés', limit: 40 }]);
  assert.equal(await rowsText(), 'No matches.');
});

test('an emptied or blank search box asks for text without a request', async () => {
  for (const clear of [['Control+A', 'Backspace'], ['Control+A', 'Space', 'Space']]) {
    await search('love');
    const mark = requests.length;
    for (const key of clear) await page.locator('#q').press(key);
    await page.waitForTimeout(quietMs);
    assert.deepEqual(requests.slice(mark), [], clear.join(' '));
    assert.equal(await rowsText(), 'Type to search.', clear.join(' '));
  }
});

test('titles and artists written as markup are shown as text', async () => {
  await search('markup');
  await page.waitForTimeout(quietMs);
  assert.deepEqual(await rowTexts(), [
    { title: '<b>x</b>', artist: 'Tom & "Jerry" O\'Neil' },
    { title: '<img src=x onerror=window.p=1>', artist: 'Script Kid' },
  ]);
  assert.equal(await page.locator('#rows img, #rows b b').count(), 0);
  assert.equal(await page.evaluate(() => typeof window.p), 'undefined');
});

test('a row shows the file name without a title and "Unknown artist" without an artist',
     async () => {
       const cases = [
         { query: 'love', rows: [{ title: 'Love Again', artist: 'Ann Lee' }] },
         { query: 'fallback', rows: [{ title: 'Nameless Fallback.mp4', artist: 'Unknown artist' }] },
       ];
       for (const { query, rows } of cases) {
         await search(query);
         assert.deepEqual(await rowTexts(), rows, query);
       }
     });

test('Queue sends the trimmed name, "Remote" when it is empty, and alerts the reply', async () => {
  const cases = [{ name: '', singer: 'Remote' }, { name: '  Ann Lee \t', singer: 'Ann Lee' }];
  for (const { name, singer } of cases) {
    await page.locator('#name').fill(name);
    await search('love');
    const mark = requests.length;
    // The alert blocks the page, and with it the click, until it is answered.
    const alert = new Promise((resolve) => {
      page.once('dialog', async (dialog) => {
        await dialog.accept();
        resolve({ type: dialog.type(), message: dialog.message() });
      });
    });
    await page.locator('#rows article button').click();
    assert.deepEqual(await alert, { type: 'alert', message: 'Song queued' });
    await waitForRequestCount(mark + 1);
    assert.deepEqual(requests.slice(mark),
                     [{ route: 'queue', body: JSON.stringify({ singer, songId: 7 }) }], name);
  }
});

test('a request Jexo could not save alerts what the server says', async () => {
  await page.locator('#name').fill('Ann Lee');
  await search('fallback');
  const alert = new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      await dialog.accept();
      resolve(dialog.message());
    });
  });
  await page.locator('#rows article button').click();
  assert.equal(await alert, 'Jexo could not save your request. Please ask the host.');
});

test('the page at phone size is saved as a picture', async () => {
  await page.locator('#name').fill('Ann Lee');
  await search('love');
  fs.mkdirSync(outputFolder, { recursive: true });
  const file = path.join(outputFolder, 'remote-page-390x844.png');
  const png = await page.screenshot({ path: file });
  // The PNG header holds the width and height at bytes 16 and 20.
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [390, 844]);
  console.log(`screenshot: ${file}`);
});
