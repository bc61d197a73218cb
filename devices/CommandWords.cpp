#include "CommandWords.h"

#include <algorithm>

#include "Object.h"

namespace travo {

namespace {

// Filled at static initialisation, read only afterwards.
std::vector<ClassCommandWords>& Registry() {
  static std::vector<ClassCommandWords> registry;
  return registry;
}

const ClassCommandWords* Find(const CRuntimeClass* cls) {
  for (const ClassCommandWords& entry : Registry())
    if (entry.owner == cls) return &entry;
  return nullptr;
}

}  // namespace

void RegisterClassCommandWords(const ClassCommandWords& entry) {
  if (!Find(entry.owner)) Registry().push_back(entry);
}

std::vector<const ClassCommandWords*> CommandWordsOfClassChain(const CRuntimeClass* cls) {
  std::vector<const ClassCommandWords*> chain;
  std::vector<const CRuntimeClass*> withheld;
  for (; cls; cls = cls->m_pBaseClass) {
    const ClassCommandWords* entry = Find(cls);
    if (!entry) continue;
    const bool taken = std::find(withheld.begin(), withheld.end(), cls) == withheld.end();
    if (taken && entry->run) chain.push_back(entry);
    if (entry->withheld) withheld.push_back(entry->withheld);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace travo
