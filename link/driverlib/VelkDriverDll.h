// The exported interface of the instrument link library (libVelkDriverDll.so).
//
// Instruments are reached through numbered channels (see VelkChannel.h). An
// export that takes a channel number answers 10 when the number is negative
// or not below the number of channels in use (null from
// VelkAPI_SendDatagramGet, 0 from VelkAPI_SendDatagramGetSize, nothing from
// VelkAPI_SendDatagramGetCopyMem). Every other result is 0 for success or a
// code of the error table (VelkAPI_ErrorConvertString gives its text).
//
// Calling order for a datagram: VelkAPI_SendDatagram; when it returns 0 with
// a reply length above 0 the channel's transport stays locked, the caller
// reads the reply with VelkAPI_SendDatagramGet or
// VelkAPI_SendDatagramGetCopyMem and then calls VelkAPI_SendDatagramRelease
// with the same reply length. Nothing else may use the transport library in
// between, and the release must come within 10 s: a waiter breaks a lock held
// longer.
//
// When the transport lock cannot be used (its lock file cannot be opened),
// every export that would call into the transport fails with 63 and calls
// nothing (VelkAPI_SendDatagramGetSize gives -1); the channel's name and
// configuration are still read, and a close still closes.
//
// Buffer sizes: every text an export writes (names, error texts) goes to a
// buffer of at least VELK_TEXT_CAPACITY bytes and is cut to fit; the reply
// payload of VelkAPI_SendPacket needs VELK_MAX_PAYLOAD bytes; each list of
// VelkAPI_EnumerateUSBDevicesList needs VELK_LIST_CAPACITY bytes.
#pragma once

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

#define VELK_EXPORT __attribute__((visibility("default")))

#define VELK_TEXT_CAPACITY 260
#define VELK_MAX_PAYLOAD 952
#define VELK_LIST_CAPACITY 4096

