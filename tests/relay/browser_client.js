// Headless Debian chromium through puppeteer-core: opens the relay's live view,
// waits for it to draw hands, and reports, for one drawn frame, where each
// hand's dot stands on the screen relative to its view's box, beside the
// frame's JSON from the relay's own /frames stream, read by this script.
// Writes a screenshot. node browser_client.js PORT SCREENSHOT.png
"use strict";
const WebSocket = require("ws");
const {launchChromium} = require("./chromium.js");

const [port, screenshot] = [Number(process.argv[2]), process.argv[3]];
const BOUND_MS = 20000;

async function main() {
  const frames = new Map();  // sequence -> /frames message
  const stream = new WebSocket(`ws://127.0.0.1:${port}/frames`);
  stream.on("message", data => {
    const message = JSON.parse(data);
    if (message.type === "frame") frames.set(message.sequence, message);
  });
  const chromium = await launchChromium(BOUND_MS);
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({width: 1000, height: 460});
    await page.goto(`http://127.0.0.1:${port}/`, {timeout: BOUND_MS});
    await page.waitForFunction(() => document.querySelectorAll("#top circle.hand").length > 0,
                               {timeout: BOUND_MS});
    await page.screenshot({path: screenshot});
    // One drawn frame: the dots and each view's box, read at one moment.
    const drawn = await page.evaluate(() => {
      const views = {};
      for (const id of ["top", "side", "front"]) {
        const svg = document.getElementById(id);
        const box = svg.querySelector("rect.box").getBoundingClientRect();
        const dots = Array.from(svg.querySelectorAll("circle.hand")).map(dot => {
          const r = dot.getBoundingClientRect();
          return {id: Number(dot.dataset.hand), x: r.left + r.width / 2, y: r.top + r.height / 2};
        });
        views[id] = {box: {left: box.left, top: box.top, width: box.width, height: box.height}, dots};
      }
      return {sequence: Number(document.body.dataset.sequence), views,
              state: document.getElementById("state").textContent,
              labels: Array.from(document.querySelectorAll("#top text.label")).map(t => t.textContent)};
    });
    const deadline = Date.now() + BOUND_MS;
    while (!frames.has(drawn.sequence) && Date.now() < deadline) await new Promise(r => setTimeout(r, 20));
    console.log(JSON.stringify({drawn, frame: frames.get(drawn.sequence) || null}));
  } finally {
    await chromium.close();
    stream.close();
  }
}

main().then(() => process.exit(0), error => { console.error(String(error)); process.exit(1); });
