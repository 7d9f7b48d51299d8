// Runs a WebAssembly program for WASI with Node's node:wasi, as a console runs a native
// one: its arguments, its standard streams, its exit status.
//
//     node --no-warnings wasi-run.mjs PROGRAM.wasm [ARGUMENT]...
//
// The program gets no environment and no folder of the file system. The global
// `process` is used as it is: importing node:process would read each of its properties,
// process.stdin among them, which makes standard input non-blocking, and the program's
// reads would then fail at once where they should wait.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: {},
                        returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
process.exitCode = wasi.start(await WebAssembly.instantiate(module, wasi.getImportObject()));
