// A test-only server process for the end-to-end tests of the remote-control
// road (RemoteEndToEndTest.cpp); not part of the product.
//
// It stands up what the program has on that road: the application object
// with its services, the global remote device "Global" made by its class
// name, the local command socket and the TCP command server; behind them a
// simulated USB instrument (product 0x1003, serial "ABC123") in place of
// libusb, so Global's datagram relay reaches a real driver library and USB
// transport. The instrument answers request 0/9/3 with error 0x1234.
//
//   travo_remote_test_server [port]      (port 0 or none: a free port)
//
// On success it prints "PORT <n>" on stdout; when the server cannot listen,
// "FAIL <why>" and ends with 1. Then this thread plays the GUI thread until
// stdin reaches its end or SIGTERM comes, and the process shuts down cleanly
// and ends with 0. It runs with the environment it is given: the tests hand
// it their private HOME, XDG and temporary folders.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "DeviceRemoteCatcherGlobal.h"
#include "RemoteServer.h"
#include "SimEzUsb.h"
#include "TrevanorApp.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "services/GuiDispatcher.h"
#include "usb/UsbLayer.h"

namespace {

// The status text "Global|Get StatusMessage" answers.
constexpr const char* kStatusText = "Remote test server ready";

// Waits for the end of stdin or for SIGTERM (blocked in every thread, taken
// here through a signalfd), then sets `stop` and wakes the GUI loop.
void WatchForTheEnd(int signalFd, std::atomic<bool>& stop, travo::IGuiDispatcher& gui) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the end of stdin (or an error on it)
    }
  }
  stop = true;
  gui.Post([] {});
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (port < 0 || port > 65535) {
    std::printf("FAIL bad port %s\n", argv[1]);
    return 2;
  }

  // SIGTERM is blocked before any thread starts, so every thread inherits
  // the mask and only the watcher's signalfd takes it.
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  const int signalFd = ::signalfd(-1, &terminate, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::printf("FAIL signalfd\n");
    return 1;
  }

  // The simulated instrument behind Tamsel, before anything can open it.
  auto usb = std::make_unique<travo::sim::SimEzUsb>();
  travo::sim::SimInstrument& instrument = *usb->Attach(0, 0x1003, "ABC123").instrument;
  instrument.SetHandler(0, 9, 3, [](const travo::sim::SimRequest&) { return travo::sim::SimReply::Error(0x1234); });
  travo::usb::SetUsbLayer(usb.get());

  int exitCode = 0;
  {
    travo::ManualGuiDispatcher gui;
    travo::ScopedGuiDispatcher scopedGui(gui);
    std::unique_ptr<CObject> global(CRuntimeClass::CreateObject("CDeviceRemoteCatcherGlobal"));
    auto app = std::make_unique<CTrevanorApp>();
    app->InstallServices();
    app->SetGlobalRemote(global.get());
    app->SetStatusMessage(kStatusText);
    if (app->CreateCommandWindow() != 0) std::fprintf(stderr, "remote test server: no local command socket\n");
    app->m_nRemotePort = static_cast<uint16_t>(port);
    if (!global) {
      std::printf("FAIL CDeviceRemoteCatcherGlobal is not linked\n");
      exitCode = 1;
    } else if (app->StartRemoteServer() != 0) {
      std::printf("FAIL %s\n", app->RemoteServer()->LastError().c_str());
      exitCode = 1;
    } else {
      std::printf("PORT %u\n", static_cast<unsigned>(app->RemoteServer()->BoundPort()));
    }
    std::fflush(stdout);

    if (exitCode == 0) {
      std::atomic<bool> stop{false};
      std::thread watcher(WatchForTheEnd, signalFd, std::ref(stop), std::ref(gui));
      while (!stop) gui.WaitAndRun(std::chrono::seconds(1));
      watcher.join();
    }

    // The servers stop and the dispatcher ends with the application; what
    // was posted meanwhile runs on a dispatcher with nothing left to do.
    app.reset();
    gui.RunPending();
    global.reset();
  }
  // Global's relay channels hold the simulated controller open.
  for (int channel = 0; channel < travo::link::Channels().Count(); ++channel) VelkAPI_Close(channel);
  travo::usb::SetUsbLayer(nullptr);
  usb.reset();
  ::close(signalFd);
  return exitCode;
}
