// The transport interface that every transport library exports (Tamsel for
// USB, Norrit for TCP, the serial and GPIB transports, the simulators) and
// that VelkDriverDll binds by name when it opens a channel.
//
// The first argument is always the channel's transport device name, a
// zero-terminated text; the second, where present, the channel's pipe. Every
// entry point returns a 32-bit integer. The function-pointer types below are
// what the driver library looks the names up as; a transport defines the
// functions with exactly these signatures and C linkage.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define TRAVO_TRANSPORT_EXPORT __attribute__((visibility("default")))

// --- Mandatory entry points: a library that lacks one cannot be bound.

// Bytes waiting to be read.
TRAVO_TRANSPORT_EXPORT int API_GetRxCount(const char* name, int pipe);
// Reads what is waiting, at most `capacity` bytes; the number of bytes placed.
TRAVO_TRANSPORT_EXPORT int API_GetRxBuffer(const char* name, int pipe, unsigned char* buffer, int capacity);
// Writes `txLength` bytes and reads the answer into `rx` (at most `rxCapacity`
// bytes); the number of bytes received, negative on failure. Called with every
// argument null or 0 it reports the transport's I/O mode: 0 = byte mode
// (API_PutTx and API_GetRxBufferN), 2 = whole-packet mode
// (API_PutGetBurstVelkPacket), anything else = burst mode (this function).
TRAVO_TRANSPORT_EXPORT int API_PutGetBurst(const char* name, int pipe, const unsigned char* tx, int txLength,
                                           unsigned char* rx, int rxCapacity);
// Reads exactly `count` bytes: `count` when they arrived, -3 when they did not
// arrive within `timeoutMs` (a transport may read the last argument as its own
// poll limit).
TRAVO_TRANSPORT_EXPORT int API_GetRxBufferN(const char* name, int pipe, unsigned char* buffer, int count,
                                            int timeoutMs);
// Bytes written.
TRAVO_TRANSPORT_EXPORT int API_PutTx(const char* name, int pipe, const unsigned char* buffer, int length);
// 0 on success.
TRAVO_TRANSPORT_EXPORT int API_SetTimeOut(const char* name, int pipe, int timeoutMs);
TRAVO_TRANSPORT_EXPORT int API_GetTimeOut(const char* name, int pipe, int* timeoutMs);
TRAVO_TRANSPORT_EXPORT int API_CloseDriver(const char* name);
// 0 or 64: go on; any other value aborts the exchange with that value.
TRAVO_TRANSPORT_EXPORT int API_EmptyRxBuffer(const char* name, int pipe);

// --- Optional entry points.

// As API_PutGetBurst, for one whole protocol packet.
TRAVO_TRANSPORT_EXPORT int API_PutGetBurstVelkPacket(const char* name, int pipe, const unsigned char* tx, int txLength,
                                                     unsigned char* rx, int rxCapacity);
// Mode 0 arms the instrument's trigger, 1 reads the trigger status into
// `status`, 2 is the third trigger request.
TRAVO_TRANSPORT_EXPORT int API_HandleBriselTrigger(const char* name, int pipe, int mode, int* status);
// Nonzero when the interface has failed.
TRAVO_TRANSPORT_EXPORT int API_LastInterfaceError(const char* name);
// Nonzero when opened.
TRAVO_TRANSPORT_EXPORT int API_OpenDriver(const char* name, int pipe);
// Nonzero when reconnected.
TRAVO_TRANSPORT_EXPORT int API_Reconnect(const char* name, int pipe);
// Whole-datagram relay: the transport carries the datagram itself. The reply's
// 8-byte datagram header goes to `replyHeader`, its data length to
// `replyLength`; 0 on success.
TRAVO_TRANSPORT_EXPORT int API_SendDatagram(const char* name, const unsigned char* data, int length, int typeCode,
                                            int command, int module, int flag, unsigned char* replyHeader,
                                            int* replyLength);
// The reply data of the last API_SendDatagram: a pointer into the transport's
// own buffer and its length; 0 on success.
TRAVO_TRANSPORT_EXPORT int API_SendDatagramGet(const char* name, unsigned char** reply, int* length);
TRAVO_TRANSPORT_EXPORT int API_SendDatagramGetSize(const char* name);

// --- The same entry points as the driver library looks them up.

typedef int (*API_GetRxCount_t)(const char*, int);
typedef int (*API_GetRxBuffer_t)(const char*, int, unsigned char*, int);
typedef int (*API_PutGetBurst_t)(const char*, int, const unsigned char*, int, unsigned char*, int);
typedef int (*API_GetRxBufferN_t)(const char*, int, unsigned char*, int, int);
typedef int (*API_PutTx_t)(const char*, int, const unsigned char*, int);
typedef int (*API_SetTimeOut_t)(const char*, int, int);
typedef int (*API_GetTimeOut_t)(const char*, int, int*);
typedef int (*API_CloseDriver_t)(const char*);
typedef int (*API_EmptyRxBuffer_t)(const char*, int);
typedef int (*API_PutGetBurstVelkPacket_t)(const char*, int, const unsigned char*, int, unsigned char*, int);
typedef int (*API_HandleBriselTrigger_t)(const char*, int, int, int*);
typedef int (*API_LastInterfaceError_t)(const char*);
typedef int (*API_OpenDriver_t)(const char*, int);
typedef int (*API_Reconnect_t)(const char*, int);
typedef int (*API_SendDatagram_t)(const char*, const unsigned char*, int, int, int, int, int, unsigned char*, int*);
typedef int (*API_SendDatagramGet_t)(const char*, unsigned char**, int*);
typedef int (*API_SendDatagramGetSize_t)(const char*);

#ifdef __cplusplus
}  // extern "C"
#endif
