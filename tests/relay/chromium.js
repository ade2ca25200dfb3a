// Debian's chromium, headless, through puppeteer-core, in a profile of its own
// that close() removes; no background traffic.
// const chromium = await launchChromium(BOUND_MS); ... chromium.browser ...; await chromium.close();
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

async function launchChromium(boundMs) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-relay-chromium-"));
  const removeProfile = () => fs.rmSync(profile, {recursive: true, force: true});
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    // Over a pipe, chromium ends when this process does, however it ends.
    browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", args, timeout: boundMs, pipe: true});
  } catch (error) {
    removeProfile();
    throw error;
  }
  return {browser, close: async () => { try { await browser.close(); } finally { removeProfile(); } }};
}

module.exports = {launchChromium};
