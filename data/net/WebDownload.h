// Download of an HTTP, HTTPS or FTP address into memory, with a cancellable
// progress window, on libcurl.
//
// DownloadFile returns a status word instead of throwing: "YES" when the
// transfer ran to its end, "User Interruption" after Cancel, otherwise the
// transfer library's error text (or, with the length flag, "wrong password",
// "file not found" or "Download Failed"). Callers compare these texts, so
// they are part of the interface.
//
// The progress window comes from travo::PromptHost(); its text changes at
// most once per second of travo::Clock(). An HTTP answer of 400 or above is
// an error (its text names the status, "HTTP status 404"), never data.
// Addresses are logged without their user and password.
#pragma once

#include <cstddef>
#include <string>

// Status words of DownloadFile.
inline constexpr const char* kDownloadOk = "YES";
inline constexpr const char* kDownloadInterrupted = "User Interruption";
inline constexpr const char* kDownloadWrongPassword = "wrong password";
inline constexpr const char* kDownloadFileNotFound = "file not found";
inline constexpr const char* kDownloadFailed = "Download Failed";

// Fetches `address` and appends the bytes received to `data` (which is not
// emptied first; after Cancel it keeps what arrived). `queryLength` non-zero:
// the content length is asked for (progress "of" text and percentage) and an
// error is classified by a second attempt. `timeoutMs` of 0 or more is the
// connect time-out; a negative value keeps the library's default.
std::string DownloadFile(const std::string& address, std::string& data, int queryLength, int timeoutMs);
// The same, and `transferTimeoutMs` above 0 bounds the whole transfer
// (probes that a worker must finish quickly); otherwise only a stall ends it.
std::string DownloadFileWithin(const std::string& address, std::string& data, int queryLength, int timeoutMs,
                               int transferTimeoutMs);

namespace travo {

// Bytes are read and appended in pieces of at most this size, and the
// progress text changes only when more than this many ms have passed.
inline constexpr std::size_t kDownloadPiece = 512;
inline constexpr unsigned kDownloadProgressIntervalMs = 1000;
// A body larger than this is refused ("Download too large"): the data is
// held in memory.
inline constexpr std::size_t kDownloadLimit = 512u * 1024u * 1024u;

// The transfer library's one global set-up, done once for the process
// whichever of its users comes first.
void InitialiseCurl();

// `address` with the user and password of its authority removed
// ("http://user:pw@host/x" gives "http://host/x"); for the log.
std::string AddressWithoutCredentials(const std::string& address);

// `text` with every byte outside the unreserved set of addresses written as
// %XX, so that a user name or password can stand in an address.
std::string PercentEncode(const std::string& text);

}  // namespace travo
