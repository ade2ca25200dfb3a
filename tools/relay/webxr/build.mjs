// Bundles orvane-webxr.js with the npm packages it imports (installed by
// `npm ci` from package-lock.json) into one script that fetches nothing,
// headed by the licence of every package bundled into it.
// node build.mjs OUTPUT.js
import {existsSync, readFileSync, readdirSync, writeFileSync} from "node:fs";
import {dirname, join} from "node:path";
import {fileURLToPath} from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2];
if (!output) {
  console.error("usage: node build.mjs OUTPUT.js");
  process.exit(2);
}

if (!existsSync(join(here, "node_modules", "iwer", "package.json"))) {
  console.error(`${here}/node_modules lacks the npm packages: run scripts/setup (npm ci in tools/relay/webxr)`);
  process.exit(1);
}
const esbuild = await import("esbuild");
const built = await esbuild.build({
  absWorkingDir: here,
  entryPoints: ["src/orvane-webxr.js"],
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2020",
  charset: "ascii",
  legalComments: "none",  // the licences come whole, below
  metafile: true,
  write: false,
  logLevel: "error",
});

// node_modules/NAME/... or node_modules/@SCOPE/NAME/... of each bundled input.
function packageOf(input) {
  const parts = input.split("/");
  const at = parts.lastIndexOf("node_modules");
  if (at < 0) return null;
  return parts[at + 1].startsWith("@") ? parts.slice(at + 1, at + 3).join("/") : parts[at + 1];
}

function licenceOf(name) {
  const folder = join(here, "node_modules", name);
  const manifest = JSON.parse(readFileSync(join(folder, "package.json"), "utf8"));
  const files = readdirSync(folder).filter(file => /^(licen[cs]e|notice)/i.test(file)).sort();
  if (files.length === 0) throw new Error(`${name} carries no licence file`);
  const texts = files.map(file => readFileSync(join(folder, file), "utf8").trim());
  return `${name} ${manifest.version} (${manifest.license})\n\n${texts.join("\n\n")}`;
}

const bundled = [...new Set(Object.keys(built.metafile.inputs).map(packageOf).filter(Boolean))].sort();
const notices = bundled.map(licenceOf).join("\n\n----\n\n").replaceAll("*/", "* /");
const banner = `/* orvane-webxr.js: Orvane's hands as WebXR hands, served by orvane-relay.\n` +
               `   It bundles these packages under their licences:\n\n${notices}\n*/\n`;
writeFileSync(output, banner + built.outputFiles[0].text);
