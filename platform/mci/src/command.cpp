/*
 * Cuts a command string into words, then gives them their roles: the first is the verb, the second
 * the device, and the rest set flags or are kept. Because the cutting comes first, an unterminated
 * quote is reported even when the verb is unknown too.
 */
#include "zev/mci/command.h"

#include <array>
#include <cctype>

#include "zev/mci/mci.h"

namespace zev::mci {

namespace {

constexpr std::array<std::string_view, 21> kVerbs = {
    "open",   "close", "capability", "record",  "stop",      "save",    "status",
    "play",   "seek",  "pause",      "resume",  "step",      "cue",     "window",
    "put",    "where", "update",     "realize", "configure", "sysinfo", "set"};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

uint32_t ParseCommand(std::string_view text, Command &out) {
  out = Command{};
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSpace(text[i])) {
      ++i;
      continue;
    }
    std::string word;
    // A quote counts only at the start of a word; in a"b c" it is an ordinary character and the
    // space still splits.
    if (text[i] == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos)
        return kMissingParameter;
      word.assign(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      while (i < text.size() && !IsSpace(text[i]))
        word.push_back(text[i++]);
    }
    words.push_back(std::move(word));
  }
  if (words.empty())
    return kMissingCommandString;
  out.verb = Lower(words[0]);
  bool known = false;
  for (std::string_view v : kVerbs)
    known = known || v == out.verb;
  if (!known)
    return kUnrecognizedCommand;
  // A quoted empty word ("") is kept as a word, hence the second test.
  if (words.size() < 2 || words[1].empty())
    return kMissingDeviceName;
  out.device = words[1];
  for (size_t w = 2; w < words.size(); ++w) {
    if (SameWord(words[w], "wait"))
      out.wait = true;
    else if (SameWord(words[w], "notify"))
      out.notify = true;
    else
      out.words.push_back(std::move(words[w]));
  }
  return kOk;
}

}  // namespace zev::mci
