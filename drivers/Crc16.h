// CRC-16 shared by the serial drivers, the Velk drivers (file checksums) and
// the firmware dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

// Feeds `length` bytes into a running CRC (polynomial 0x1021, most
// significant bit first, no reflection, no final XOR) and returns the value.
// Mode 0 starts from 0x0000 (CRC-16/XMODEM), mode 2 from 0xFFFF
// (CRC-16/CCITT-FALSE); any other mode goes on from the value the previous
// call on this thread left, so a message can be fed in several calls (mode 0
// or 2 first, then for example 1). The running value is per thread: checksums
// computed on different threads at the same time do not disturb each other.
uint16_t UpdateCRC16(int mode, const uint8_t* data, size_t length);
