// Stand-in of the engine program behind the fake shell: one command line in, one reply line out, one exchange at a
// time. Replies are composed as the engine composes them; tests switch delays and failures per command and read
// the command log.

export const kPresetNames = [
  'original', 'roboter', 'daemon', 'tief', 'chipmunk', 'yuki', 'lena', 'funk', 'radio', 'studio', 'asmr', 'alien',
  'cyborg', 'echo',
];
const kParamNames = ['pitch', 'pitch_ratio', 'formant', 'ringmod', 'bandpass', 'drive', 'echo', 'reverb', 'gain'];

// A failure of the exchange itself (engine gone, reply time-out): the shell rejects the page's call with its text.
export class ShellError extends Error {}

const esc = (text) => JSON.stringify(String(text));
const ok = (members = '') => `{"ok":true${members}}`;
const fail = (text) => `{"ok":false,"error":${esc(text)}}`;
const textMember = (request, key) => (typeof request?.[key] === 'string' ? request[key] : '');
const numberMember = (request, key) => (typeof request?.[key] === 'number' ? request[key] : 0);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The engine's lenient base64: stops at "=", skips foreign bytes, drops an incomplete last group.
const kBase64Alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const kBase64Values = new Map([...kBase64Alphabet].map((symbol, value) => [symbol.charCodeAt(0), value]));
function decodeLenientBase64(b64) {
  const bytes = new Uint8Array(Math.floor((3 * b64.length) / 4));
  let count = 0;
  let accumulator = 0;
  let bits = 0;
  for (let i = 0; i < b64.length; i++) {
    const code = b64.charCodeAt(i);
    if (code === 0x3d) break;
    const value = kBase64Values.get(code);
    if (value === undefined) continue;
    accumulator = ((accumulator << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes[count++] = (accumulator >> bits) & 0xff;
    }
  }
  return bytes.subarray(0, count);
}

function deviceObject(device) {
  return `{"id":${esc(device.id)},"name":${esc(device.name)}${device.default ? ',"default":true' : ''}}`;
}

// The command table: name → (engine, request) => reply text. Tests and later screens add their own entries.
export const kEngineCommands = {
  list_devices: (e) =>
    `{"ok":true,"inputs":[${e.devices.inputs.map(deviceObject).join(',')}],"outputs":[${e.devices.outputs
      .map(deviceObject)
      .join(',')}],"cable":${e.devices.outputs.some((d) => d.name.includes('CABLE Input'))}}`,
  list_presets: (e) =>
    `{"ok":true,"presets":${JSON.stringify(kPresetNames)},"rvc":[${[...e.models].map(esc).join(',')}],"modelDir":${esc(e.modelDir)}}`,
  status: (e) =>
    `{"ok":true,"running":${e.running},"engine":"${e.models.has(e.voice) ? 'rvc-onnx' : 'dsp'}","voice":${esc(e.voice)},` +
    `"sampleRate":${e.sampleRate},"channels":${e.channels},"cableActive":${e.cableActive},` +
    `"latencyMs":${e.latencyMs.toFixed(1)},"level":${e.level.toFixed(3)},"underruns":${e.underruns},` +
    `"muted":${e.muted},"monitor":${e.monitor}}`,
  start: (e) => {
    if (!e.running) {
      e.running = true;
      e.cableActive = e.devices.outputs.some((d) => d.name.includes('CABLE Input'));
    }
    return ok(`,"cableActive":${e.cableActive}`);
  },
  stop: (e) => {
    e.running = false;
    e.cableActive = false;
    return ok();
  },
  set_input: (e, r) => {
    e.input = textMember(r, 'id');
    return ok();
  },
  set_output: (e, r) => {
    e.output = textMember(r, 'id');
    return ok();
  },
  set_mute: (e, r) => {
    e.muted = numberMember(r, 'value') > 0.5;
    return ok(`,"muted":${e.muted}`);
  },
  set_monitor: (e, r) => {
    e.monitor = numberMember(r, 'value') > 0.5;
    return ok(`,"monitor":${e.monitor}`);
  },
  set_model_dir: (e, r) => {
    const dir = textMember(r, 'path') || textMember(r, 'id');
    if (!dir) return fail("fehlendes Feld 'path'");
    e.modelDir = dir;
    return ok(`,"modelDir":${esc(dir)}`);
  },
  set_voice: (e, r) => {
    const id = textMember(r, 'id');
    if (!e.models.has(id) && !kPresetNames.includes(id) && id !== 'bypass') {
      return fail(`unbekannte Stimme: ${id} (weder RVC-Modell noch DSP-Preset)`);
    }
    e.voice = id;
    return ok(`,"voice":${esc(id)}`);
  },
  set_param: (e, r) => {
    const name = textMember(r, 'name');
    if (!kParamNames.includes(name)) return fail(`unbekannter Parameter: ${name}`);
    e.params[name] = numberMember(r, 'value');
    return ok();
  },
  get_level: (e) => {
    const level = Math.fround(e.level);
    const db = level > Math.fround(0.000001) ? Math.fround(20 * Math.log10(level)) : -120;
    return ok(`,"level":${level.toFixed(4)},"db":${db.toFixed(1)}`);
  },
  get_latency: (e) =>
    ok(`,"latencyMs":${e.latencyMs.toFixed(1)},"procUsPerBlock":${e.procUs.toFixed(0)},"underruns":${e.underruns}`),
  sb_play: (e, r) => {
    if (!e.running) return fail('Engine läuft nicht — Power-Button drücken');
    const rate = Math.trunc(numberMember(r, 'rate'));
    const ch = Math.trunc(numberMember(r, 'ch'));
    if (rate !== e.sampleRate || ch !== e.channels) return fail('Samplerate/Kanäle passen nicht zur Engine');
    const bytes = decodeLenientBase64(textMember(r, 'b64'));
    if (bytes.length === 0 || bytes.length % 4 !== 0) return fail('ungültige PCM-Daten');
    if (bytes.length > rate * ch * 120) return fail('Sound zu lang (max 30 s)');
    // Little-endian floats, as the engine reads them.
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    e.sound = Float32Array.from({ length: bytes.length / 4 }, (_, i) => view.getFloat32(i * 4, true));
    e.soundSeconds = e.sound.length / (rate * ch);
    return ok(`,"seconds":${e.soundSeconds.toFixed(2)}`);
  },
  sb_stop: (e) => {
    e.sound = null;
    e.soundSeconds = 0;
    return ok();
  },
  sb_vol: (e, r) => {
    e.sbVol = Math.min(1, Math.max(0, Math.fround(numberMember(r, 'value'))));
    return ok(`,"vol":${e.sbVol.toFixed(2)}`);
  },
  quit: () => '{"ok":true,"bye":true}',
};

export class MockEngine {
  constructor() {
    this.commands = { ...kEngineCommands };
    this.spawned = false;
    this.spawnError = null; // text: engine_spawn fails with it
    this.running = false;
    this.cableActive = false;
    this.voice = 'original';
    this.models = new Set(); // voice names that have a model file
    this.modelDir = '/home/user/.local/share/zirpomat/models';
    this.sampleRate = 48000;
    this.channels = 2;
    this.muted = false;
    this.monitor = false;
    this.sbVol = 0.8;
    this.level = 0;
    this.latencyMs = 18;
    this.procUs = 300;
    this.underruns = 0;
    this.params = {};
    this.sound = null; // samples of the last accepted sb_play, until sb_stop
    this.soundSeconds = 0;
    this.input = '';
    this.output = '';
    this.devices = {
      inputs: [
        { id: 'alsa_input.usb-mic', name: 'USB-Mikrofon', default: true },
        { id: 'alsa_input.pci-analog', name: 'Eingebautes Mikrofon' },
      ],
      outputs: [
        { id: 'alsa_output.pci-analog', name: 'Kopfhörer', default: true },
        { id: 'zp_cable', name: 'CABLE Input (Zirpomat)' },
      ],
    };
    this.log = []; // every command object received, in order (unparsable lines as {raw})
    this.delays = {}; // command → milliseconds before the reply, or a promise the reply waits for
    this.replyFailures = {}; // command → error text of an {"ok":false} reply
    this.exchangeFailures = {}; // command → shell error text instead of any reply
    this.queue = Promise.resolve();
  }

  // The command names received so far, in order.
  get commandNames() {
    return this.log.map((c) => c.cmd);
  }

  // One exchange: the reply text for one command line, serialised behind the exchanges before it.
  exchange(line) {
    const run = this.queue.then(() => this.#answer(line));
    this.queue = run.catch(() => {});
    return run;
  }

  async #answer(line) {
    let request;
    try {
      request = JSON.parse(line);
    } catch {
      this.log.push({ raw: line });
      return fail('JSON-Parse-Fehler');
    }
    this.log.push(request);
    const name = textMember(request, 'cmd');
    const delay = this.delays[name];
    if (delay) await (typeof delay === 'number' ? sleep(delay) : delay);
    if (this.exchangeFailures[name] !== undefined) throw new ShellError(this.exchangeFailures[name]);
    if (!name) return fail("fehlendes Feld 'cmd'");
    if (this.replyFailures[name] !== undefined) return fail(this.replyFailures[name]);
    const command = this.commands[name];
    if (!command) return fail(`unbekanntes Kommando: ${name}`);
    return command(this, request);
  }
}
