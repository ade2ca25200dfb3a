// The load test's clients (Node's ws, fast enough to read every frame): COUNT
// clients read /frames for SECONDS, one more reads nothing for PAUSE seconds
// and afterwards reads for a second, adding up what its messages tell it it
// lost. Prints one JSON line: per reading client its frame count, whether its
// sequence rose strictly, the frames it was told it lost, the messages other
// than frames, and a sample of its messages; then what the paused client got:
// its first message that told of a loss, and the whole loss.
// node load_clients.js PORT COUNT SECONDS PAUSE
"use strict";
const WebSocket = require("ws");

const [port, count, seconds, pause] = process.argv.slice(2).map(Number);
const url = `ws://127.0.0.1:${port}/frames`;
const SAMPLE = 50;
const LATE_READ_MS = 1000;

function reader() {
  return new Promise((resolve, reject) => {
    const client = new WebSocket(url);
    const result = {frames: 0, rising: true, lost: 0, others: [], sample: []};
    let last = -1;
    client.on("message", data => {
      const message = JSON.parse(data);
      if (result.sample.length < SAMPLE) result.sample.push(message);
      result.lost += message.dropped || 0;
      if (message.type !== "frame") {
        result.others.push(message);
        return;
      }
      result.frames += 1;
      if (message.sequence <= last) result.rising = false;
      last = message.sequence;
    });
    client.on("open", () => setTimeout(() => { client.close(); resolve(result); }, seconds * 1000));
    client.on("error", reject);
  });
}

function paused() {
  return new Promise((resolve, reject) => {
    const client = new WebSocket(url);
    const late = {messages: 0, dropped: null, lost: 0, sample: []};
    client.on("open", () => {
      client._socket.pause();  // the socket backs up: the relay's queue must drop
      setTimeout(() => {
        client.on("message", data => {
          const message = JSON.parse(data);
          late.messages += 1;
          if (late.sample.length < SAMPLE) late.sample.push(message);
          // What the socket's buffers held comes first, then the newest frame with the count.
          if (message.dropped !== undefined && late.dropped === null) late.dropped = message;
          late.lost += message.dropped || 0;
        });
        setTimeout(() => { client.close(); resolve(late); }, LATE_READ_MS);
        client._socket.resume();
      }, pause * 1000);
    });
    client.on("error", reject);
    client.on("close", () => resolve(late));
  });
}

Promise.all([paused(), ...Array.from({length: count}, reader)]).then(([late, ...readers]) => {
  // Exit once the pipe has taken the whole line.
  process.stdout.write(JSON.stringify({readers, late}) + "\n", () => process.exit(0));
}, error => { console.error(String(error)); process.exit(1); });
