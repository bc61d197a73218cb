// The simulated instrument's variable descriptions and its flash-config
// request, for the variables page's tests: the instrument model keeps the
// values, these answer the description request (class 0, command 17, module
// 13) and the configuration store (command 9).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimInstrument.h"

namespace travo::test {

class VariableCatalogue {
 public:
  // Ids without a description or answer code answer this.
  static constexpr int kNoSuchVariable = sim::SimInstrument::kUnknownCommand;

  explicit VariableCatalogue(sim::SimInstrument& instrument) : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    instrument.SetHandler(0, 17, 13, [state](const sim::SimRequest& request) {
      if (request.data.size() < 8) return sim::SimReply::Error(kNoSuchVariable);
      const std::pair<int, int> key{Int(request.data, 0), Int(request.data, 4)};
      ++state->infoRequests;
      if (auto code = state->codes.find(key); code != state->codes.end()) return sim::SimReply::Error(code->second);
      auto entry = state->entries.find(key);
      if (entry == state->entries.end()) return sim::SimReply::Error(kNoSuchVariable);
      std::vector<uint8_t> reply;
      for (uint32_t value : {entry->second.type, entry->second.attributes})
        for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(value >> (8 * i)));
      reply.insert(reply.end(), entry->second.name.begin(), entry->second.name.end());
      reply.push_back(0);
      return sim::SimReply::Data(reply);
    });
    instrument.SetHandler(0, 9, 13, [state](const sim::SimRequest&) {
      ++state->flashRequests;
      if (state->flashHook) state->flashHook();
      const int result = state->flashResult;
      return result == 0 ? sim::SimReply::Data({}) : sim::SimReply::Error(result);
    });
  }

  void Describe(int tree, int id, uint32_t type, uint32_t attributes, const std::string& name) {
    m_state->entries[{tree, id}] = Entry{type, attributes, name};
  }
  // The description request of tree.id answers `code`.
  void Answer(int tree, int id, int code) { m_state->codes[{tree, id}] = code; }
  int InfoRequests() const { return m_state->infoRequests; }

  void SetFlashResult(int code) { m_state->flashResult = code; }
  int FlashRequests() const { return m_state->flashRequests; }
  // Runs while the instrument stores its configuration.
  void SetFlashHook(std::function<void()> hook) { m_state->flashHook = std::move(hook); }

 private:
  struct Entry {
    uint32_t type = 0;
    uint32_t attributes = 0;
    std::string name;
  };
  struct State {
    std::map<std::pair<int, int>, Entry> entries;
    std::map<std::pair<int, int>, int> codes;
    std::atomic<int> infoRequests{0};
    std::atomic<int> flashResult{0};
    std::atomic<int> flashRequests{0};
    std::function<void()> flashHook;
  };
  static int Int(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return static_cast<int>(value);
  }

  std::shared_ptr<State> m_state;
};

}  // namespace travo::test
