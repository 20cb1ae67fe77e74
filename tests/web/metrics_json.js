// Reads a Prometheus text exposition with npm "parse-prometheus-text-format",
// a parser nobody on this project wrote, and prints what it found as JSON:
// [{name, type, help, metrics: [{value, labels}]}, ...]. Fails on text it
// cannot parse.
// usage: node metrics_json.js FILE
'use strict';
const fs = require('fs');
const parse = require('parse-prometheus-text-format');

process.stdout.write(JSON.stringify(parse(fs.readFileSync(process.argv[2], 'utf8'))) + '\n');
