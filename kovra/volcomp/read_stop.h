#pragma once
// Where a data file's reader stopped, kept beside what it loaded.
//
// The readers take what a file holds and keep going quietly past a short or
// garbled file, as the driver expects of them; they judge nothing. They only
// note where their reading ended, so that a checking tool (kovra-comp
// --inspect) can say which file, where, and what was expected there, and
// call a file that holds text the reader did not take damaged.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct ReadStop {
    // True when the reader took every value it asked for and the file held
    // nothing after them; then the fields below say nothing.
    bool whole = true;
    std::string file;          // the name the reader opened
    int line = 0;              // text files: the line, from 1, where reading stopped; 0: binary
    std::uint64_t offset = 0;  // bytes before the place where reading stopped
    std::string expected;  // what the reader wanted there ("T4 entry 12", "the end of the file")
    std::string found;     // what was there ("the end of the file", "\"x\"", "12 more bytes")
};

// The bytes of an open file after its position, read to its end: what a
// reader that took its fields left.
std::uint64_t BytesLeftIn(std::FILE* file);

// What a stop found in a text file: the next word of text (the rest of the
// file), quoted and cut to a readable length, or "the end of the file" when
// only white space is left.
std::string ReadStopWord(std::string_view text);

// What a stop found in a binary file: "N more bytes" (N > 0), or "the end of
// the file".
std::string ReadStopBytes(std::uint64_t left);

// What a stop found where a block of bytes was expected: "only N bytes of
// it" (N > 0), or "the end of the file".
std::string ReadStopPart(std::uint64_t got);
