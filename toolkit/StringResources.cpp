#include "StringResources.h"

#include <mutex>

namespace travo {

namespace {

struct Table {
  std::mutex lock;
  std::map<unsigned, std::string> texts;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

void SetStringResource(unsigned id, const std::string& text) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.texts[id] = text;
}

void SetStringResources(const std::map<unsigned, std::string>& texts) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (const auto& [id, text] : texts) table.texts[id] = text;
}

std::optional<std::string> LoadStringResource(unsigned id) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto found = table.texts.find(id);
  if (found == table.texts.end()) return std::nullopt;
  return found->second;
}

void ClearStringResources() {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.texts.clear();
}

}  // namespace travo
