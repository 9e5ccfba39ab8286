// The imports of the engine's WebAssembly, built without emscripten's
// JavaScript runtime: shared by tune.js and the audio worklet.

// Imports for a module built without emscripten's JavaScript runtime: it
// asks only to be told of memory growth and to exit, which nothing here
// calls for; anything else it names fails loudly when called.
export function wasmImports(module) {
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[from] ??= {};
    imports[from][name] = name === 'emscripten_notify_memory_growth'
      ? () => {}
      : () => { throw new Error(`tune: the engine called ${from}.${name}`); };
  }
  return imports;
}
