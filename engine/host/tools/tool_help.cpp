/*
 * Writes the synopsis, the preset names and a note on voice files to standard error and returns 0,
 * so standard output stays empty.
 */
#include <cstdio>

#include "host/tools/tools.h"

namespace {
// Descriptions start in column 27 where the synopsis leaves room, else three spaces after it.
constexpr char kHelpText[] =
    "engine                     JSON-Protokoll auf stdin/stdout\n"
    "engine --list              Geräte als JSON\n"
    "engine --test <preset> [--seconds N]   Live-Test Mikro→DSP→Ausgabe\n"
    "engine --selftest <in.wav> [--voice <name>] [--out <out.wav>] [--model-dir <dir>]\n"
    "                           WAV durch RVC-Stimme konvertieren (offline, 40 kHz out)\n"
    "engine --selftestdsp <preset> <in.wav> <out.wav>\n"
    "                           WAV offline durch DSP-Preset-Kette (48 kHz out)\n"
    "engine --gen-test-wav <out.wav> [--seconds N]   synthetisches Testsignal\n"
    "Presets: roboter daemon tief chipmunk yuki lena funk radio studio asmr alien cyborg echo original\n"
    "RVC-Stimmen: set_voice <name> lädt <modelDir>/<name>.onnx (modelDir via Env ZP_MODEL_DIR oder Kommando "
    "set_model_dir)\n";
}  // namespace

int runHelpTool() {
  // The array size includes the terminating NUL, so one byte is taken off. It counts bytes, not
  // characters, which matters because umlauts and arrows take several. fwrite copies the text
  // without interpreting it as a format.
  std::fwrite(kHelpText, 1, sizeof kHelpText - 1, stderr);
  std::fflush(stderr);
  return 0;
}
