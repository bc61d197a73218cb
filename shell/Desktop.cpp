// The desktop services: the recording fakes and the program's own, on Qt
// Multimedia (sounds), D-Bus (logind's sleep inhibitor), the system tray and
// libusb's hot-plug notification.
#include "Desktop.h"

#include <libusb.h>
#include <unistd.h>

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QIcon>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QUrl>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "Format.h"
#include "GlobalProtocol.h"
#include "QueuedCall.h"

namespace travo {

// ---- Recording fakes.

void RecordingSoundOutput::Beep(int frequencyHz, int durationMs) {
  calls.push_back(StrFormat("Beep %d %d", frequencyHz, durationMs));
}
void RecordingSoundOutput::PlayWave(int resourceNumber) { calls.push_back(StrFormat("Wave %d", resourceNumber)); }

bool RecordingStandbyInhibitor::Inhibit() {
  if (refuse) return false;
  if (!held) ++inhibits;
  held = true;
  return true;
}
void RecordingStandbyInhibitor::Release() { held = false; }

bool RecordingTrayIcon::Apply(int operation) {
  operations.push_back(operation);
  if (operation == kDelete) {
    const bool was = shown;
    shown = false;
    return was;
  }
  shown = true;
  return true;
}

bool RecordingDeviceArrival::Register(std::function<void()> onChange) {
  ++registrations;
  changed = std::move(onChange);
  return true;
}

Desktop Desktop::Recording() {
  Desktop desktop;
  desktop.sound = std::make_unique<RecordingSoundOutput>();
  desktop.standby = std::make_unique<RecordingStandbyInhibitor>();
  desktop.tray = std::make_unique<RecordingTrayIcon>();
  desktop.arrival = std::make_unique<RecordingDeviceArrival>();
  return desktop;
}

namespace {

// ---- Sounds.

class QtSoundOutput final : public ISoundOutput {
 public:
  // The first look for the audio device starts the media backend, which
  // takes long (the sound server is asked, and may not answer): done once
  // here, at start-up, and not when a finished run beeps on the GUI thread.
  // The backend keeps its device list current from then on.
  QtSoundOutput() { QMediaDevices::defaultAudioOutput(); }

  void Beep(int frequencyHz, int durationMs) override {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || frequencyHz <= 0 || durationMs <= 0) return;
    QAudioFormat format;
    format.setSampleRate(22050);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return;
    const int count = format.sampleRate() * durationMs / 1000;
    QByteArray samples(count * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<int16_t*>(samples.data());
    for (int i = 0; i < count; ++i) {
      // Short ramps at both ends keep the tone from clicking.
      const double ramp = std::min({1.0, i / 100.0, (count - i) / 100.0});
      out[i] = static_cast<int16_t>(8000.0 * ramp * std::sin(2.0 * M_PI * frequencyHz * i / format.sampleRate()));
    }
    auto* buffer = new QBuffer;
    buffer->setData(samples);
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(device, format);
    buffer->setParent(sink);
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
      if (state == QAudio::IdleState || state == QAudio::StoppedState) sink->deleteLater();
    });
    sink->start(buffer);
  }

  void PlayWave(int resourceNumber) override {
    if (QMediaDevices::defaultAudioOutput().isNull()) return;
    auto& effect = m_effects[resourceNumber];
    if (!effect) {
      effect = std::make_unique<QSoundEffect>();
      effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1").arg(resourceNumber)));
    }
    effect->play();
  }

 private:
  std::map<int, std::unique_ptr<QSoundEffect>> m_effects;
};

// ---- Standby: logind's "sleep" inhibitor, held as a file descriptor.

class LogindStandbyInhibitor final : public IStandbyInhibitor {
 public:
  ~LogindStandbyInhibitor() override { Release(); }

  bool Inhibit() override {
    if (m_fd >= 0) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) return false;
    manager.setTimeout(2000);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Trevanor"),
                     QStringLiteral("Measurements may be running"), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) {
      g_GlobalProtocol.LogInfo(("Standby not refused: " + reply.error().message().toStdString()).c_str(), __FILE__,
                               __LINE__);
      return false;
    }
    m_fd = ::dup(reply.value().fileDescriptor());
    return m_fd >= 0;
  }

  void Release() override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  bool IsHeld() const override { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// ---- Tray.

class QtTrayIcon final : public ITrayIcon {
 public:
  QtTrayIcon() {
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger && m_clicked) m_clicked();
    });
  }

  bool Apply(int operation) override {
    if (operation == kDelete) {
      const bool was = m_icon.isVisible();
      m_icon.hide();
      return was;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    m_icon.setIcon(QIcon(QStringLiteral(":/icons/128")));
    m_icon.setToolTip(QStringLiteral("Trevanor").left(63));
    m_icon.show();
    return true;
  }

  bool IsShown() const override { return m_icon.isVisible(); }
  void SetClickedCallback(std::function<void()> clicked) override { m_clicked = std::move(clicked); }

 private:
  QSystemTrayIcon m_icon;
  std::function<void()> m_clicked;
};

// ---- Device arrival: libusb hot-plug on a thread of its own; each event
// is handed to the GUI thread.

class LibusbDeviceArrival final : public IDeviceArrival {
 public:
  ~LibusbDeviceArrival() override { Unregister(); }

  bool Register(std::function<void()> changed) override {
    Unregister();
    if (libusb_init(&m_context) != 0) {
      m_context = nullptr;
      return false;
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) ||
        libusb_hotplug_register_callback(
            m_context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
            LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &LibusbDeviceArrival::OnEvent,
            this, &m_handle) != LIBUSB_SUCCESS) {
      libusb_exit(m_context);
      m_context = nullptr;
      return false;
    }
    m_changed = std::move(changed);
    m_receiver = new QObject;
    m_stop = false;
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        timeval limit{0, 500000};
        libusb_handle_events_timeout_completed(m_context, &limit, nullptr);
      }
    });
    return true;
  }

  void Unregister() override {
    if (!m_context) return;
    m_stop = true;
    libusb_hotplug_deregister_callback(m_context, m_handle);
    libusb_interrupt_event_handler(m_context);
    if (m_thread.joinable()) m_thread.join();
    libusb_exit(m_context);
    m_context = nullptr;
    delete m_receiver.data();
    m_changed = nullptr;
  }

 private:
  static int LIBUSB_CALL OnEvent(libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
    auto* arrival = static_cast<LibusbDeviceArrival*>(self);
    if (QObject* receiver = arrival->m_receiver.data())
      PostQueued(receiver, [arrival] {
        if (arrival->m_changed) arrival->m_changed();
      });
    return 0;
  }

  libusb_context* m_context = nullptr;
  libusb_hotplug_callback_handle m_handle = 0;
  std::function<void()> m_changed;
  // Lives on the GUI thread; queued calls die with it.
  QPointer<QObject> m_receiver;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace

Desktop Desktop::Real() {
  Desktop desktop;
  desktop.sound = std::make_unique<QtSoundOutput>();
  desktop.standby = std::make_unique<LogindStandbyInhibitor>();
  desktop.tray = std::make_unique<QtTrayIcon>();
  desktop.arrival = std::make_unique<LibusbDeviceArrival>();
  return desktop;
}

}  // namespace travo