#ifdef __cplusplus
extern "C" {
#endif

// --- Channel set-up and lifetime.

// The channel's display name (under the channel's lock); 0.
VELK_EXPORT int VelkAPI_GetDeviceName(int channel, char* name);
// The channel's configuration (under the channel's lock); 0. Null outputs are
// skipped.
VELK_EXPORT int VelkAPI_GetDeviceConfig(int channel, char* deviceName, char* transportLibrary, char* transportDevice,
                                        int* pipe, int* timeoutMs);
// With channel -1: the channel whose transport library, transport device and
// pipe are the given ones (its name and timeout are updated), or a new one.
// With a channel number of 0 or more a new channel is always added, under the
// lock of that channel when it exists. An empty transport library is chosen
// from the transport device: "USB::" Tamsel, "GPIB" Gantle, "TCP::" Norrit,
// "COM" Rookel, any other name with '_' Tamsel. The channel number, or -1
// when all 80 channels are in use.
VELK_EXPORT int VelkAPI_SetDescriptor(int channel, const char* deviceName, const char* transportLibrary,
                                      const char* transportDevice, int pipe, int timeoutMs);
// Finds or adds a channel for a resource descriptor and opens it: "USB::"
// followed by a serial number tries the transport devices "1008_*<serial>"
// and then "1003_*<serial>" on Tamsel; anything else is bound by its prefix.
// The channel number, or -1 when nothing opened.
VELK_EXPORT int VelkAPI_OpenDescriptor(const char* descriptor);
// Opens the channel, or counts one more open: 0, or 14 (transport library not
// found), 15 (an entry point missing), 70 (instrument not present), 63 (the
// transport lock cannot be used), or the transport's time-out error.
VELK_EXPORT int VelkAPI_Open(int channel);
// Closes the channel at once, whatever its open count; 0.
VELK_EXPORT int VelkAPI_Close(int channel);
// Closes one open; the last one closes the channel; 0.
VELK_EXPORT int VelkAPI_CloseRefCount(int channel);
// Under the lock: stores the reply timeout and, when open, gives it to the
// transport (its result).
VELK_EXPORT int VelkAPI_SetTimeout(int channel, int timeoutMs);
VELK_EXPORT int VelkAPI_GetTimeout(int channel, int* timeoutMs);

// --- Traffic.

// One datagram: `length` data bytes with the data type code, command, module
// (7 bits) and flag. The reply's 8-byte datagram header goes to `replyHeader`,
// its data length to `replyLength` (-1 when the reply carries no datagram).
// Opens the channel when closed. 0, or the instrument's or the protocol's
// error code.
VELK_EXPORT int VelkAPI_SendDatagram(int channel, const unsigned char* data, int length, int typeCode, int command,
                                     int module, int flag, unsigned char* replyHeader, int* replyLength);
// The channel's reply buffer; valid until the next datagram on the channel.
VELK_EXPORT unsigned char* VelkAPI_SendDatagramGet(int channel);
// The kept reply length, or what the transport reports when it relays whole
// datagrams.
VELK_EXPORT int VelkAPI_SendDatagramGetSize(int channel);
// Copies the reply: at most `length` bytes and never more than the kept reply.
VELK_EXPORT void VelkAPI_SendDatagramGetCopyMem(int channel, void* destination, int length);
// Ends the read of a reply: with a reply length above 0 the kept reply is
// forgotten and the lock that the reply holds released (a release when no
// reply holds the lock is ignored); 0.
VELK_EXPORT int VelkAPI_SendDatagramRelease(int channel, int replyLength);
// One packet exchange under the lock. The payload is at most
// VELK_MAX_PAYLOAD bytes (13 otherwise); `replyPayload` must hold as many. The
// outputs are written when the result is 0. `unused` is ignored.
VELK_EXPORT int VelkAPI_SendPacket(int channel, unsigned short typeWord, int address, int final,
                                   const unsigned char* payload, int payloadLength, unsigned short* replyTypeWord,
                                   int* replyAddress, int* replyFinal, unsigned char* replyPayload,
                                   unsigned short* replyPayloadLength, int unused);
// Raw bytes out and what is waiting back, under the lock. The command length
// is taken as 16 bits. When the transport writes fewer bytes than asked, the
// count written is the result (61 when it wrote none).
VELK_EXPORT int VelkAPI_SendAndResponse(int channel, const unsigned char* command, int commandLength,
                                        unsigned char* reply, unsigned short* replyLength, int replyCapacity);
// The transport's trigger call under the lock: mode 0 arms, 1 reads the status
// into `status`, 2 is the third trigger request. 64 when the transport has
// none.
VELK_EXPORT int VelkAPI_HandleBriselTrigger(int channel, int mode, int* status);
// Sends "*IDN?" and reads the answer; always 0.
VELK_EXPORT int VelkUtility_Calibrate(int channel);

// --- Diagnostics and errors.

// "LastInterfaceError" (opens the channel when closed), "ReconnectFailed",
// "ReconnectFailedCount", "ReconnectSuccessCount" (exact case); -1 for any
// other name.
VELK_EXPORT int VelkAPI_GetParameter(int channel, const char* name);
// The protocol error counters: resynchronisations and two more; 0.
VELK_EXPORT int VelkAPI_GetErrorCounters(int* resync, int* second, int* third);
// The code's text into `text` (VELK_TEXT_CAPACITY bytes). Mode 0 gives the
// text alone, mode 1 and above "Error code: 0x%X " followed by the text; a code
// without text always gets the prefix; code 0 gives an empty text below mode 2.
VELK_EXPORT void VelkAPI_ErrorConvertString(int code, char* text, int mode);
// A warning box with an OK button through the prompt host; the box's result.
VELK_EXPORT int VelkErrorMessageBox(const char* title, int code);
// The USB instruments found: their number, and their serial numbers and models
// each followed by ';' (count -1 and both lists empty on failure). An
// instrument whose entry does not fit into either list is left out of both
// and of the count; 0.
VELK_EXPORT int VelkAPI_EnumerateUSBDevicesList(int* count, char* serials, char* models);

#ifdef __cplusplus
}  // extern "C"

// The same text as VelkAPI_ErrorConvertString.
VELK_EXPORT std::string VelkErrorConvertString(int code, int mode);
// Empties both lists and fills them with the serial number and the model of
// every USB instrument that answers its identity request; 0.
VELK_EXPORT int VelkAPI_EnumerateUSBDevices(std::vector<std::string>& serials, std::vector<std::string>& models);
#endif
