/// Types, constants and result codes of the OS/2 services that the logic calls by name.
/// Only the values this program uses are defined.
#pragma once
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using APIRET = std::uint32_t;
using HFILE = int;
using HMODULE = void*;
using HVIO = std::uint16_t;
using HKBD = std::uint16_t;

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_OPEN_FAILED = 110;
// Not OS/2's: a held file's name names another file (see DosHoldFile); a name that is not a
// regular file (a folder, device or FIFO) was to be opened for reading.
constexpr APIRET ERROR_FILE_REPLACED = 0x8001;
constexpr APIRET ERROR_NOT_REGULAR_FILE = 0x8002;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_PROC_NOT_FOUND = 127;
constexpr APIRET ERROR_VIO_INVALID_HANDLE = 436;
constexpr APIRET ERROR_KBD_NO_INPUT = 439;
