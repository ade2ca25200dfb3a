// Headless Debian chromium through puppeteer-core: opens the relay's live view,
// waits until its text holds WANTED, then reports what it shows of the
// tracker's health (the state, the silence, the frame and its age, the
// warnings, the banner) at once
// and SECONDS later, and writes a screenshot. With THEN it prints the first
// reading at once and takes the later one when the text holds THEN instead.
// node live_view_status.js PORT SCREENSHOT WANTED SECONDS [THEN]
"use strict";
const {launchChromium} = require("./chromium.js");

const [port, screenshot, wanted, seconds, then] =
    [Number(process.argv[2]), process.argv[3], process.argv[4], Number(process.argv[5]), process.argv[6]];
const BOUND_MS = 20000;

async function main() {
  const chromium = await launchChromium(BOUND_MS);
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({width: 1000, height: 520});
    await page.goto(`http://127.0.0.1:${port}/`, {timeout: BOUND_MS});
    const showing = text => page.waitForFunction(t => document.body.innerText.includes(t),
                                                 {timeout: BOUND_MS}, text);
    await showing(wanted);
    const read = () => page.evaluate(() => ({
      state: document.getElementById("state").textContent,
      silence: document.getElementById("silence").textContent,
      sequence: document.getElementById("sequence").textContent,
      age: document.getElementById("age").textContent,
      warnings: document.getElementById("warnings").textContent,
      banner: document.getElementById("banner").textContent,
      volumes: document.querySelectorAll("polygon.volume").length,
      axes: Array.from(document.querySelectorAll("#top text.axis")).map(t => t.textContent),
    }));
    const first = await read();
    if (then) {
      console.log(JSON.stringify({first}));
      await showing(then);
    } else {
      await new Promise(resolve => setTimeout(resolve, seconds * 1000));
    }
    const later = await read();
    await page.screenshot({path: screenshot});
    console.log(JSON.stringify({first, later}));
  } finally {
    await chromium.close();
  }
}

main().then(() => process.exit(0), error => { console.error(String(error)); process.exit(1); });
