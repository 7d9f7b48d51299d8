// Runs a WebAssembly program for WASI with Node's node:wasi, as a console runs a native
// one: its arguments, its standard streams, its exit status.
//
//     node --no-warnings wasi-run.mjs PROGRAM.wasm [ARGUMENT]...
//
// Node 18 and later: 18, Debian 12's, has no getImportObject, and needs no flag for
// node:wasi. An older Node is told so: the file is written for it to read that far,
// without top-level await.
//
// The program gets no environment and no folder of the file system. The global
// `process` is used as it is: importing node:process would read each of its properties,
// process.stdin among them, which makes standard input non-blocking, and the program's
// reads would then fail at once where they should wait.
const needed = 18;
if (Number(process.versions.node.split(".")[0]) < needed) {
  process.stderr.write(`wasi-run.mjs: needs Node.js ${needed} or later; this is ` +
                       `${process.versions.node}\n`);
  process.exitCode = 2;
} else {
  run(process.argv.slice(2));
}

async function run([program, ...args]) {
  const { readFile } = await import("node:fs/promises");
  const { WASI } = await import("node:wasi");
  const wasi = new WASI({ version: "preview1", args: [program, ...args], env: {},
                          returnOnExit: true });
  const imports = typeof wasi.getImportObject === "function" ? wasi.getImportObject()
    : { wasi_snapshot_preview1: wasi.wasiImport };
  const module = await WebAssembly.compile(await readFile(program));
  process.exitCode = wasi.start(await WebAssembly.instantiate(module, imports));
}
