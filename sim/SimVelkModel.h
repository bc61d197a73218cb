// The instrument model behind a simulated instrument, for tests only: what a
// Velk instrument keeps and how it answers the requests of the Velk driver.
//
// A model is attached to one SimInstrument and installs a handler for every
// request address of its handler table (HandlerTable below); one model per
// instrument, and the instrument must outlive it. The model holds:
// - the identity: ordered "key=value" entries that make the instrument's
//   identity text (taken over from the instrument at attachment);
// - typed common variables group.id.index (6 integer, 7 text, 15 float);
//   every write is recorded in order, reads of a variable can be made to
//   fail with an error code, and a variable never written reads as the
//   integer 0 (the serial number 0.10.0 as the identity's "SNHW");
// - the self-test result (variable 0.17.0);
// - volumes, files and flash (Files(), SimVelkFiles.h);
// - analog outputs with the temperature elements they drive, and acquisition
//   blocks (Outputs(), SimVelkOutputs.h): the system value 0.18.0 and flag C
//   of the flag word 0.5.0 read as the elements give them, and a write of
//   0.24.0 reaches the elements;
// - a polarimeter (Polarimeter(), SimVelkPolarimeter.h): once enabled it
//   answers the acquisition requests in place of the plain blocks;
// - a polarization controller (PolController(), SimVelkPolController.h):
//   once enabled it answers the controller's requests and the polarimeter's
//   samples follow its output; its clock counter reads as 0.22.0.
// - a GPIB master port (GpibMaster(), SimVelkGpibMaster.h) with SCPI
//   instrument models at chosen addresses.
// - a trigger loopback cable (SetTriggerLoopback) from the trigger output to
//   the trigger input, whose pulse count 0.18.0 then reads.
// Further parts of the instrument add their state here and their rows to
// the handler table.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SimInstrument.h"
#include "SimVelkFiles.h"
#include "SimVelkGpibMaster.h"
#include "SimVelkOutputs.h"
#include "SimVelkPolController.h"
#include "SimVelkPolarimeter.h"

namespace travo::sim {

class SimVelkModel {
 public:
  static constexpr int kTypeInt = 6;
  static constexpr int kTypeText = 7;
  static constexpr int kTypeFloat = 15;

  using Address = std::tuple<int, int, int>;  // group, id, index

  // One variable write as the instrument got it.
  struct VariableWrite {
    int group = 0;
    int id = 0;
    int index = 0;
    int type = 0;
    std::vector<uint8_t> value;  // 4 bytes, or the text with its zero

    Address Where() const { return {group, id, index}; }
    int32_t Int() const;
    float Float() const;
    std::string Text() const;  // up to the zero
  };

  // Installs the handlers on `instrument`, which must outlive the model.
  explicit SimVelkModel(SimInstrument& instrument);
  SimVelkModel(const SimVelkModel&) = delete;
  SimVelkModel& operator=(const SimVelkModel&) = delete;

  SimInstrument& Instrument() { return m_instrument; }

  // --- Identity.
  // Replaces the value of `key`, or appends the key.
  void SetIdentityKey(const std::string& key, const std::string& value);
  void RemoveIdentityKey(const std::string& key);
  std::string IdentityText() const;

  // --- Common variables.
  void SetVariable(int group, int id, int index, int32_t value);
  void SetVariableFloat(int group, int id, int index, float value);
  void SetVariableText(int group, int id, int index, const std::string& text);
  int32_t VariableInt(int group, int id, int index) const;
  std::string VariableText(int group, int id, int index) const;
  // Reads of the variable answer with `error` (0 lets them succeed again).
  void FailRead(int group, int id, int index, int error);
  // Every write, oldest first; or only those of one variable.
  std::vector<VariableWrite> Writes() const;
  std::vector<VariableWrite> WritesOf(int group, int id, int index) const;
  void ClearWrites();

  // --- Self-test.
  void SetSelfTestResult(uint32_t result) { SetVariable(0, 17, 0, static_cast<int32_t>(result)); }

  // --- Files and flash; outputs, temperature elements and acquisition.
  SimVelkFiles& Files() { return m_files; }
  SimVelkOutputs& Outputs() { return m_outputs; }
  SimVelkPolarimeter& Polarimeter() { return m_polarimeter; }
  SimVelkPolController& PolController() { return m_polController; }
  // The GPIB master port with its SCPI instruments (SimVelkGpibMaster.h).
  SimVelkGpibMaster& GpibMaster() { return m_gpibMaster; }

  // --- Trigger loopback. With the cable in, every rise of the trigger output
  // (field 0x0C of the flag word 0.5.0 turning to 0x04) counts one pulse at
  // the trigger input, except the next `lostPulses` ones, and 0.18.0 reads
  // that count instead of the temperature elements' value. A flag-word write
  // that prepares the input (field 0x30 = 0x10) without moving the output
  // clears the count.
  void SetTriggerLoopback(bool connected, int lostPulses = 0);
  // A pulse that reaches the trigger input from another instrument on the
  // cable (a laser's step trigger): counted like a loopback pulse, and only
  // while the cable is in.
  void InjectTriggerPulse();

 private:
  struct Variable {
    int type = kTypeInt;
    std::vector<uint8_t> value = std::vector<uint8_t>(4, 0);
  };
  using Handler = SimReply (SimVelkModel::*)(const SimRequest&);
  struct HandlerRow {
    uint16_t typeCode;
    uint8_t command;
    uint8_t module;
    Handler handler;
  };

