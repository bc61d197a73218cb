// An application's own commands as one table per class: the command word
// and what it does. A command line is read as the device base reads it
// (CDeviceGeneric::SplitCommand): the word is the text before the first
// blank, compared without regard to case, and the arguments after it are
// the handler's to read; those it does not read are ignored, so
// "SingleMeasurement now" is "SingleMeasurement".
//
// Each class keeps its table in a static member function (its handlers, as
// lambdas there, reach the class's own members) and names its words through
// CAlgorithmBase::GetCommandWords, which the remote reference's check reads.
#pragma once

#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "StringUtil.h"

namespace travo {

using CommandArgs = std::vector<std::string>;

template <class App>
struct CommandWord {
  const char* word;
  // The command's status; `reply` is empty when it is called.
  int (*run)(App& app, const CommandArgs& args, std::string& reply);
};

template <class App>
using CommandWordTable = std::vector<CommandWord<App>>;

// Runs the entry of `line`'s word; CDeviceGeneric::kNotHandled (100) when
// the table has none.
template <class App>
int RunCommandWord(const CommandWordTable<App>& table, App& app, const std::string& line, std::string& reply) {
  std::string word;
  std::vector<std::string> args;
  app.SplitCommand(line, word, args);
  for (const CommandWord<App>& entry : table)
    if (EqualNoCase(word, entry.word)) return entry.run(app, args, reply);
  return CDeviceGeneric::kNotHandled;
}

// Appends the table's words to `words`.
template <class App>
void AddCommandWords(const CommandWordTable<App>& table, std::vector<std::string>& words) {
  for (const CommandWord<App>& entry : table) words.emplace_back(entry.word);
}

}  // namespace travo
