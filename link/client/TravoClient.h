/* TravoClient: sends text commands to a running Travo's command server
 * (TCP port 20248) from any program. Plain C; the one header of the library
 * libTravoClient.so, used by the library and by its callers alike.
 *
 * Target text: "[host[:timeout_ms]:]target". Without a host the server on
 * this machine (127.0.0.1) is asked; the time-out (default 30000 ms; 0 also
 * gives the default) bounds the connection and every wait for the server.
 * The first colon ends the host; a run of digits followed by a colon after
 * it is the time-out; the rest is the target, which may hold colons itself.
 *
 * One connection is kept to the last host asked and reused until
 * Travo_Disconnect, or until another host is asked. A kept connection that
 * the server has closed meanwhile is opened anew and the command sent once
 * more, as long as the server had not yet acknowledged the request. Calls
 * from several threads are served one after the other.
 *
 * The server's port is 20248, or TRAVO_SERVER_PORT from the environment.
 */
#ifndef TRAVO_CLIENT_H
#define TRAVO_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TRAVO_CLIENT_API __attribute__((visibility("default")))
#else
#define TRAVO_CLIENT_API
#endif

/* Sends "target|command" and writes the reply into `reply`: at most size - 1
 * bytes followed by a zero byte (nothing when `reply` is null or `size` is 0
 * or less). `length` (may be null) receives the reply's full length, also
 * when it did not fit. Result: the server's status (0 success, any other
 * value the server's), 109 no link (unknown host, refused, time-out, broken
 * stream; the bytes that came are kept) or 110 the server serves another
 * client. */
TRAVO_CLIENT_API int Travo_SendCommand(const char* target, const char* command, char* reply, int size, int* length);

/* Closes the kept connection, if any. */
TRAVO_CLIENT_API void Travo_Disconnect(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAVO_CLIENT_H */
