// Test doubles the view tests share: a live document that names its device,
// and a view host that records what the views ask of the application.
#pragma once

#include <vector>

#include "Object.h"
#include "ViewBase.h"

class CMeasurementGeneric;

namespace viewtest {

class LiveDocument : public CObject, public travo::ILiveDocument {
 public:
  explicit LiveDocument(CObject* device) : m_device(device) {}
  CObject* GetDocumentDevice() const override { return m_device; }

 private:
  CObject* m_device;
};

class RecordingViewHost : public travo::IViewHost {
 public:
  void ShowMeasurement(CMeasurementGeneric* record) override { shown.push_back(record); }
  void RunApplicationCommand(unsigned id) override { commands.push_back(id); }
  std::vector<CMeasurementGeneric*> shown;
  std::vector<unsigned> commands;
};

}  // namespace viewtest
