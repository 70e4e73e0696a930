#pragma once
// Writers of three-record ORV files for the tests: a test sets the fields it
// shows, the writer lays the records out as the file holds them.

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kovra/volcomp/orv/orv_store.h"
#include "tests/support/temp_folder.h"

namespace orv_test {

// A folder of the test's own, removed at the end.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("orv") {}
};

inline std::wstring Wide(const std::filesystem::path& path) {
    return path.wstring();
}

// One record as the file holds it. The start is stored negated; top defaults
// to a value that differs from it, since equal values make the file bad.
struct Record {
    double spare = 0.0;
    double negatedStart = 0.0;
    double top = 4321.0;
    double square = 0.0;
    double step = 0.0;
    double samples[kOrvColumns][kOrvSamples] = {};

    Record& Start(double start) {
        negatedStart = -start;
        return *this;
    }
    Record& Step(double value) {
        step = value;
        return *this;
    }
    Record& Top(double value) {
        top = value;
        return *this;
    }
    Record& Square(double value) {
        square = value;
        return *this;
    }
    Record& Fill(int column, double value) {
        for (double& v : samples[column]) v = value;
        return *this;
    }
    // samples[column][i] = first + i * increment
    Record& Ramp(int column, double first, double increment) {
        for (int i = 0; i < kOrvSamples; ++i) samples[column][i] = first + i * increment;
        return *this;
    }
};

inline void PutDouble(std::vector<unsigned char>& bytes, std::size_t offset, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The bytes of the records, little-endian; the 16 leading bytes of each
// record, which the reader skips, are filled with a pattern.
inline std::vector<unsigned char> Bytes(const std::vector<Record>& records) {
    std::vector<unsigned char> bytes(records.size() * kOrvRecordBytes, 0);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Record& r = records[k];
        const std::size_t base = k * kOrvRecordBytes;
        for (std::size_t i = 0; i < kOrvSpareOffset; ++i) bytes[base + i] = 0xA5;
        PutDouble(bytes, base + kOrvSpareOffset, r.spare);
        PutDouble(bytes, base + kOrvStartOffset, r.negatedStart);
        PutDouble(bytes, base + kOrvTopOffset, r.top);
        PutDouble(bytes, base + kOrvSquareOffset, r.square);
        PutDouble(bytes, base + kOrvStepOffset, r.step);
        std::size_t offset = base + kOrvSamplesOffset;
        for (const auto& column : r.samples) {
            for (double v : column) {
                PutDouble(bytes, offset, v);
                offset += sizeof(double);
            }
        }
    }
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& file, const std::vector<Record>& records) {
    WriteBytes(file, Bytes(records));
}

// Three records with step 0 and zero values: a file that corrects nothing.
inline std::vector<Record> Empty() {
    return {Record{}, Record{}, Record{}};
}

}  // namespace orv_test
