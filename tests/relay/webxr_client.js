// Headless Debian chromium through puppeteer-core: opens the WebXR sample
// (samples/webxr, which loads the relay's orvane-webxr.js), enters its
// immersive session with the page's own VR button, and reads in each XR frame
// of that session, through WebXR alone (XRFrame.getJointPose in local-floor),
// the wrist of every hand input, beside the /frames sequence orvane-webxr.js
// had applied. The /frames messages of those sequences come from the relay's
// own stream, read by this script. Writes a screenshot. Chromium has
// navigator.xr without a device; "without-xr" takes it away before the page
// runs, as on a browser without WebXR.
// node webxr_client.js RELAY_PORT PAGE_URL SCREENSHOT.png SECONDS with-xr|without-xr
"use strict";
const WebSocket = require("ws");
const {launchChromium} = require("./chromium.js");

const [port, pageUrl, screenshot, seconds, mode] =
  [Number(process.argv[2]), process.argv[3], process.argv[4], Number(process.argv[5]), process.argv[6]];
const BOUND_MS = 20000;

// In the page: wraps requestSession so that the session the page starts is
// sampled in each of its frames.
function sampleTheSession() {
  window.webxrSamples = [];
  const xr = navigator.xr;
  const request = xr.requestSession.bind(xr);
  xr.requestSession = async (...args) => {
    const session = await request(...args);
    const space = await session.requestReferenceSpace("local-floor");
    const sample = (time, frame) => {
      const hands = [];
      for (const source of session.inputSources) {
        if (!source.hand) continue;
        const pose = frame.getJointPose(source.hand.get("wrist"), space);
        const p = pose ? pose.transform.position : null;
        hands.push({handedness: source.handedness, wrist: p ? [p.x, p.y, p.z] : null});
      }
      const status = window.orvaneWebXR;
      window.webxrSamples.push({sequence: status.sequence, sides: {...status.sides}, hands});
      session.requestAnimationFrame(sample);
    };
    session.requestAnimationFrame(sample);
    window.webxrSession = session;
    return session;
  };
}

async function main() {
  const frames = new Map();  // sequence -> /frames message
  const stream = new WebSocket(`ws://127.0.0.1:${port}/frames`);
  stream.on("message", data => {
    const message = JSON.parse(data);
    if (message.type === "frame" || message.type === "state") frames.set(message.sequence, message);
  });
  const chromium = await launchChromium(BOUND_MS);
  try {
    const page = await chromium.browser.newPage();
    const problems = [];
    page.on("pageerror", error => problems.push(String(error)));
    page.on("requestfailed", request => problems.push(`${request.url()}: ${request.failure().errorText}`));
    const origins = new Set();
    page.on("request", request => origins.add(new URL(request.url()).origin));
    await page.evaluateOnNewDocument(withoutXr => {
      if (withoutXr) delete Navigator.prototype.xr;
      window.browserXr = Boolean(navigator.xr);
    }, mode === "without-xr");
    await page.setViewport({width: 800, height: 600});
    await page.goto(pageUrl, {timeout: BOUND_MS});
    await page.waitForFunction(
      () => window.orvaneWebXR && window.orvaneWebXR.connected &&
            document.getElementById("VRButton") &&
            document.getElementById("VRButton").textContent === "ENTER VR",
      {timeout: BOUND_MS});
    const [emulated, browserXr] = await page.evaluate(() => [window.orvaneWebXR.emulated, window.browserXr]);
    await page.evaluate(sampleTheSession);
    await page.click("#VRButton");
    await page.waitForFunction(() => window.webxrSamples.length > 0, {timeout: BOUND_MS});
    await new Promise(resolve => setTimeout(resolve, seconds * 1000));
    // The picture with both hands in it.
    await page.waitForFunction(() => window.webxrSamples[window.webxrSamples.length - 1].hands.length === 2,
                               {timeout: BOUND_MS, polling: "raf"});
    await page.screenshot({path: screenshot});
    const samples = await page.evaluate(() => window.webxrSamples);
    const frameOf = {};
    for (const {sequence} of samples) {
      if (frames.has(sequence)) frameOf[sequence] = frames.get(sequence);
    }
    console.log(JSON.stringify({emulated, browserXr, problems, origins: [...origins], samples, frames: frameOf}));
  } finally {
    await chromium.close();
    stream.close();
  }
}

main().then(() => process.exit(0), error => { console.error(String(error)); process.exit(1); });
