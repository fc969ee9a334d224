// Fake of the shell's script interface: window.__ZP_SHELL__ with the real members and rejection form, its calls
// answered in the test process from a command table, events emitted from the test, window operations recorded.
import { MockEngine, ShellError } from './mock_engine.mjs';

// Runs in the page before its scripts: the frozen interface, forwarding every call to the test's binding.
function installShellInPage() {
  const forward = window.__zpShellCall;
  const listeners = new Map();
  let nextId = 1;
  function call(kind, name, args) {
    return forward({ kind, name, args }).then((result) => (result.ok ? result.value : Promise.reject(result.error)));
  }
  const deepFreeze = (o) => {
    Object.values(o).forEach((v) => v && typeof v === 'object' && deepFreeze(v));
    return Object.freeze(o);
  };
  const current = {
    label: 'main',
    minimize: () => call('window', 'minimize'),
    maximize: () => call('window', 'maximize'),
    unmaximize: () => call('window', 'unmaximize'),
    toggleMaximize: () => call('window', 'toggleMaximize'),
    close: () => call('window', 'close'),
    startDragging: () => call('window', 'startDragging'),
  };
  const shell = {
    invoke: (cmd, args = {}) => call('invoke', cmd, args),
    event: {
      listen(name, handler) {
        const id = nextId++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return Promise.resolve(() => listeners.get(name).delete(id));
      },
    },
    window: { getCurrent: () => current },
  };
  Object.defineProperty(window, '__ZP_SHELL__', { value: deepFreeze(shell), writable: false, configurable: false });
  Object.defineProperty(window, '__zpShellEmit', {
    value(name, payload) {
      const handlers = listeners.get(name);
      if (!handlers) return 0;
      for (const [id, handler] of handlers) handler({ event: name, id, payload });
      return handlers.size;
    },
  });
}

const requireArg = (cmd, args, key, type) => {
  if (typeof args?.[key] !== type) throw new ShellError(`invalid args \`${key}\` for command \`${cmd}\``);
  return args[key];
};

// The shell's command table: name → (shell, args) => value (a text, null or a truth value); a ShellError rejects.
export const kShellCommands = {
  engine_spawn: (s) => {
    if (s.engine.spawnError) throw new ShellError(s.engine.spawnError);
    s.engine.spawned = true;
    return '{"ok":true,"started":false}';
  },
  engine_start: (s) => s.spawnThen('{"cmd":"start"}'),
  engine_set_voice: (s, a) => s.spawnThen(JSON.stringify({ cmd: 'set_voice', id: requireArg('engine_set_voice', a, 'id', 'string') })),
  engine_get_level: (s) => s.exchangeIfSpawned('{"cmd":"get_level"}'),
  engine_get_latency: (s) => s.exchangeIfSpawned('{"cmd":"get_latency"}'),
  engine_stop: (s) => (s.engine.spawned ? s.engine.exchange('{"cmd":"stop"}') : '{"ok":true}'),
  engine_raw: (s, a) => s.spawnThen(requireArg('engine_raw', a, 'json', 'string')),
  find_process: (s, a) => s.runningProcesses.has(requireArg('find_process', a, 'name', 'string')),
  open_url: (s, a) => {
    const url = requireArg('open_url', a, 'url', 'string');
    if (!/^https?:\/\//i.test(url)) throw new ShellError('Nur http(s)-URLs erlaubt');
    s.openedUrls.push(url);
    return null;
  },
  open_discord: (s) => {
    s.discordOpened++;
    return null;
  },
  set_autostart: (s, a) => {
    s.autostart = requireArg('set_autostart', a, 'on', 'boolean');
    return null;
  },
  // Makes the cable: the mock engine's next device list has it.
  setup_cable: (s) => {
    if (s.cableSetupError) throw new ShellError(s.cableSetupError);
    const outputs = s.engine.devices.outputs;
    if (!outputs.some((d) => d.id === 'zp_cable')) outputs.push({ id: 'zp_cable', name: 'CABLE Input (Zirpomat)' });
    return null;
  },
  token_set: (s, a) => {
    const token = requireArg('token_set', a, 'token', 'string');
    if (s.secretServiceError) throw new ShellError(s.secretServiceError);
    s.token = token;
    return null;
  },
  token_get: (s) => {
    if (s.secretServiceError) throw new ShellError(s.secretServiceError);
    return s.token;
  },
  token_clear: (s) => {
    if (s.secretServiceError) throw new ShellError(s.secretServiceError);
    s.token = null;
    return null;
  },
};

export class FakeShell {
  constructor() {
    this.engine = new MockEngine();
    this.commands = { ...kShellCommands };
    this.calls = []; // {cmd, args} of every invoke, in order
    this.windowCalls = []; // names of the window operations, in order
    this.openedUrls = [];
    this.discordOpened = 0;
    this.autostart = null;
    this.runningProcesses = new Set();
    this.token = null; // the protected store's token
    this.secretServiceError = null; // text: the token commands fail with it
    this.cableSetupError = null; // text: setup_cable fails with it
    this.faults = []; // errors of the test's own command functions: the harness fails the test on them
  }

  spawnThen(line) {
    if (this.engine.spawnError) throw new ShellError(this.engine.spawnError);
    this.engine.spawned = true;
    return this.engine.exchange(line);
  }

  exchangeIfSpawned(line) {
    if (!this.engine.spawned) throw new ShellError('Engine läuft nicht');
    return this.engine.exchange(line);
  }

  // The invoke names called so far, in order.
  get commandNames() {
    return this.calls.map((c) => c.cmd);
  }

  async #answer({ kind, name, args }) {
    if (kind === 'sync') return null;
    if (kind === 'window') {
      this.windowCalls.push(name);
      return null;
    }
    this.calls.push({ cmd: name, args });
    const command = this.commands[name];
    if (!command) throw new ShellError(`Command ${name} not found`);
    return command(this, args);
  }

  // Installs the interface into every page of the context, before any of the page's scripts; resolves to what
  // takes it off again.
  async attach(context) {
    const binding = await context.exposeBinding('__zpShellCall', async (_source, request) => {
      try {
        return { ok: true, value: (await this.#answer(request)) ?? null };
      } catch (error) {
        if (!(error instanceof ShellError)) this.faults.push(error);
        return { ok: false, error: String(error?.message ?? error) };
      }
    });
    const script = await context.addInitScript(installShellInPage);
    return [binding, script];
  }

  // Resolves once every call the page made before it has reached this object (calls arrive in order).
  settle(page) {
    return page.evaluate(() => window.__zpShellCall({ kind: 'sync' }));
  }

  // Emits a shell event to the page's listeners; resolves to the number of listeners reached.
  emit(page, name, payload) {
    return page.evaluate(([n, p]) => window.__zpShellEmit(n, p), [name, payload]);
  }
}