  // Every request address the model answers.
  static const std::vector<HandlerRow>& HandlerTable() {
    static const std::vector<HandlerRow> table = {
        {0, 0, 0, &SimVelkModel::OnIdentity},
        {0, 15, 13, &SimVelkModel::OnVariableWrite},
        {0, 16, 13, &SimVelkModel::OnVariableRead},
        {0, 19, 0, &SimVelkModel::OnFiles},  // file checksum, or system block 19 without payload
        {1, 0, 10, &SimVelkModel::OnFiles},
        {1, 1, 0, &SimVelkModel::OnFiles},
        {1, 2, 3, &SimVelkModel::OnFiles},
        {1, 3, 0, &SimVelkModel::OnFiles},
        {1, 4, 7, &SimVelkModel::OnFiles},
        {1, 5, 0, &SimVelkModel::OnFiles},
        {1, 6, 0, &SimVelkModel::OnFiles},
        {1, 7, 0, &SimVelkModel::OnFiles},
        {1, 8, 7, &SimVelkModel::OnFiles},
        {1, 9, 0, &SimVelkModel::OnFiles},
        {1, 10, 0, &SimVelkModel::OnFiles},
        {1, 11, 7, &SimVelkModel::OnFiles},
        {1, 12, 0, &SimVelkModel::OnFiles},
        {1, 13, 0, &SimVelkModel::OnFiles},
        {0, 18, 0, &SimVelkModel::OnOutputs},
        {0, 27, 0, &SimVelkModel::OnOutputs},
        {4, 1, 13, &SimVelkModel::OnOutputs},
        {6, 43, 16, &SimVelkModel::OnOutputs},
        {6, 44, 13, &SimVelkModel::OnAcquisition},
        {6, 45, 13, &SimVelkModel::OnAcquisition},
        {6, 2, 6, &SimVelkModel::OnPolarimeter},
        {6, 5, 6, &SimVelkModel::OnPolarimeter},
        {6, 7, 10, &SimVelkModel::OnPolarimeter},
        {6, 8, 16, &SimVelkModel::OnPolarimeter},
        {6, 19, 13, &SimVelkModel::OnPolarimeter},
        {6, 20, 13, &SimVelkModel::OnPolarimeter},
        {6, 25, 15, &SimVelkModel::OnPolarimeter},
        {6, 35, 13, &SimVelkModel::OnPolarimeter},
        {6, 46, 0, &SimVelkModel::OnPolarimeter},
        {6, 47, 13, &SimVelkModel::OnPolarimeter},
        {6, 49, 0, &SimVelkModel::OnPolarimeter},
        {6, 50, 0, &SimVelkModel::OnPolarimeter},
        {6, 51, 0, &SimVelkModel::OnPolarimeter},
        {4, 2, 9, &SimVelkModel::OnPolController},
        {4, 3, 16, &SimVelkModel::OnPolController},
        {4, 5, 16, &SimVelkModel::OnPolController},
        {4, 7, 6, &SimVelkModel::OnPolController},
        {4, 9, 13, &SimVelkModel::OnPolController},
        {4, 11, 16, &SimVelkModel::OnPolController},
        {6, 41, 13, &SimVelkModel::OnPolController},
        {0, 20, 0, &SimVelkModel::OnGpibMaster},
        {0, 21, 0, &SimVelkModel::OnGpibMaster},
        {0, 25, 0, &SimVelkModel::OnGpibMaster},
        {0, 22, 8, &SimVelkModel::OnGpibMaster},
        {0, 23, 13, &SimVelkModel::OnGpibMaster},
        {0, 26, 13, &SimVelkModel::OnGpibMaster},
    };
    return table;
  }

  SimReply OnIdentity(const SimRequest& request);
  SimReply OnVariableWrite(const SimRequest& request);
  SimReply OnVariableRead(const SimRequest& request);
  SimReply OnFiles(const SimRequest& request) { return m_files.Answer(request); }
  SimReply OnOutputs(const SimRequest& request) { return m_outputs.Answer(request); }
  SimReply OnPolarimeter(const SimRequest& request) { return m_polarimeter.Answer(request); }
  SimReply OnPolController(const SimRequest& request) { return m_polController.Answer(request); }
  SimReply OnGpibMaster(const SimRequest& request) { return m_gpibMaster.Answer(request); }
  SimReply OnAcquisition(const SimRequest& request) {
    return m_polarimeter.Enabled() ? m_polarimeter.Answer(request) : m_outputs.Answer(request);
  }

  void PublishIdentity();  // with m_mutex held

  SimInstrument& m_instrument;
  mutable std::recursive_mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_identity;
  std::map<Address, Variable> m_variables;
  std::map<Address, int> m_failingReads;
  std::vector<VariableWrite> m_writes;
  SimVelkFiles m_files;
  SimVelkOutputs m_outputs;
  SimVelkPolarimeter m_polarimeter{*this};
  SimVelkPolController m_polController{*this};
  SimVelkGpibMaster m_gpibMaster{*this};
  bool m_triggerCable = false;
  int m_lostPulses = 0;
  int32_t m_triggerPulses = 0;
};

}  // namespace travo::sim
