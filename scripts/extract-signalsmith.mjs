// Pulls the WebAssembly module out of the signalsmith-stretch npm package and
// writes, next to it, a header that maps the library's exported C functions to
// the minified export names the package's Emscripten build gave them.
//
// usage: node extract-signalsmith.mjs <SignalsmithStretch.mjs> <out.wasm> <out-abi.h> <wasm2c module name>
import fs from 'node:fs';

const [src, outWasm, outHeader, moduleName] = process.argv.slice(2);
if (!src || !outWasm || !outHeader || !moduleName) {
  console.error('usage: extract-signalsmith.mjs <package .mjs> <out.wasm> <out.h> <module name>');
  process.exit(2);
}
const text = fs.readFileSync(src, 'utf8');

const b64 = text.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/);
if (!b64) throw new Error('no embedded WebAssembly module found in ' + src);
const wasm = Buffer.from(b64[1], 'base64');
if (wasm.readUInt32LE(0) !== 0x6d736100) throw new Error('embedded data is not a WebAssembly module');

// var _process=Module["_process"]=(a0,a1)=>(_process=Module["_process"]=wasmExports["w"])(a0,a1);
const exportsMap = {};
for (const m of text.matchAll(/Module\["_([A-Za-z0-9_]+)"\]=\([a-z0-9,]*\)=>\(_[A-Za-z0-9_]+=Module\["_[A-Za-z0-9_]+"\]=wasmExports\["([A-Za-z0-9_$]+)"\]\)/g))
  exportsMap[m[1]] = m[2];
for (const m of text.matchAll(/Module\["_([A-Za-z0-9_]+)"\]=[a-z0-9]+=>\(_[A-Za-z0-9_]+=Module\["_[A-Za-z0-9_]+"\]=wasmExports\["([A-Za-z0-9_$]+)"\]\)/g))
  exportsMap[m[1]] = m[2];
const ctors = text.match(/___wasm_call_ctors=\(\)=>\(___wasm_call_ctors=wasmExports\["([A-Za-z0-9_$]+)"\]\)/);
const imports = text.match(/wasmImports=\{([^}]*)\}/);
if (!ctors || !imports) throw new Error('unexpected Emscripten glue layout in ' + src);

const importMap = {};
for (const pair of imports[1].split(',')) {
  const [field, fn] = pair.split(':');
  importMap[fn.replace(/^_+/, '')] = field;
}

const wanted = ['configure', 'reset', 'setTransposeFactor', 'setFormantFactor', 'setFormantBase', 'setBuffers', 'process',
                'inputLatency', 'outputLatency', 'blockSamples', 'intervalSamples'];
const wantedImports = ['abort_js', 'emscripten_memcpy_js', 'emscripten_resize_heap', 'random_get'];
for (const w of wanted) if (!exportsMap[w]) throw new Error('export ' + w + ' not found');
for (const w of wantedImports) if (!importMap[w]) throw new Error('import ' + w + ' not found');

// wasm2c 1.0.x mangles a name by doubling underscores; the names here are plain.
const mangle = (s) => s.replace(/_/g, '__');
const M = mangle(moduleName);
let h = '// Generated from the signalsmith-stretch package by extract-signalsmith.mjs. Do not edit.\n';
h += '#pragma once\n';
h += `#define SV_STRETCH_INSTANCE Z_${M}_instance_t\n`;
h += `#define SV_STRETCH_init_module Z_${M}_init_module\n`;
h += `#define SV_STRETCH_instantiate Z_${M}_instantiate\n`;
h += `#define SV_STRETCH_free Z_${M}_free\n`;
h += `#define SV_STRETCH_call_ctors Z_${M}Z_${mangle(ctors[1])}\n`;
for (const w of wanted) h += `#define SV_STRETCH_${w} Z_${M}Z_${mangle(exportsMap[w])}\n`;
const memoryExport = text.match(/wasmMemory=wasmExports\["([A-Za-z0-9_$]+)"\]/);
if (!memoryExport) throw new Error('memory export not found');
h += `#define SV_STRETCH_memory_field w2c_${mangle(memoryExport[1])}\n`;
for (const w of wantedImports) h += `#define SV_STRETCH_IMPORT_${w} Z_aZ_${mangle(importMap[w])}\n`;

fs.writeFileSync(outWasm, wasm);
fs.writeFileSync(outHeader, h);
