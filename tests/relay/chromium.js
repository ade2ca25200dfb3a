// Debian's chromium, headless through puppeteer-core, on a profile of its own
// that goes with it: withPage(port, height, use) opens the relay's live view at
// 1000 x height pixels, runs use(page), and closes everything however it ends.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const BOUND_MS = 20000;

async function withPage(port, height, use) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-relay-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", args, timeout: BOUND_MS});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height});
    await page.goto(`http://127.0.0.1:${port}/`, {timeout: BOUND_MS});
    return await use(page);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

module.exports = {withPage, BOUND_MS};
