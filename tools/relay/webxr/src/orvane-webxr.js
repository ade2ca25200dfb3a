// orvane-webxr.js, served by orvane-relay: on a browser without an XR device
// it installs the iwer WebXR emulation runtime and moves the emulated hands
// with the relay's /frames stream, so that a WebXR hand-input page sees the
// tracker's hands as XRHand inputs. docs/relay.md describes what it does.
// P_SPACE is iwer's key to a space's own matrix (its version is pinned).
import {XRDevice, P_SPACE} from "iwer";
import {SideRule, LEFT, RIGHT} from "./handedness.js";

// Where the tracker's origin lies in the emulated floor space (local-floor,
// metres): on a desk 1.1 m high, 0.6 m in front of iwer's viewer, who stands
// at (0, 1.6, 0) looking along -z.
const TRACKER_ORIGIN_M = [0, 1.1, -0.6];
const MM_PER_M = 1000;
// A lost connection to the relay is tried again this often.
const RECONNECT_MS = 1000;
const DEFAULT_RELAY = "http://127.0.0.1:6437/orvane-webxr.js";

// A device with hands and nothing else; the page's own user agent.
const DEVICE = {
  name: "Orvane hands (emulated)",
  controllerConfig: undefined,
  supportedSessionModes: ["inline", "immersive-vr"],
  supportedFeatures: ["viewer", "local", "local-floor", "bounded-floor", "unbounded", "hand-tracking"],
  supportedFrameRates: [60, 72, 90],
  isSystemKeyboardSupported: false,
  internalNominalFrameRate: 60,
  environmentBlendModes: {"immersive-vr": "opaque"},
  interactionMode: "world-space",
  userAgent: navigator.userAgent,
};

// What the page (and a test) can read: whether the emulation runs, whether
// /frames is connected, the sequence of the last frame applied and the id on
// each side.
const status = {emulated: false, connected: false, sequence: null, sides: {left: null, right: null}};

// The tracker's millimetres (x right, y up, z toward the user) in WebXR's
// metres (right-handed, y up, -z ahead): the same axes, scaled, moved to the
// tracker's origin.
function trackerToWebXR(mm) {
  return [0, 1, 2].map(axis => TRACKER_ORIGIN_M[axis] + mm[axis] / MM_PER_M);
}

function framesUrl(scriptUrl) {
  const relay = new URL(scriptUrl);
  return `${relay.protocol === "https:" ? "wss" : "ws"}://${relay.host}/frames`;
}

function finite(triple) {
  return Array.isArray(triple) && triple.length === 3 && triple.every(Number.isFinite);
}

// The x of the volume's centre: the mean of its corners' x, 0 without a volume.
function volumeCentreX(volume) {
  const corners = volume && Array.isArray(volume.corners) ? volume.corners : [];
  if (corners.length === 0 || !corners.every(finite)) return 0;
  return corners.reduce((sum, corner) => sum + corner[0], 0) / corners.length;
}

// The message's hands with a usable id and position, each id once.
function handsOf(message) {
  const hands = [];
  const ids = new Set();
  for (const hand of Array.isArray(message.hands) ? message.hands : []) {
    if (!hand || !Number.isInteger(hand.id) || !finite(hand.position) || ids.has(hand.id)) continue;
    ids.add(hand.id);
    hands.push({id: hand.id, x: hand.position[0], position: hand.position});
  }
  return hands;
}

// The script tag's data-left-id and data-right-id pin those ids to their
// sides instead of the rule; either may be left out.
function pinnedIds(script) {
  const id = text => (text !== undefined && /^-?[0-9]{1,10}$/.test(text) ? Number(text) : null);
  const left = id(script?.dataset.leftId);
  const right = id(script?.dataset.rightId);
  return left === null && right === null ? null : {left, right};
}

class EmulatedHands {
  constructor(device, pinned) {
    this.device = device;
    this.rule = new SideRule(pinned);
    device.primaryInputMode = "hand";
    this.hide();
  }

  // One step of /frames: every present hand with a side is tracked there.
  apply(message) {
    const hands = handsOf(message);
    const sides = this.rule.look(hands, volumeCentreX(message.volume));
    for (const side of [LEFT, RIGHT]) {
      const hand = hands.find(candidate => candidate.id === sides[side]);
      if (hand) this.place(side, hand.position);
      else this.device.hands[side].connected = false;
    }
    status.sequence = Number.isInteger(message.sequence) ? message.sequence : null;
    status.sides = sides;
  }

  hide() {
    this.rule.look([], 0);
    status.sides = {left: null, right: null};
    for (const side of [LEFT, RIGHT]) this.device.hands[side].connected = false;
  }

  // The wrist at the palm: iwer places the hand's joints at fixed offsets from
  // its pointer origin, so the origin goes to the palm less the wrist's offset.
  place(side, mm) {
    const input = this.device.hands[side];
    const wrist = input.inputSource.hand.get("wrist")[P_SPACE].offsetMatrix;
    const [x, y, z] = trackerToWebXR(mm);
    input.quaternion.set(0, 0, 0, 1);
    input.position.set(x - wrist[12], y - wrist[13], z - wrist[14]);
    input.connected = true;
  }
}

function follow(url, hands) {
  const socket = new WebSocket(url);
  socket.onopen = () => { status.connected = true; };
  socket.onmessage = event => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (message && (message.type === "frame" || message.type === "state")) hands.apply(message);
  };
  socket.onclose = () => {
    status.connected = false;
    hands.hide();
    setTimeout(() => follow(url, hands), RECONNECT_MS);
  };
}

function emulate(script) {
  const device = new XRDevice(DEVICE);
  device.installRuntime({forceInstall: true});
  status.emulated = true;
  follow(framesUrl(script ? script.src : DEFAULT_RELAY), new EmulatedHands(device, pinnedIds(script)));
}

// A browser that has navigator.xr answers whether it has a headset only
// asynchronously: until it has, the page's own calls wait for the answer, then
// go to whichever runtime serves.
function emulateUnlessSupported(nativeXr, script) {
  const isSupported = nativeXr.isSessionSupported.bind(nativeXr);
  const decided = isSupported("immersive-vr").catch(() => false).then(supported => {
    if (!supported) emulate(script);
  });
  for (const name of ["isSessionSupported", "requestSession"]) {
    const original = nativeXr[name].bind(nativeXr);
    nativeXr[name] = (...args) =>
      decided.then(() => (navigator.xr === nativeXr ? original(...args) : navigator.xr[name](...args)));
  }
}

function start() {
  if (window.orvaneWebXR) return;  // loaded twice
  window.orvaneWebXR = status;
  const script = document.currentScript;  // null when loaded as a module or late
  if (!navigator.xr) emulate(script);
  else emulateUnlessSupported(navigator.xr, script);
}

start();
