/*
 * Tests process search, link opening and the autostart entry against the real system instead of
 * mocks. Processes are started and then searched for, a script placed first in PATH records what
 * the opener receives, and temporary folders take the place of the user's configuration. Changes
 * to the environment are scoped, so each test leaves it as it was. Where the entry must name a
 * program at a special path, a copied probe is run from there, because the entry names the running
 * program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/core/shell_test_support.h"
#include "core/system/autostart.h"
#include "core/system/find_process.h"
#include "core/system/open_links.h"
#include "support/child_process.h"
#include "support/poll_with_sleeps.h"

namespace zp::shell {
namespace {

// On success the text is a JSON value such as "null" or "true", on failure a German or system
// message, so both fields are compared.
void expectResult(const Result& result, bool ok, const std::string& text) {
  EXPECT_EQ(result.ok, ok) << result.text;
  EXPECT_EQ(result.text, text);
}

TEST(FindProcess, NamesOutsideTheRuleAreRefusedBeforeAnyScan) {
  const std::pair<std::string, bool> names[] = {
      {"Discord.exe", true},
      {"FortniteClient-Win64-Shipping.exe", true},
      {"a_b-c.d9", true},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\"b", false},
      {"\xc3\x84rger", false},
      {"tab\t", false},
      {"*", false},
  };
  for (const auto& [name, valid] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_valid_process_name(name), valid);
    // The search itself runs only for refused names; for a valid one the answer would depend on
    // what happens to run on the machine.
    if (!valid) expectResult(find_process(name), false, "Ungültiger Prozessname");
  }
}

// A copy of sleep under a name of the Windows kind, and sleep started with a Windows path as argv[0].
TEST(FindProcess, MatchesWholeNamesIgnoringCaseAndExe) {
  zptest::TempDir dir;
  const std::string probe = dir.file("Zp_probe-1.exe");
  // A real copy and not a link, because a link would be resolved and the process's exe would still
  // read "sleep".
  std::filesystem::copy_file("/bin/sleep", probe);
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  auto running = std::make_unique<zptest::ChildProcess>(std::vector<std::string>{probe, "600"});
  // exec replaces bash by sleep under the same pid. Only argv[0] carries the Windows path, so this
  // process can be found by its first argument alone.
  zptest::ChildProcess wine_style({"bash", "-c", "exec -a 'C:\\Spiele\\Zp_Win-2.exe' sleep 600"});
  ASSERT_TRUE(running->running() && wine_style.running());
  // Until bash has reached its exec, the process does not bear the name yet.
  ASSERT_TRUE(zptest::pollWithSleepsUntil([&] { return find_process("zp_win-2").text == "true"; }));

  // An .exe ending is ignored on either side, so "zp_probe-1" and "ZP_PROBE-1.EXE" both find the
  // copy. Parts of a name do not count, and neither does a cut ending such as ".ex". A name that
  // is not found is still a success, with the text "false".
  const std::pair<const char*, const char*> cases[] = {
      {"ZP_PROBE-1.EXE", "true"}, {"zp_probe-1", "true"}, {"Zp_probe-1.exe", "true"},
      {"zp_win-2.EXE", "true"},   {"zp_probe", "false"},  {"probe-1.exe", "false"},
      {"zp_probe-1.ex", "false"}, {"a", "false"},         {".", "false"},
      {"info", "false"},
  };
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(name);
    expectResult(find_process(name), true, found);
  }

  running.reset();  // stopped and reaped
  expectResult(find_process("zp_probe-1"), true, "false");
}

TEST(FindProcess, KnowsAProcessByCommExeAndFirstArgument) {
  // The path mixes both kinds of separator; the name is what follows the last of them, with its
  // .exe kept.
  zptest::ChildProcess sleeper({"bash", "-c", "exec -a 'Z:\\a/b\\Spiel.exe' sleep 600"});
  ASSERT_TRUE(sleeper.running());
  const std::string entry = "/proc/" + std::to_string(sleeper.pid());
  // Before the exec the first name is still bash's, so the comparison has to wait for "sleep".
  ASSERT_TRUE(zptest::pollWithSleepsUntil(
      [&] { return process_names(entry).size() == 3 && process_names(entry)[0] == "sleep"; }));
  EXPECT_EQ(process_names(entry), (std::vector<std::string>{"sleep", "sleep", "Spiel.exe"}));
}

// A stand-in for the desktop's opener, first in PATH, appending its arguments to a record file.
class OpenLinksTest : public ::testing::Test {
 protected:
  OpenLinksTest()
      : path_env_("PATH", dir_.path() + ":/usr/bin:/bin"), record_env_("ZP_OPEN_RECORD", dir_.file("record")) {
    // The script adds one line per call, the argument count and the first argument. "1|" in front
    // of an address therefore proves that it arrived whole, even with blanks in it.
    zptest::writeFile(dir_.file("xdg-open"), "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$ZP_OPEN_RECORD\"\n",
                      true);
  }
  std::string record() const { return zptest::readFile(dir_.file("record")); }

  // Declared before the two environment members, because their initialisers use its path; it is
  // also removed only after they have restored the old values.
  zptest::TempDir dir_;
  zptest::ScopedEnv path_env_;
  zptest::ScopedEnv record_env_;
};

TEST_F(OpenLinksTest, OnlyAcceptedAddressesReachTheOpenerAsOneArgument) {
  struct Case {
    std::string url;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"https://example.org/a?x=1", true, ""},
      {"http://example.org/a|b^c%20d", true, ""},
      {"https://example.org/$(touch pwned); `id` 'q' two words", true, ""},
      {"HTTPS://example.org", false, "Nur http(s)-URLs erlaubt"},
      {"ftp://example.org", false, "Nur http(s)-URLs erlaubt"},
      {"", false, "Nur http(s)-URLs erlaubt"},
      {" https://example.org", false, "Nur http(s)-URLs erlaubt"},
      {"ftp://a&b", false, "Nur http(s)-URLs erlaubt"},
      {"https://example.org/?a=1&b=2", false, "Ungültige URL"},
      {"https://example.org/\"x", false, "Ungültige URL"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    expectResult(open_url(c.url), c.ok, c.ok ? "null" : c.error);
    // A refused address adds nothing to the expected text, so an opener started for it would show
    // up as a surplus line.
    if (!c.ok) continue;
    expected += "1|" + c.url + "\n";
    // Each opener is a process of its own and could overtake the next; waiting here keeps the
    // record in the order of the cases.
    ASSERT_TRUE(zptest::pollWithSleepsUntil([&] { return record() == expected; })) << record();
  }
  expectResult(open_discord(), true, "null");
  expected += "1|discord://\n";
  // The list of children includes zombies, so it becomes empty only when the finished openers have
  // been reaped as well.
  ASSERT_TRUE(
      zptest::pollWithSleepsUntil([&] { return record() == expected && zptest::childrenOfThisProcess().empty(); }));
  EXPECT_EQ(record(), expected);
  // The file would lie in the working directory if the touch inside the third address had been
  // run.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenLinksTest, AMissingOpenerIsTheSystemsError) {
  // This PATH names a folder that was never created, so no opener can be found, not even the
  // fixture's.
  zptest::ScopedEnv no_opener("PATH", dir_.file("empty"));
  expectResult(open_url("https://example.org"), false, "No such file or directory");
  expectResult(open_discord(), false, "No such file or directory");
}

TEST(AutostartEntry, ExecQuotesThePathByTheDesktopEntryRules) {
  // Two layers of escaping add up. Inside the quotes a double quote, backtick, dollar sign or
  // backslash gets a backslash, and then each backslash is doubled for the file's string format:
  // a"b becomes a\"b and then a\\"b, while a single backslash ends up as four. A percent sign is
  // doubled, and a line break is written as \n.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/zirpomat-app", R"("/usr/bin/zirpomat-app")"},
      {"/opt/Zirpomat App/zirpomat-app", R"("/opt/Zirpomat App/zirpomat-app")"},
      {"/home/u/100%/app", R"("/home/u/100%%/app")"},
      {"/x/a\"b", R"("/x/a\\"b")"},
      {"/x/$HOME/app", R"("/x/\\$HOME/app")"},
      {"/x/a\\b", R"("/x/a\\\\b")"},
      {"/x/a`b", R"("/x/a\\`b")"},
      {"/x/it's;&|<>*?#()~", R"("/x/it's;&|<>*?#()~")"},
      {"/x/line\nbreak", R"("/x/line\nbreak")"},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(desktop_exec_value(program), exec) << program;
}

TEST(AutostartEntry, FollowsXdgConfigHomeThenHomeAndNeverTheRoot) {
  const char* const kNoFolder = "Konfigurationsordner unbekannt: weder XDG_CONFIG_HOME noch HOME ist gesetzt";
  struct Case {
    std::optional<std::string> config;  // nullopt: unset
    std::optional<std::string> home;
    const char* path;  // null: no folder
  };
  const Case cases[] = {
      {"/cfg", "/home/zp", "/cfg/autostart/zirpomat.desktop"},
      {"/cfg", std::nullopt, "/cfg/autostart/zirpomat.desktop"},
      {std::nullopt, "/home/zp", "/home/zp/.config/autostart/zirpomat.desktop"},
      {std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.value_or("") + " | " + c.home.value_or(""));
    // Both variables are set anew for each case and restored at the end of the turn, so no case
    // sees the values of the one before.
    zptest::ScopedEnv config("XDG_CONFIG_HOME", c.config);
    zptest::ScopedEnv home("HOME", c.home);
    std::string path, error;
    EXPECT_EQ(autostart_entry_path(path, error), c.path != nullptr);
    if (c.path) {
      EXPECT_EQ(path, c.path);
    } else {
      EXPECT_EQ(error, kNoFolder);
      // Switching on and switching off both need the folder, so both give the same error.
      expectResult(set_autostart(true), false, kNoFolder);
      expectResult(set_autostart(false), false, kNoFolder);
    }
  }
}

TEST(SetAutostart, WritesReplacesAndRemovesTheEntry) {
  zptest::TempDir dir;
  zptest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
  const std::string entry = dir.file("config/autostart/zirpomat.desktop");
  // The entry must name the running program, which here is the test binary.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();

  // The second round meets an entry that is already there and must replace it without an error.
  for (int round = 0; round < 2; ++round) {
    expectResult(set_autostart(true), true, "null");
    EXPECT_EQ(zptest::readFile(entry), autostart_entry_text(program));
  }
  EXPECT_NE(zptest::readFile(entry).find("\nExec=" + desktop_exec_value(program) + "\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("config/autostart")), {}), 1)
      << "no temporary file left";
  // The second round finds no entry any more; removing nothing still counts as success.
  for (int round = 0; round < 2; ++round) expectResult(set_autostart(false), true, "null");
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// The program itself under a folder name full of characters the entry must quote.
TEST(SetAutostart, TheEntryStartsTheProgramFromAnAwkwardPath) {
  zptest::TempDir dir;
  // The name holds every character that needs escaping except the line break: percent, double
  // quote, dollar, backslash and backtick, with blanks besides.
  const std::string folder = dir.file("Zirpomat App 100% \"q\" $HOME \\x `y`");
  std::filesystem::create_directory(folder);
  const std::string program = folder + "/autostart probe";
  std::filesystem::copy_file(ZP_AUTOSTART_PROBE_PATH, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  zptest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
  // The probe inherits XDG_CONFIG_HOME, so it writes its entry into the temporary folder.
  ASSERT_EQ(zptest::runProgram({program}), 0);
  const std::string text = zptest::readFile(dir.file("config/autostart/zirpomat.desktop"));
  // The temporary folder's path is inserted unescaped, so it must not contain characters that need
  // quoting.
  const std::string exec =
      "Exec=\"" + dir.path() + R"(/Zirpomat App 100%% \\"q\\" \\$HOME \\\\x \\`y\\`/autostart probe")";
  EXPECT_NE(text.find("\n" + exec + "\n"), std::string::npos) << text;
}

// An upgrade replaces the program file while the old program runs: the entry must still name the file as installed,
// not what /proc/self/exe then reads ("… (deleted)"). A file that really bears that ending keeps its name.
TEST(SetAutostart, TheEntryNamesTheProgramAsInstalledWhenItsFileChangedWhileRunning) {
  enum class Change { replaced, removed, kept };
  struct Case {
    const char* name;
    Change change;
  };
  // In the last case the link reads "zirpomat-app (deleted) (deleted)": only the ending added by
  // the system may go, the one that belongs to the name must stay.
  const Case cases[] = {
      {"zirpomat-app", Change::replaced},
      {"zirpomat-app", Change::removed},
      {"zirpomat-app (deleted)", Change::kept},
      {"zirpomat-app (deleted)", Change::replaced},
  };
  for (const Case& c : cases) {
    // Indexed by the enum's value, so the order must match that of Change.
    const char* const changes[] = {"replaced", "removed", "kept"};
    SCOPED_TRACE(std::string(c.name) + ", " + changes[static_cast<int>(c.change)]);
    zptest::TempDir dir;
    const std::string program = dir.file(c.name);
    std::filesystem::copy_file(ZP_AUTOSTART_PROBE_PATH, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    zptest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    const std::string go = dir.file("go");
    zptest::ChildProcess probe({program, go});
    ASSERT_TRUE(probe.running());
    const std::string exe = "/proc/" + std::to_string(probe.pid()) + "/exe";
    // Right after the start the link can still name the test binary, and changing the file then
    // would be too early. A link that cannot be read gives an empty path, and the wait goes on.
    ASSERT_TRUE(zptest::pollWithSleepsUntil([&] {
      std::error_code ignored;
      return std::filesystem::read_symlink(exe, ignored).string() == program;
    }));
    if (c.change == Change::replaced) {
      std::filesystem::copy_file(ZP_AUTOSTART_PROBE_PATH, dir.file("upgrade"));
      // The rename puts a new file under the old name while the running probe keeps the old one,
      // as an upgrade does. Writing into the file of a running program would be refused by the
      // system.
      std::filesystem::rename(dir.file("upgrade"), program);
    } else if (c.change == Change::removed) {
      std::filesystem::remove(program);
    }
    // The file appears only after the change, so its presence tells the probe that the program
    // file has reached its final condition.
    zptest::writeFile(go, "");
    ASSERT_EQ(probe.wait(), 0);
    const std::string text = zptest::readFile(dir.file("config/autostart/zirpomat.desktop"));
    EXPECT_NE(text.find("\nExec=" + desktop_exec_value(program) + "\n"), std::string::npos) << text;
  }
}

TEST(SetAutostart, AFailedWriteIsReported) {
  zptest::TempDir dir;
  // A plain file stands where the configuration folder should be, so nothing can be created below
  // it.
  zptest::writeFile(dir.file("plain-file"), "");
  {
    zptest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("plain-file"));
    const Result result = set_autostart(true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Not a directory");
    // Removal fails here too, unlike the removal of an entry that is merely absent.
    EXPECT_FALSE(set_autostart(false).ok);
  }
  zptest::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
  // A directory occupies the entry's own path, and the folder inside keeps it from being empty, so
  // a file cannot take its place.
  std::filesystem::create_directories(dir.file("config/autostart/zirpomat.desktop/inside"));
  expectResult(set_autostart(true), false, "Is a directory");
}

}  // namespace
}  // namespace zp::shell
