// Sends one picture's universes with a sender library nobody on this project
// wrote: npm "artnet" (Art-Net) or npm "sacn" (E1.31), to 127.0.0.1 only.
// usage: node independent_sender.js artnet|sacn|sacn-multicast PORT FILE [reverse]
// (sacn-multicast sends to each universe's group 239.255.hi.lo rather than to 127.0.0.1;
// reverse sends the universes from the last to the first)
// FILE holds JSON: {"universe number": [slot values, ...], ...}
'use strict';
const fs = require('fs');

const [protocol, portText, file, order] = process.argv.slice(2);
const port = Number(portText);
const universes = Object.entries(JSON.parse(fs.readFileSync(file, 'utf8')));
if (order === 'reverse') universes.reverse();

async function sendArtNet() {
  const artnet = require('artnet')({host: '127.0.0.1', port, sendAll: true});
  for (const [universe, slots] of universes) {
    await new Promise((resolve) => artnet.set(Number(universe), 1, slots, resolve));
  }
  artnet.close();
}

async function sendSacn() {
  const {Sender} = require('sacn');
  for (const [universe, slots] of universes) {
    const sender = new Sender({
      universe: Number(universe),
      port,
      useUnicastDestination: protocol === 'sacn' ? '127.0.0.1' : undefined,
      defaultPacketOptions: {sourceName: 'npm sacn', priority: 100, useRawDmxValues: true},
    });
    const payload = {};
    slots.forEach((value, index) => { payload[index + 1] = value; });
    await sender.send({payload});
    sender.close();
  }
}

(protocol === 'artnet' ? sendArtNet() : sendSacn()).catch((error) => {
  console.error(error);
  process.exit(1);
});
