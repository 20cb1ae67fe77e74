// The status page: the panels drawn from the "picture" events, the rest from
// the "status" events (and /status.json until the first arrives). Every text
// from the network goes into the page as text (textContent), never as markup.
"use strict";

const COLUMNS = 96;
const ROWS = 32;
const PANEL_COLUMNS = 48;
const PANEL_ROWS = 16;
const CELL = 10;      // canvas pixels per LED
const GAP = 28;       // between panels, room for the lower ones' numbers
const MARGIN = 22;    // room for the panel numbers
const LIT = "#ffb000";
const DARK = "#241d12";

const canvas = document.getElementById("panels");
const context = canvas.getContext("2d");
let panelCount = 4;
let lastPicture = null;

// The canvas position of the centre of display pixel (x, y): the tests read it.
function pixelCentre(x, y) {
  const panelX = x >= PANEL_COLUMNS ? 1 : 0;
  const panelY = y >= PANEL_ROWS ? 1 : 0;
  return [MARGIN + x * CELL + panelX * GAP + CELL / 2, MARGIN + y * CELL + panelY * GAP + CELL / 2];
}
window.ggxPixelCentre = pixelCentre;

function drawPanels(hex) {
  canvas.width = 2 * MARGIN + COLUMNS * CELL + GAP;
  canvas.height = 2 * MARGIN + ROWS * CELL + GAP;
  context.fillStyle = "#121212";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.font = "14px system-ui, sans-serif";
  context.textBaseline = "middle";
  for (let panel = 1; panel <= 4; ++panel) {
    const left = MARGIN + ((panel - 1) % 2) * (PANEL_COLUMNS * CELL + GAP);
    const top = MARGIN + Math.floor((panel - 1) / 2) * (PANEL_ROWS * CELL + GAP);
    context.fillStyle = "#050505";
    context.fillRect(left - 3, top - 3, PANEL_COLUMNS * CELL + 6, PANEL_ROWS * CELL + 6);
    context.strokeStyle = panel <= panelCount ? "#3a3a3a" : "#1e1e1e";
    context.strokeRect(left - 3.5, top - 3.5, PANEL_COLUMNS * CELL + 7, PANEL_ROWS * CELL + 7);
    context.fillStyle = "#8c8c8c";
    context.fillText(panel <= panelCount ? "panel " + panel : "panel " + panel + " (not in use)",
                     left, top - 12);
  }
  for (let y = 0; y < ROWS; ++y) {
    for (let x = 0; x < COLUMNS; ++x) {
      const digit = parseInt(hex[y * 24 + (x >> 2)], 16);
      const lit = (digit & (8 >> (x & 3))) !== 0;
      const [cx, cy] = pixelCentre(x, y);
      context.fillStyle = lit ? LIT : DARK;
      context.beginPath();
      context.arc(cx, cy, CELL * 0.4, 0, 2 * Math.PI);
      context.fill();
    }
  }
}

function text(value) {
  return value === null || value === undefined ? "–" : String(value);
}

function seconds(value) {
  if (value < 1) return "now";
  if (value < 120) return Math.round(value) + " s ago";
  return Math.round(value / 60) + " min ago";
}

