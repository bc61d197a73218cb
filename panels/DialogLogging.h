// CDialogLogging: the small modeless window shown while a device or
// measurement application logs data. It counts down to the next sample,
// shows the samples taken and planned, fills the clock button (1302) with
// the progress of the present interval, takes the next sample at once when
// that button is clicked, and can be dragged by its body. Every logging
// window of the run opens where the last one was dragged to.
//
// Devices reach it through travo::IDeviceUi::CreateLoggingWindow
// (CreateLoggingWindow below). GUI thread only.
#pragma once

#include <QDialog>
#include <QPointF>
#include <cstdint>
#include <memory>
#include <string>

#include "DeviceUi.h"

class CDeviceGeneric;
class CXButtonXPClock;
class QLabel;
class QMouseEvent;

class CDialogLogging : public QDialog, public travo::ILoggingWindow {
  Q_OBJECT

 public:
  enum : int { kTemplateId = 329, kIdStatus = 1291, kIdClock = 1302, kIconClock = 341 };

  explicit CDialogLogging(QWidget* parent = nullptr);
  ~CDialogLogging() override;

  // Stores the device, resets the last update and shows the window unless
  // `showCommand` is 0 (hidden).
  bool Create(QWidget* parent, int showCommand, CDeviceGeneric* device);
  // At most every 100 ms (travo::Clock()): countdown, counters and clock.
  void UpdateStatus() override;
  // The device's next sample is due now.
  void TakeNextSampleNow();

  CDeviceGeneric* GetDevice() const { return m_pDevice; }
  // The status text as the system writes it (lines end in "\r").
  const std::string& GetStatusText() const { return m_statusText; }
  CXButtonXPClock* ClockButton() const { return m_clock; }

  // Forgets the run-wide window position (tests).
  static void ResetStoredPosition();

 protected:
  void showEvent(QShowEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void OnInitDialog();

  QLabel* m_status = nullptr;
  CDeviceGeneric* m_pDevice = nullptr;
  uint32_t m_lastUpdate = 0;
  bool m_dragArmed = true;
  QPointF m_anchor;
  CXButtonXPClock* m_clock = nullptr;
  std::string m_statusText;
  bool m_initialised = false;
};

namespace travo {
// The logging window of `device` (a CDeviceGeneric), shown, titled `text`;
// null for any other object.
std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device);
}  // namespace travo
