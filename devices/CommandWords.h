// A device's own commands as one table per class: the command word and what
// it does. A command line is read as the device base reads it
// (CDeviceGeneric::SplitCommand): the word is the text before the first
// blank, compared without regard to case, and the arguments after it are
// the handler's to read; those it does not read are ignored, so
// "SingleMeasurement now" is "SingleMeasurement".
//
// Each class keeps its table in a static member function (its handlers, as
// lambdas there, reach the class's own members) and registers it once in
// its source (CommandWordsRegistration). CDeviceGeneric::ExecuteCommand
// walks the class chain of the device it runs a command for, the root's
// table first, so that no class repeats the base's call; a table that
// answers only while the device is active makes the walk answer 52 from it
// on. CDeviceGeneric::GetCommandWords names the words of that walk, which
// the remote reference's check reads.
#pragma once

#include <string>
#include <vector>

#include "StringUtil.h"

class CDeviceGeneric;
struct CRuntimeClass;

namespace travo {

using CommandArgs = std::vector<std::string>;

// What a table answers for a word it does not have (CDeviceGeneric's
// kNotHandled).
inline constexpr int kCommandWordNotHandled = 100;

template <class App>
struct CommandWord {
  const char* word;
  // The command's status; `reply` is empty when it is called.
  int (*run)(App& app, const CommandArgs& args, std::string& reply);
};

template <class App>
using CommandWordTable = std::vector<CommandWord<App>>;

// Runs the entry of `line`'s word; kCommandWordNotHandled when the table
// has none.
template <class App>
int RunCommandWord(const CommandWordTable<App>& table, App& app, const std::string& line, std::string& reply) {
  std::string word;
  std::vector<std::string> args;
  app.SplitCommand(line, word, args);
  for (const CommandWord<App>& entry : table)
    if (EqualNoCase(word, entry.word)) return entry.run(app, args, reply);
  return kCommandWordNotHandled;
}

// Appends the table's words to `words`.
template <class App>
void AddCommandWords(const CommandWordTable<App>& table, std::vector<std::string>& words) {
  for (const CommandWord<App>& entry : table) words.emplace_back(entry.word);
}

// Whether a class's table, and every table the walk reaches after it,
// answers only while the device is active (52 otherwise, for every word
// from there on).
enum class CommandWordsWhen { kAlways, kWhileActive };

// One class's table as the walk of the class chain sees it.
struct ClassCommandWords {
  const CRuntimeClass* owner = nullptr;
  CommandWordsWhen when = CommandWordsWhen::kAlways;
  // A class it derives from whose table it does not take (null: none); the
  // classes below that one keep theirs.
  const CRuntimeClass* withheld = nullptr;
  // Null for a class that only withholds a table.
  void (*words)(std::vector<std::string>& words) = nullptr;
  int (*run)(CDeviceGeneric& device, const std::string& line, std::string& reply) = nullptr;
};

// Adds a class's entry; at static initialisation, once per class.
void RegisterClassCommandWords(const ClassCommandWords& entry);
// The tables that answer for an object of `cls`: its own and those of the
// classes it derives from, the root's first, without the withheld ones.
std::vector<const ClassCommandWords*> CommandWordsOfClassChain(const CRuntimeClass* cls);

// Registers App::Commands() for objects of App and of its subclasses; App
// names this registration its friend when the table is private.
template <class App>
struct CommandWordsRegistration {
  explicit CommandWordsRegistration(CommandWordsWhen when = CommandWordsWhen::kAlways) {
    ClassCommandWords entry;
    entry.owner = App::GetThisClass();
    entry.when = when;
    entry.words = [](std::vector<std::string>& words) { AddCommandWords(App::Commands(), words); };
    entry.run = [](CDeviceGeneric& device, const std::string& line, std::string& reply) {
      return RunCommandWord(App::Commands(), static_cast<App&>(device), line, reply);
    };
    RegisterClassCommandWords(entry);
  }
};

// Registers that App does not take the table of `withheld`, one of the
// classes it derives from.
template <class App>
struct CommandWordsWithheld {
  explicit CommandWordsWithheld(const CRuntimeClass* withheld) {
    ClassCommandWords entry;
    entry.owner = App::GetThisClass();
    entry.withheld = withheld;
    RegisterClassCommandWords(entry);
  }
};

}  // namespace travo
