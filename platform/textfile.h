#pragma once
// Text-mode files as the Windows C library writes them.
//
// A file opened with "wt" or "at" writes each "\n" as "\r\n"; wide
// characters go out as UTF-8. Names are wide text; "/" is the folder
// separator, and HasFolder() also counts "\" as one, wherever a rule asks
// whether a name names a folder.

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/types.h"

namespace platform {

// Opens a file with a Windows mode string ("r", "rb", "wt", "at", "wb", ...).
// "t" is the default translation for the text functions below; the stream
// itself is a plain binary stream. Null on failure (errno set), a folder
// included (EISDIR), whatever the mode.
PLATFORM_API std::FILE* OpenFile(const wchar_t* fileName, const wchar_t* mode);

// Writes count wide characters (count < 0: up to the terminator) in text
// mode: UTF-8, "\n" as "\r\n". Returns false when the write failed.
PLATFORM_API bool WriteText(std::FILE* file, const wchar_t* text, int count = -1);

// The text-mode bytes of count wide characters, in one pass: UTF-8, "\n" as
// "\r\n", a value that is no character as U+FFFD. out must hold
// kEncodedBytesPerCharacter * count bytes; returns the bytes stored.
inline constexpr std::size_t kEncodedBytesPerCharacter = 4;
PLATFORM_API std::size_t EncodeText(const wchar_t* text, std::size_t count, char* out);

// Whether a name contains a folder part ("/" or "\").
PLATFORM_API bool HasFolder(const std::wstring& name);

}  // namespace platform
