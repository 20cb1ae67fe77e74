// Sends pictures' universes with a sender library nobody on this project
// wrote: npm "artnet" (Art-Net) or npm "sacn" (E1.31), to 127.0.0.1 only.
// usage: node independent_sender.js artnet|sacn|sacn-multicast PORT FILE [reverse] [spacing=MS]
// (sacn-multicast sends to each universe's group 239.255.hi.lo rather than to 127.0.0.1;
// reverse sends the universes from the last to the first; spacing=MS waits MS
// milliseconds after each universe, as a sender that paces its packets does)
// FILE holds JSON: {"universe number": [slot values, ...], ...} for one
// picture, or an array of those for pictures one after another.
'use strict';
const fs = require('fs');

const [protocol, portText, file, ...options] = process.argv.slice(2);
const port = Number(portText);
const reverse = options.includes('reverse');
const spacingOption = options.find((option) => option.startsWith('spacing='));
const spacing = spacingOption ? Number(spacingOption.slice('spacing='.length)) : 0;
const read = JSON.parse(fs.readFileSync(file, 'utf8'));
const pictures = (Array.isArray(read) ? read : [read]).map((picture) => {
  const universes = Object.entries(picture);
  return reverse ? universes.reverse() : universes;
});

const pause = () => new Promise((resolve) => setTimeout(resolve, spacing));

async function sendArtNet() {
  const artnet = require('artnet')({host: '127.0.0.1', port, sendAll: true});
  for (const universes of pictures) {
    for (const [universe, slots] of universes) {
      await new Promise((resolve) => artnet.set(Number(universe), 1, slots, resolve));
      if (spacing > 0) await pause();
    }
  }
  artnet.close();
}

async function sendSacn() {
  const {Sender} = require('sacn');
  // One sender a universe for the whole run: its sequence numbers go on from
  // picture to picture.
  const senders = new Map();
  const senderOf = (universe) => {
    if (!senders.has(universe)) {
      senders.set(universe, new Sender({
        universe,
        port,
        useUnicastDestination: protocol === 'sacn' ? '127.0.0.1' : undefined,
        defaultPacketOptions: {sourceName: 'npm sacn', priority: 100, useRawDmxValues: true},
      }));
    }
    return senders.get(universe);
  };
  for (const universes of pictures) {
    for (const [universe, slots] of universes) {
      const payload = {};
      slots.forEach((value, index) => { payload[index + 1] = value; });
      await senderOf(Number(universe)).send({payload});
      if (spacing > 0) await pause();
    }
  }
  for (const sender of senders.values()) sender.close();
}

(protocol === 'artnet' ? sendArtNet() : sendSacn()).catch((error) => {
  console.error(error);
  process.exit(1);
});
