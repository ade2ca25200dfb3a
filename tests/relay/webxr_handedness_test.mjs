// The side rule of orvane-webxr.js against the shared case table:
// node webxr_handedness_test.mjs tools/relay/webxr/src/handedness.js tests/cases/handedness.json
import {readFileSync} from "node:fs";
import {pathToFileURL} from "node:url";

const [rulePath, casesPath] = process.argv.slice(2);
const {SideRule} = await import(pathToFileURL(rulePath).href);
const table = JSON.parse(readFileSync(casesPath, "utf8"));

// What a look concluded, in the table's form: each id with a side.
function sidesOf({left, right}) {
  const sides = {};
  if (left !== null) sides[String(left)] = "left";
  if (right !== null) sides[String(right)] = "right";
  return sides;
}

const same = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());

let failures = 0;
let looks = 0;
for (const testCase of table.cases) {
  const rule = new SideRule(testCase.pinned ?? null);
  testCase.looks.forEach((look, index) => {
    ++looks;
    const got = sidesOf(rule.look(look.hands, look.volumeCentreX));
    if (!same(got, look.sides)) {
      ++failures;
      console.error(`${testCase.name}, look ${index + 1}: expected ${JSON.stringify(look.sides)}, got ${JSON.stringify(got)}`);
    }
  });
}
if (table.cases.length === 0) {
  console.error("the table holds no cases");
  process.exit(1);
}
console.log(`${table.cases.length} cases, ${looks} looks, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
