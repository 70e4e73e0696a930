#pragma once
// Wide formatted output with the Windows meaning of the conversions.
//
// In a wide format on Windows, %s and %c take wide arguments (wchar_t*, wchar_t)
// and %S, %hs, %hc take narrow ones; glibc's wide printf reads them the other
// way round. The size prefixes keep their Windows widths too: l on an integer
// conversion is 32 bits (Windows' long), ll and I64 are 64 bits, and I (as in
// %Ix) is pointer width, which is how the driver logs addresses in full.
// %n is not supported (it writes nothing and consumes its argument).
//
// Everything is bounded by the caller's buffer: at most capacity - 1
// characters are written, always followed by a terminator. The result is the
// number of characters stored (excluding the terminator), so text that does
// not fit is cut, never written beyond the buffer. A null format gives -1
// (with an empty buffer), as does a null buffer or a capacity of 0.
// Numbers are written in the "C" locale whatever the process locale.
// Thread-safe.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/types.h"

PLATFORM_API int FormatWideV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                             va_list args);
PLATFORM_API int FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);

// As FormatWideV, but the characters are stored as a text-mode file holds
// them (the bytes EncodeText gives: UTF-8, "\n" as "\r\n"), for a text that
// goes only to a file: the same characters, cut at capacity - 1 of them, no
// terminator. bytes holds kEncodedBytesPerCharacter * (capacity - 1) bytes.
// Returns the characters formatted and stores the bytes' count in *size;
// -1 (size 0) for a null format or bytes, or a capacity of 0.
PLATFORM_API int FormatEncodedV(char* bytes, std::size_t capacity, std::size_t* size,
                                const wchar_t* format, va_list args);
PLATFORM_API int FormatEncoded(char* bytes, std::size_t capacity, std::size_t* size,
                               const wchar_t* format, ...);

// Unbounded convenience form for code off the hot paths (messages, tools).
PLATFORM_API std::wstring FormatWideString(const wchar_t* format, ...);

// Narrow <-> wide conversion, UTF-8 on the narrow side.
PLATFORM_API std::string WideToUtf8(const std::wstring& text);
PLATFORM_API std::wstring Utf8ToWide(const std::string& text);