function duration(value) {
  const total = Math.floor(value);
  const days = Math.floor(total / 86400);
  const hours = Math.floor((total % 86400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const parts = [];
  if (days) parts.push(days + " d");
  if (days || hours) parts.push(hours + " h");
  parts.push(minutes + " min", (total % 60) + " s");
  return parts.join(" ");
}

function fillList(id, entries) {
  const list = document.getElementById(id);
  list.replaceChildren();
  for (const [name, value, mood] of entries) {
    const term = document.createElement("dt");
    term.textContent = name;
    const detail = document.createElement("dd");
    detail.textContent = value;
    if (mood) detail.className = mood;
    list.append(term, detail);
  }
}

// A stranger's name as text, with what would change how it reads escaped as
// the log escapes it (each byte as \xNN): control and format characters (a
// bidi override shows "evil" as "live") and the line and paragraph separators.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
function shownName(name) {
  return name.replace(HIDDEN, (character) =>
    Array.from(new TextEncoder().encode(character),
               (byte) => "\\x" + byte.toString(16).toUpperCase().padStart(2, "0")).join(""));
}

function showSources(sources) {
  const body = document.querySelector("#sources tbody");
  body.replaceChildren();
  for (const source of sources) {
    const row = document.createElement("tr");
    const cells = [
      source.name ? shownName(source.name) : "–",
      source.protocol,
      source.address,
      text(source.priority),
      source.universes.length ? source.universes.join(", ") : "–",
      source.synchronised ? "yes" : "no",
      seconds(source.seconds_since_seen),
    ];
    cells.forEach((value, index) => {
      const cell = document.createElement("td");
      cell.textContent = value;
      if (index === 0) cell.className = "name";
      row.append(cell);
    });
    body.append(row);
  }
  document.getElementById("no-sources").hidden = sources.length > 0;
}

// The port's state in words: open; stalled (open, but the board has taken
// nothing for a while although bytes wait); lost, and being tried again.
function portStateText(port) {
  if (port.state === "lost") return "lost (" + port.reason + "), trying again";
  if (port.state === "stalled") {
    return "stalled: nothing taken for " + Math.floor(port.stalled_seconds) +
      " s, the newest picture goes in full once it takes bytes";
  }
  return "open";
}

// Which protocol and source each mapped universe's picture comes from.
function showHolders(holders) {
  const body = document.querySelector("#holders tbody");
  body.replaceChildren();
  for (const holder of holders || []) {
    const row = document.createElement("tr");
    const source = holder.name ? shownName(holder.name) + " (" + holder.address + ")" : holder.address;
    for (const value of [String(holder.universe), holder.protocol, source]) {
      const cell = document.createElement("td");
      cell.textContent = value;
      row.append(cell);
    }
    body.append(row);
  }
  document.getElementById("no-holders").hidden = (holders || []).length > 0;
}

// Dropped for a reason that is part of a healthy show, not a fault.
const NORMAL_DROPS = new Set(["outranked"]);

function showStatus(status) {
  const lost = status.port.state !== "open";
  if (status.panels !== panelCount) {
    panelCount = status.panels;
    if (lastPicture) drawPanels(lastPicture);
  }
  document.getElementById("summary").textContent =
    status.sources.length + (status.sources.length === 1 ? " source, " : " sources, ") +
    status.rates.frames_per_second.toFixed(1) + " frames a second in" +
    (lost ? " — port " + status.port.state : "");
  showSources(status.sources);
  showHolders(status.universe_holders);
  const received = status.packets.received;
  fillList("traffic", [
    ["Packets a second", status.rates.packets_per_second.toFixed(1)],
    ["Frames a second", status.rates.frames_per_second.toFixed(1)],
    ["Packets in", "E1.31 " + received["E1.31"] + ", Art-Net " + received["Art-Net"] + ", DDP " + received.DDP],
    ["Packets used", text(status.packets.used)],
    ["Frames in", text(status.frames.received)],
    ["Frames sent", text(status.frames.sent)],
    // Dropped frames are the line keeping up: the newest picture goes, older ones wait for nothing.
    ["Frames dropped", text(status.frames.dropped)],
    ["Frames refreshed", text(status.frames.refreshed)],
  ]);
  fillList("line", [
    // pixbox.dat ends a port's name with a colon (COM1:, /dev/ttyUSB0:), which
    // belongs to the file's syntax and not to the device's name.
    ["Port", status.port.name.replace(/:$/, "")],
    ["State", portStateText(status.port), lost ? "bad" : "good"],
    // Bytes written lately against what the line carries in that time: a
    // little over 100 % while the port still holds what was just written.
    ["Line load", Math.round(status.rates.line_load * 100) + " % of the line"],
    ["Lag", Math.round(status.rates.lag_seconds * 1000) + " ms"],
    ["Line bytes", text(status.line_bytes)],
  ]);
  const drops = Object.entries(status.packets.dropped)
    .filter(([, count]) => count > 0)
    .map(([reason, count]) => [reason.replaceAll("_", " "), text(count),
                               NORMAL_DROPS.has(reason) ? "" : "bad"]);
  drops.push(["stream terminated", text(status.packets.stream_terminated)]);
  drops.push(["lost in the system", text(status.packets.lost_in_system),
              status.packets.lost_in_system ? "bad" : ""]);
  fillList("drops", drops);
  fillList("node", [
    ["Version", status.version],
    ["Up", duration(status.uptime_seconds)],
    ["Panels", text(status.panels)],
    ["Listening", status.listening],
    ["Mapping", status.mapping],
    ["Universes", status.universes.length ? status.universes[0] + "–" + status.universes[status.universes.length - 1] : "–"],
  ]);
}

// A stream that ends is taken up again by the browser itself; one that was
// refused (too many pages open, ggx-live restarting) is not, so the page
// tries again, waiting longer each time up to half a minute.
const FIRST_RETRY = 1000;
const LAST_RETRY = 30000;
let retryDelay = FIRST_RETRY;

function connect() {
  const events = new EventSource("events");
  const connection = document.getElementById("connection");
  events.onopen = () => {
    retryDelay = FIRST_RETRY;
  };
  events.addEventListener("picture", (event) => {
    lastPicture = event.data;
    drawPanels(event.data);
    window.ggxPictures = (window.ggxPictures || 0) + 1;
    connection.textContent = "live";
    connection.className = "good";
  });
  events.addEventListener("status", (event) => showStatus(JSON.parse(event.data)));
  events.onerror = () => {
    connection.textContent = "connection lost: trying again";
    connection.className = "bad";
    if (events.readyState === EventSource.CLOSED) {
      events.close();
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, LAST_RETRY);
    }
  };
}

fetch("status.json")
  .then((response) => response.json())
  .then(showStatus)
  .catch(() => {});
drawPanels("0".repeat(768));
connect();
