// Helpers of the property-sheet tests: a Velk driver that counts its link
// calls, pages with a chosen class name, and acting on the next modal dialog.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>

#include "Object.h"
#include "VelkDriverGeneric.h"
#include "VelkPropertyPage.h"

namespace travo::test {

// An emulated Velk driver (requests succeed without traffic while the link
// is open) that counts connects and disconnects. `connectResult` other than
// 0 fails the connect; `connectOpensLink` false answers 0 without opening
// the link, so the requests that follow fail with 52.
class CountingVelkDriver : public CVelkDriverGeneric {
 public:
  CountingVelkDriver() : CVelkDriverGeneric(1, 0) {}

  int Connect() override {
    ++connects;
    connectDescriptor = GetDescriptor();
    connectRate = GetBaudRate();
    if (connectResult != 0) return connectResult;
    if (!connectOpensLink) return 0;
    // The base connect closes the link first; that is not the caller's close.
    const int before = disconnects;
    const int result = CVelkDriverGeneric::Connect();
    disconnects = before;
    return result;
  }
  int Disconnect() override {
    ++disconnects;
    return CVelkDriverGeneric::Disconnect();
  }

  int connectResult = 0;
  bool connectOpensLink = true;
  int connects = 0;
  int disconnects = 0;
  std::string connectDescriptor;
  int connectRate = 0;
};

// A page that claims the run-time class name it is given and counts what
// the sheet asks of it.
class NamedTestPage : public CVelkPropertyPage {
 public:
  explicit NamedTestPage(const std::string& className, bool remembers = true)
      : CVelkPropertyPage(0, QString::fromStdString(className)),
        m_name(className),
        m_class{m_name.c_str(), nullptr, CVelkPropertyPage::GetThisClass()},
        m_remembers(remembers) {}

  const CRuntimeClass* GetRuntimeClass() const override { return &m_class; }
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }

  int oks = 0;
  int cancels = 0;

 protected:
  bool RemembersPage() const override { return m_remembers; }

 private:
  std::string m_name;
  CRuntimeClass m_class;
  bool m_remembers;
};

// Runs `act` with the modal dialog that is up once the event loop runs next
// (null when none is); the dialog must be of type T, else `act` gets null.
template <class T>
void OnNextModal(std::function<void(T*)> act) {
  QTimer::singleShot(0, [act = std::move(act)] { act(qobject_cast<T*>(QApplication::activeModalWidget())); });
}

}  // namespace travo::test
