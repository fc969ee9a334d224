#pragma once
// The messages of the page's script to the shell, as the main thread reads them: a head of JSON members and, for a
// command call, the argument object's JSON text on the line after it, which only the command itself parses. Large
// arguments come ahead of their call in pieces, messages of the kind "args".
#include <nlohmann/json.hpp>

#include <string>

namespace zp::window {

struct ShellMessage {
  nlohmann::json head;   // the message's members; not an object when the message is unreadable
  std::string argsJson;  // an invoke's whole argument text, with the pieces sent ahead of it (empty: none)
};

class ShellMessageReader {
 public:
  // Main thread, for every message in the order the page sent them; parses the head alone, so its cost does not
  // grow with a command's arguments. A piece is kept until its call comes.
  ShellMessage read(std::string text);
  // A new document: pieces of the old one's calls are dropped.
  void reset() { pieces_.clear(); }

 private:
  std::string pieces_;
};

// Whether `json` looks like a JSON object (its first character that is no white space is "{"); the command parses it.
bool looksLikeJsonObject(const std::string& json);

}  // namespace zp::window
