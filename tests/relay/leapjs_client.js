// The real leapjs client from npm, as an existing application uses it, against
// the relay's /v6.json: prints one JSON line per frame it delivers (id,
// timestamp, rate, each hand's id, palm position and velocity, interaction-box
// normalised palm, and what code that expects fingers and grips reads), then
// "done" with the streaming events that fired. node leapjs_client.js PORT SECONDS
"use strict";
const Leap = require("leapjs");

const port = Number(process.argv[2]);
const seconds = Number(process.argv[3]);
const controller = new Leap.Controller({host: "127.0.0.1", port});
let connected = false;
controller.on("connect", () => { connected = true; });
const fired = [];
for (const name of ["deviceAttached", "deviceStreaming", "streamingStarted", "deviceStopped",
                    "streamingStopped"]) {
  controller.on(name, () => fired.push(name));
}
controller.on("frame", frame => {
  if (!frame.valid) return;
  const hands = frame.hands.map(hand => ({
    id: hand.id,
    palmPosition: hand.palmPosition,
    normalised: Array.from(frame.interactionBox.normalizePoint(hand.palmPosition, false)),
    timeVisible: hand.timeVisible,
    palmVelocity: hand.palmVelocity,
    indexTip: hand.indexFinger.tipPosition,
    fingers: hand.fingers.length,
    grabStrength: hand.grabStrength,
    pinchStrength: hand.pinchStrength,
    roll: hand.roll(),
    type: hand.type === undefined ? null : hand.type,
  }));
  console.log(JSON.stringify({id: frame.id, timestamp: frame.timestamp,
                              currentFrameRate: frame.currentFrameRate,
                              streaming: controller.streaming(), hands}));
});
controller.connect();
setTimeout(() => {
  console.log(JSON.stringify({done: true, connected, fired, streaming: controller.streaming(),
                              serviceVersion: controller.connection.protocol &&
                                              controller.connection.protocol.serviceVersion}));
  controller.disconnect();
  process.exit(0);
}, seconds * 1000);
