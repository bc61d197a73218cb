// The USB transport Tamsel (libTamsel.so): the transport interface of
// TransportApi.h over EZ-USB controllers, plus the service calls below that
// the program calls directly.
//
// Names that the transport resolves to a device file (the first form that
// fits wins):
// - a name already open, as it was asked for or as its device file;
// - "ezusb-N": exactly that device; another name containing "ezusb": the
//   first of ezusb-0 .. ezusb-15 that opens;
// - "PPPP_*<serial>" (PPPP a hexadecimal product id) or "USB::<serial>"
//   (product 0x1003): the first of ezusb-0 .. ezusb-15 with that product id
//   whose identity text has that "SNHW" value;
// - "PPPP_#IIII" (both hexadecimal): only ezusb-<IIII in decimal>, when its
//   product id is PPPP;
// - nine characters "PPPP_...." : the first of ezusb-0 .. ezusb-15 with that
//   product id;
// - anything else: the device file of that name.
//
// Every device opened starts the keep-alive thread, which sends the
// general-purpose command 0x42 to every open device once a second; closing
// the last device stops it. A failed bulk transfer marks its device failed
// (interface error 63) until it is reopened (API_Reconnect).
#pragma once

#include "TransportApi.h"

#define TAMSEL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Under the library lock: closes the device and opens it again; 1 when it
// opened.
TAMSEL_EXPORT int USBAPI_CheckAvail(const char* name);
// Under the library lock: one bulk transfer on exactly that pipe; the bytes
// moved, 0 on failure.
TAMSEL_EXPORT int USBAPI_PipePut(const char* name, int pipe, const unsigned char* buffer, int length);
TAMSEL_EXPORT int USBAPI_PipeGet(const char* name, int pipe, unsigned char* buffer, int length);
// Under the library lock: vendor and product id from the device descriptor;
// the descriptor bytes read (18), or 0 with both outputs 0.
TAMSEL_EXPORT int USBAPI_GetDevDescriptorIDs(const char* name, int* vendor, int* product);
// The controller status word, or -1.
TAMSEL_EXPORT int USBAPI_GetCtrlStatus(const char* name, int pipe);
// Loop-back of up to 62 bytes: length + 2 when the echo had the length sent,
// else -1.
TAMSEL_EXPORT int USBAPI_LoopBack(const char* name, int pipe, const unsigned char* tx, unsigned char* rx, int length);
// `count` loop-backs of 62 bytes compared with what was sent: -1 on a failed
// transfer, -2 on a mismatch, otherwise `argument`.
TAMSEL_EXPORT int USBAPI_Benchmark(const char* name, int pipe, int argument, int count);
// Up to 62 bytes each: length + 2, or -1.
TAMSEL_EXPORT int USBAPI_BulkWriteTest(const char* name, int pipe, const unsigned char* buffer, int length);
TAMSEL_EXPORT int USBAPI_DebugVelkSendBytes(const char* name, int pipe, const unsigned char* buffer, int length);
// A generic command (command byte, data length, up to 62 data bytes) and,
// when replyLength is above 0, exactly that many reply bytes: replyLength, or
// -1.
TAMSEL_EXPORT int USBAPI_SendGenericCommand(const char* name, int pipe, int command, const unsigned char* data,
                                            int length, unsigned char* reply, int replyLength);
// Generic command 0x50 with the selector's low byte: the firmware class (the
// first reply byte), the second byte into `second`; -1 on failure.
TAMSEL_EXPORT int USBAPI_CheckFirmwareClass(const char* name, int selector, int* second);
// Loads a boot image: 0, 0xA01 (not in boot mode), 0xA02 (another boot
// loader than `expected`, when that is 1 or more), 0xA03 (a block refused).
TAMSEL_EXPORT int USBAPI_BootstrapFromUSB(const char* name, const unsigned char* image, int length, int expected);
// Under the library lock: the general-purpose command `code`, then a 10 ms
// pause; 0, or -1 on a short write.
TAMSEL_EXPORT int USBAPI_SendGeneralPurposeCommand(const char* name, int code);

#ifdef __cplusplus
}  // extern "C"

namespace travo::usb {
// Whether the keep-alive thread runs (for tests and diagnostics).
TAMSEL_EXPORT bool KeepAliveRunning();
// The number of open devices.
TAMSEL_EXPORT int OpenDeviceCount();
}  // namespace travo::usb
#endif
