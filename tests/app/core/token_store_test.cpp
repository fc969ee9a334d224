// Run by token_session.sh inside private D-Bus sessions; each case names the session it needs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/command_table.h"
#include "core/token/secret_token_store.h"

namespace zp::shell {
namespace {

using namespace std::chrono_literals;

const std::string kKept =
    "\xc3\xbc"
    "ber-Sitzung-\xe2\x9c\x93 \"token\"";

struct Answer {
  bool ok = false;
  std::string text;
};

// Calls the window's entry point and waits for its answer.
Answer invoke(const std::string& name, const std::string& args) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Answer> answer;
  dispatch_command(name, args, [&](bool ok, std::string text) {
    std::lock_guard lock(mutex);
    answer = Answer{ok, std::move(text)};
    arrived.notify_all();
  });
  std::unique_lock lock(mutex);
  arrived.wait(lock, [&] { return answer.has_value(); });
  return *answer;
}

void expectAnswer(const Answer& answer, bool ok, const std::string& text) {
  EXPECT_EQ(answer.ok, ok) << answer.text;
  EXPECT_EQ(answer.text, text);
}

// Session with an unlocked keyring.
TEST(UnlockedKeyring, TokenCommandsSetReplaceGetAndClear) {
  expectAnswer(invoke("token_get", "{}"), true, "null");
  expectAnswer(invoke("token_set", R"({"token":"erstes"})"), true, "null");
  expectAnswer(invoke("token_set", R"({"token":"zweites"})"), true, "null");
  expectAnswer(invoke("token_get", "{}"), true, R"("zweites")");
  expectAnswer(invoke("token_clear", "{}"), true, "null");
  expectAnswer(invoke("token_get", "{}"), true, "null");
  expectAnswer(invoke("token_clear", "{}"), true, "null");
}

// First of two sessions with the same home.
TEST(UnlockedKeyring, StoresForALaterSession) {
  SecretTokenStore store;
  std::string error;
  ASSERT_TRUE(store.store(kKept, error)) << error;
}

// Second of two sessions with the same home.
TEST(UnlockedKeyring, ReadsWhatAnEarlierSessionStored) {
  SecretTokenStore store;
  std::optional<std::string> token;
  std::string error;
  ASSERT_TRUE(store.load(token, error)) << error;
  EXPECT_EQ(token, kKept);
  EXPECT_TRUE(store.clear(error)) << error;
}

// No session bus at all.
TEST(NoSecretService, EveryCallFailsWithAGermanText) {
  SecretTokenStore store;
  std::string error;
  std::optional<std::string> token;
  EXPECT_FALSE(store.store("x", error));
  EXPECT_EQ(error.rfind("Schlüsselbund nicht verfügbar: ", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(store.load(token, error));
  EXPECT_EQ(error.rfind("Schlüsselbund nicht verfügbar: ", 0), 0u) << error;
  const Answer clear = invoke("token_clear", "{}");
  EXPECT_FALSE(clear.ok);
  EXPECT_EQ(clear.text.rfind("Schlüsselbund nicht verfügbar: ", 0), 0u) << clear.text;
}

// A locked keyring whose unlock prompt shows on a display and is never answered.
TEST(LockedKeyring, GivesUpAfterTheWait) {
  SecretTokenStore store(1500ms);
  std::string error;
  EXPECT_FALSE(store.store("x", error));
  EXPECT_EQ(error, "Der Schlüsselbund hat nicht rechtzeitig geantwortet (gesperrt?)");
}

}  // namespace
}  // namespace zp::shell
