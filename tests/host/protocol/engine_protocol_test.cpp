// Transcripts of the control protocol through the engine program, without an audio server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "voice/dsp/dsp_chain.h"

namespace {

// A figure as the engine's replies write it, with one decimal.
std::string oneDecimal(double value) {
  // Formats with printf rounding to one decimal, so 41.333 becomes 41.3.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}
// An engine whose audio server cannot be reached and whose model directory is `modelDir`.
std::map<std::string, std::string> offlineEnv(const std::string& modelDir) {
  // The socket path does not exist, so starting fails in the same way on machines with and without
  // a sound server, and no real device is opened.
  return {{"PULSE_SERVER", "unix:/nonexistent/zirpomat-test"}, {"ZP_MODEL_DIR", modelDir}};
}

struct Exchange {
  std::string request, reply;
};

// Waits for the reply to a request before sending the next, so the order of rows matters: later
// ones see the state that earlier ones left behind.
void expectTranscript(EngineProcess& engine, const std::vector<Exchange>& exchanges) {
  for (const Exchange& e : exchanges) EXPECT_EQ(engine.request(e.request), e.reply) << e.request;
}

// The exact status line of an engine that has not been started, with the order of members and the
// number of decimals. A changed or added member has to be entered here and in the longer status
// rows below.
const char kStoppedStatus[] =
    "{\"ok\":true,\"running\":false,\"engine\":\"dsp\",\"voice\":\"original\",\"sampleRate\":48000,\"channels\":2,"
    "\"cableActive\":false,\"latencyMs\":20.0,\"level\":0.000,\"underruns\":0,\"muted\":false,\"monitor\":false}";
}  // namespace

TEST(EngineProtocol, CommandSelection) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // A missing, empty or non-text cmd and a request that is no object all get the same error. Names
  // are case-sensitive, and an unknown one is quoted back escaped. In the last row the second cmd
  // wins, so the reply is that of get_level.
  expectTranscript(engine,
                   {
                       {"{}", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {"{\"cmd\":\"\"}", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {"{\"cmd\":5}", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {"[1]", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {"\"status\"", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {"{\"cmd\":\"STATUS\"}", "{\"ok\":false,\"error\":\"unbekanntes Kommando: STATUS\"}"},
                       {"{\"cmd\":\"a\\\"b\\\\c\"}", "{\"ok\":false,\"error\":\"unbekanntes Kommando: a\\\"b\\\\c\"}"},
                       {"{\"cmd\":\"status\"}", kStoppedStatus},
                       {"{\"cmd\":\"status\",\"cmd\":\"get_level\"}", "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}"},
                   });
}

TEST(EngineProtocol, CommandsWhileStopped) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // Switches are on above 0.5, so 0.5 itself is off; 1e999 is read as infinity and counts as on,
  // while true and "1" are not numbers and count as off. The volume is limited to 0 to 1 and shown
  // with two decimals. set_model_dir prefers path, falls back to id when path is empty, and does
  // not require the directory to exist. The closing status shows that the last mute and monitor
  // rows left both off.
  expectTranscript(
      engine,
      {
          {"{\"cmd\":\"get_level\"}", "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}"},
          {"{\"cmd\":\"get_latency\"}", "{\"ok\":true,\"latencyMs\":20.0,\"procUsPerBlock\":0,\"underruns\":0}"},
          {"{\"cmd\":\"stop\"}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_input\",\"id\":\"mic\"}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_output\"}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_mute\",\"value\":1}", "{\"ok\":true,\"muted\":true}"},
          {"{\"cmd\":\"set_mute\",\"value\":0.5}", "{\"ok\":true,\"muted\":false}"},
          {"{\"cmd\":\"set_mute\",\"value\":1e999}", "{\"ok\":true,\"muted\":true}"},
          {"{\"cmd\":\"set_mute\",\"value\":true}", "{\"ok\":true,\"muted\":false}"},
          {"{\"cmd\":\"set_mute\",\"value\":\"1\"}", "{\"ok\":true,\"muted\":false}"},
          {"{\"cmd\":\"set_monitor\",\"value\":0.51}", "{\"ok\":true,\"monitor\":true}"},
          {"{\"cmd\":\"set_monitor\",\"value\":-1e999}", "{\"ok\":true,\"monitor\":false}"},
          {"{\"cmd\":\"sb_vol\",\"value\":2}", "{\"ok\":true,\"vol\":1.00}"},
          {"{\"cmd\":\"sb_vol\",\"value\":-1}", "{\"ok\":true,\"vol\":0.00}"},
          {"{\"cmd\":\"sb_vol\",\"value\":0.333}", "{\"ok\":true,\"vol\":0.33}"},
          {"{\"cmd\":\"sb_vol\",\"value\":1e999}", "{\"ok\":true,\"vol\":1.00}"},
          {"{\"cmd\":\"sb_vol\"}", "{\"ok\":true,\"vol\":0.00}"},
          {"{\"cmd\":\"sb_stop\"}", "{\"ok\":true}"},
          {"{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2,\"b64\":\"AACAPw==\"}",
           "{\"ok\":false,\"error\":\"Engine läuft nicht — Power-Button drücken\"}"},
          {"{\"cmd\":\"set_model_dir\"}", "{\"ok\":false,\"error\":\"fehlendes Feld 'path'\"}"},
          {"{\"cmd\":\"set_model_dir\",\"path\":\"\",\"id\":\"/m\"}", "{\"ok\":true,\"modelDir\":\"/m\"}"},
          {"{\"cmd\":\"set_model_dir\",\"path\":\"C:\\\\x\",\"id\":\"/m\"}", "{\"ok\":true,\"modelDir\":\"C:\\\\x\"}"},
          {"{\"cmd\":\"status\"}",
           "{\"ok\":true,\"running\":false,\"engine\":\"dsp\",\"voice\":\"original\",\"sampleRate\":48000,"
           "\"channels\":2,\"cableActive\":false,\"latencyMs\":20.0,\"level\":0.000,\"underruns\":0,\"muted\":false,"
           "\"monitor\":false}"},
      });
}

TEST(EngineProtocol, VoiceAndParameters) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // Contains the end of the reply with its closing quote and brace, so a row only puts the escaped
  // voice name in front.
  const std::string unknownVoice = " (weder RVC-Modell noch DSP-Preset)\"}";
  // A refused command must leave the voice as it was, which the last status confirms with bypass.
  // Infinite values are refused for pitch and echo but accepted for gain. 1e300 is refused
  // although it is a finite double; it lies far beyond the range of a float. If kPitchDelaySamples
  // changes, the get_latency row follows by itself, but the 41.3 in the status row is a plain
  // figure and has to be adapted by hand.
  expectTranscript(
      engine,
      {
          {"{\"cmd\":\"set_voice\",\"id\":\"Roboter\"}",
           "{\"ok\":false,\"error\":\"unbekannte Stimme: Roboter" + unknownVoice},
          {"{\"cmd\":\"set_voice\"}", "{\"ok\":false,\"error\":\"unbekannte Stimme: " + unknownVoice},
          {"{\"cmd\":\"set_voice\",\"id\":\"a\\\\b\\\"\"}",
           "{\"ok\":false,\"error\":\"unbekannte Stimme: a\\\\b\\\"" + unknownVoice},
          {"{\"cmd\":\"set_voice\",\"id\":\"chipmunk\"}", "{\"ok\":true,\"voice\":\"chipmunk\"}"},
          // The pitch stage's delay at 48 kHz and the two 10 ms periods.
          {"{\"cmd\":\"get_latency\"}",
           "{\"ok\":true,\"latencyMs\":" + oneDecimal(DspChain::kPitchDelaySamples * 1000.0 / 48000 + 20.0) +
               ",\"procUsPerBlock\":0,\"underruns\":0}"},
          {"{\"cmd\":\"set_voice\",\"id\":\"bypass\"}", "{\"ok\":true,\"voice\":\"bypass\"}"},
          {"{\"cmd\":\"set_param\",\"name\":\"gain\",\"value\":5}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_param\",\"name\":\"gain\",\"value\":-1e999}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_param\",\"name\":\"pitch\",\"value\":12}", "{\"ok\":true}"},
          {"{\"cmd\":\"set_param\",\"name\":\"volume\",\"value\":1}",
           "{\"ok\":false,\"error\":\"unbekannter Parameter: volume\"}"},
          {"{\"cmd\":\"set_param\",\"value\":1}", "{\"ok\":false,\"error\":\"unbekannter Parameter: \"}"},
          {"{\"cmd\":\"set_param\",\"name\":\"pitch\",\"value\":1e999}",
           "{\"ok\":false,\"error\":\"ungültiger Wert für Parameter: pitch\"}"},
          {"{\"cmd\":\"set_param\",\"name\":\"echo\",\"value\":-1e999}",
           "{\"ok\":false,\"error\":\"ungültiger Wert für Parameter: echo\"}"},
          {"{\"cmd\":\"set_param\",\"name\":\"pitch_ratio\",\"value\":1e300}",
           "{\"ok\":false,\"error\":\"ungültiger Wert für Parameter: pitch_ratio\"}"},
          {"{\"cmd\":\"status\"}",
           "{\"ok\":true,\"running\":false,\"engine\":\"dsp\",\"voice\":\"bypass\",\"sampleRate\":48000,"
           "\"channels\":2,\"cableActive\":false,\"latencyMs\":41.3,\"level\":0.000,\"underruns\":0,\"muted\":false,"
           "\"monitor\":false}"},
      });
}

TEST(EngineProtocol, ListPresetsScansTheModelDirectory) {
  const zptest::TempDir models;
  const std::string& dir = models.path();
  // The files are empty because listing goes by name alone. The set covers both spellings of the
  // ending, the two helper names that are left out, a name that is nothing but the ending, another
  // file type and a quote that needs escaping.
  for (const char* name : {"mls_5055.onnx", "B.ONNX", "HUBERT_V2.onnx", "hubert_v2.onnx", "rmvpe.onnx", ".onnx",
                           "notes.txt", "q\"uote.onnx", "a-b.onnx"}) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A directory with the right ending is listed like a file.
  ASSERT_EQ(mkdir((dir + "/folder.onnx").c_str(), 0700), 0);

  const std::string presets =
      "[\"original\",\"roboter\",\"daemon\",\"tief\",\"chipmunk\",\"yuki\",\"lena\",\"funk\",\"radio\",\"studio\","
      "\"asmr\",\"alien\",\"cyborg\",\"echo\"]";
  EngineProcess engine(enginePath(), offlineEnv(dir));
  // Only a lower-case .onnx is cut off: B.ONNX keeps its ending, and a name that would become
  // empty stays whole. hubert_v2 and rmvpe are left out by exact spelling, so HUBERT_V2 remains.
  // The order is by bytes, with the point before capitals and capitals before small letters. dir
  // is inserted unescaped, so the temporary path must not contain quotes or backslashes.
  EXPECT_EQ(engine.request("{\"cmd\":\"list_presets\"}"),
            "{\"ok\":true,\"presets\":" + presets +
                ",\"rvc\":[\".onnx\",\"B.ONNX\",\"HUBERT_V2\",\"a-b\",\"folder\",\"mls_5055\",\"q\\\"uote\"],"
                "\"modelDir\":\"" +
                dir + "\"}");
  // The new directory takes effect with the next listing, and one that cannot be read gives an
  // empty list, not an error.
  EXPECT_EQ(engine.request("{\"cmd\":\"set_model_dir\",\"path\":\"/nonexistent\"}"),
            "{\"ok\":true,\"modelDir\":\"/nonexistent\"}");
  EXPECT_EQ(engine.request("{\"cmd\":\"list_presets\"}"),
            "{\"ok\":true,\"presets\":" + presets + ",\"rvc\":[],\"modelDir\":\"/nonexistent\"}");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(EngineProtocol, DefaultModelDirectoryFollowsXdg) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string dir;
  };
  // ZP_MODEL_DIR wins if it is not empty, then an absolute XDG_DATA_HOME, then .local/share under
  // HOME. An empty variable counts as unset, and the relative path rel is ignored, as the XDG
  // rules demand.
  const Case cases[] = {
      {{{"ZP_MODEL_DIR", "/m"}, {"XDG_DATA_HOME", "/data"}}, "/m"},
      {{{"ZP_MODEL_DIR", ""}, {"XDG_DATA_HOME", "/data"}}, "/data/zirpomat/models"},
      {{{"ZP_MODEL_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/zirpomat/models"},
      {{{"ZP_MODEL_DIR", ""}, {"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}, "/home/u/.local/share/zirpomat/models"},
  };
  for (const Case& c : cases) {
    EngineProcess engine(enginePath(), c.env);
    const std::string reply = engine.request("{\"cmd\":\"list_presets\"}");
    // The closing quote and brace in the search text make the whole path match; without them /m
    // would also be found at the start of a longer path.
    EXPECT_NE(reply.find("\"modelDir\":\"" + c.dir + "\"}"), std::string::npos) << reply;
  }
}

TEST(EngineProtocol, StartWithoutAudioServerFailsAndStaysReady) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  const std::string reply = engine.request("{\"cmd\":\"start\"}");
  // rfind with position 0 tries only the start of the text, so this is a prefix test. The
  // remainder of the message is left open.
  EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":\"Monitor-Output: ", 0), 0u) << reply;
  // The failed start must leave no trace: the status equals that of a fresh engine, and the
  // process still answers.
  EXPECT_EQ(engine.request("{\"cmd\":\"status\"}"), kStoppedStatus);
  const std::string devices = engine.request("{\"cmd\":\"list_devices\"}");
  EXPECT_EQ(devices.rfind("{\"ok\":false,\"error\":\"", 0), 0u) << devices;
}

TEST(EngineProtocol, Framing) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // Empty lines and carriage returns give no reply: the status reply is the next line out.
  engine.send("\n\r\n\r\r\n{\"cmd\":\"status\"}\r\n");
  EXPECT_EQ(engine.readLine(), kStoppedStatus);
  // Trailing spaces are allowed, but any other byte after the value makes the line an error,
  // although the parser alone would stop there and report success. The row with the zero byte
  // gives its length, 16 characters plus the zero, because the literal would otherwise end before
  // it.
  expectTranscript(engine,
                   {
                       {"   ", "{\"ok\":false,\"error\":\"JSON-Parse-Fehler\"}"},
                       {"{\"cmd\":\"status\"}x", "{\"ok\":false,\"error\":\"JSON-Parse-Fehler\"}"},
                       {"{\"cmd\":\"status\"}   ", kStoppedStatus},
                       {"[1]", "{\"ok\":false,\"error\":\"fehlendes Feld 'cmd'\"}"},
                       {std::string("{\"cmd\":\"status\"}\0", 17), "{\"ok\":false,\"error\":\"JSON-Parse-Fehler\"}"},
                   });
  // Both lines are sent together, so the second is already on its way when quit is handled. It
  // must get no reply.
  engine.send("{\"cmd\":\"quit\"}\n{\"cmd\":\"status\"}\n");
  const std::string rest = engine.readRest();
  EXPECT_EQ(rest, "{\"ok\":true,\"bye\":true}\n");
  // Twenty-two characters and one line feed.
  EXPECT_EQ(rest.size(), 23u);
  EXPECT_EQ(engine.wait(), 0);
}

TEST(EngineProtocol, EndOfInputEndsWithExitCodeZero) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // A request counts only once its line feed has arrived, so the end of input discards the second
  // one.
  engine.send("{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}");  // the last line is unfinished: no reply
  engine.closeInput();
  EXPECT_EQ(engine.readRest(), std::string(kStoppedStatus) + "\n");
  EXPECT_EQ(engine.wait(), 0);
}

TEST(EngineProtocol, OverlongLineGetsOneReply) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // The longest legal line at 48 kHz stereo: 30 s of samples as base64 plus 64 KiB.
  const size_t longest = 48000u * 2u * 120u / 3u * 4u + 65536u;
  // The 120 in the limit is 30 seconds times four bytes per sample, which makes 15,425,536
  // characters in total. The filler alone is that long, and the 26 characters of JSON around it
  // push the line over.
  std::string line = "{\"cmd\":\"sb_play\",\"b64\":\"" + std::string(longest, 'A') + "\"}\n";
  engine.send(line);
  EXPECT_EQ(engine.readLine(), "{\"ok\":false,\"error\":\"Zeile zu lang\"}");
  // The rest of the long line must have been dropped up to its line feed. A left-over piece would
  // be answered with an error here instead of the level.
  EXPECT_EQ(engine.request("{\"cmd\":\"get_level\"}"), "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}");
  // Just within the limit: an ordinary reply.
  line = "{\"cmd\":\"sb_play\",\"b64\":\"" + std::string(longest - 64, 'A') + "\"}\n";
  engine.send(line);
  EXPECT_EQ(engine.readLine(), "{\"ok\":false,\"error\":\"Engine läuft nicht — Power-Button drücken\"}");
}

TEST(EngineProtocol, ClosedOutputDoesNotEndTheEngine) {
  EngineProcess engine(enginePath(), offlineEnv("/nonexistent"));
  // The first reply proves that the engine is up and working before its output is closed.
  EXPECT_EQ(engine.request("{\"cmd\":\"get_level\"}"), "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}");
  engine.closeOutput();
  // Writing to a pipe that nobody reads raises SIGPIPE, which ends a process by default. The
  // engine has to get past these two replies and leave normally at the end of input.
  engine.send("{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}\n");
  engine.closeInput();
  EXPECT_EQ(engine.wait(), 0);
}

TEST(EngineProtocol, AnnouncesItselfOnStandardError) {
  // Standard error to the pipe, standard output dropped; with no input the announcement is the only line.
  const std::string shell = "PULSE_SERVER=unix:/nonexistent/zirpomat-test ZP_MODEL_DIR=/nonexistent exec '" +
                            enginePath() + "' </dev/null 2>&1 >/dev/null";
  // The order of redirections counts: 2>&1 first ties standard error to the pipe, and only then is
  // standard output sent to /dev/null. The other way round both would vanish. exec replaces the
  // shell, so pclose reports the engine's own exit status.
  FILE* pipe = popen(shell.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string err;
  char buffer[256];
  // fread returns 0 only when the pipe is closed at the other end, so the loop collects everything
  // the engine writes until it exits.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, got);
  const int status = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; death by a
  // signal fails the check too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // regex_match has to cover the whole text, so a second line or a warning from a library makes
  // the test fail. The process id varies and is matched as a number without a leading zero.
  EXPECT_TRUE(std::regex_match(
      err, std::regex("\\[engine\\] bereit — JSON-Protokoll auf stdin/stdout \\(Pid [1-9][0-9]*\\)\n")))
      << err;
}
