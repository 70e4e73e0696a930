#pragma once
// Writers of grid map files for the tests: a test names the values that
// matter, the writer lays out the rest in file order.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/temp_folder.h"

namespace compmap_test {

// A folder of the test's own, removed at the end.
struct TempFolder : kovra_test::TempFolder {
    TempFolder() : kovra_test::TempFolder("comp") {}
};

// The fields of a map file. Tables default to zero; a test fills the ones it
// shows. Values() gives them in file order, as the reader expects them.
struct MapFile {
    double typeCode = 8.0;
    double linearCount = 50.0;  // written only with the extended header
    double rotaryCount = 0.0;   // written only with the extended header
    double origin[4] = {0.0, 0.0, 0.0, 0.0};
    double step[4] = {10.0, 10.0, 10.0, 1.0};
    double mapTag = 7.0;
    double reference[3] = {0.0, 0.0, 0.0};
    std::vector<double> linear[23];
    std::vector<double> type3[6];
    std::vector<double> rotary[6];

    bool Extended() const { return (static_cast<int>(typeCode) & 0x80) != 0; }
    int ModelType() const { return static_cast<int>(typeCode) & 0x7F & ~0x04; }
    // Entries a table row takes (none for counts that hold no whole number).
    int Entries() const {
        if (!Extended()) return 50;
        return linearCount >= 0.0 && linearCount < 1e6 ? static_cast<int>(linearCount) : 0;
    }
    double Rotary() const { return Extended() ? rotaryCount : 0.0; }

    // Sets every entry of linear table t to value.
    MapFile& Fill(int t, double value) {
        linear[t].assign(static_cast<std::size_t>(Entries()), value);
        return *this;
    }

    std::vector<double> Values() const {
        std::vector<double> out{typeCode};
        if (Extended()) {
            out.push_back(linearCount);
            out.push_back(rotaryCount);
        }
        out.insert(out.end(), origin, origin + 3);
        if (Extended()) out.push_back(origin[3]);
        out.insert(out.end(), step, step + 3);
        if (Extended()) {
            out.push_back(step[3]);
            out.push_back(mapTag);
        }
        out.insert(out.end(), reference, reference + 3);
        const int entries = Entries();
        auto row = [&out](const std::vector<double>& table, int count) {
            for (int i = 0; i < count; ++i) {
                out.push_back(
                    i < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(i)] : 0.0);
            }
        };
        for (const auto& table : linear) row(table, entries);
        if (ModelType() == 3) {
            for (const auto& table : type3) row(table, entries);
        }
        if (Rotary() > 0.0) {
            int count = 0;
            while (count < Rotary() && count < 1000000) ++count;
            for (const auto& table : rotary) row(table, count);
        }
        if (!Extended()) out.push_back(mapTag);
        return out;
    }
};

// Little-endian doubles, nothing else.
inline void WriteBinary(const std::filesystem::path& path, const std::vector<double>& values) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (double value : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        file.write(bytes, sizeof bytes);
    }
}

// The first value alone on the first line, then perLine values a line,
// separated by the given white space.
inline void WriteText(const std::filesystem::path& path, const std::vector<double>& values,
                      int perLine = 7, const char* separator = " ") {
    std::ofstream file(path, std::ios::trunc);
    char number[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%.17g", values[i]);
        file << number;
        if (i == 0 || i % static_cast<std::size_t>(perLine) == 0) {
            file << "\n";
        } else {
            file << separator;
        }
    }
    file << "\n";
}

inline void WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

}  // namespace compmap_test
