// kovra-comp --inspect: a data file of method 14, 13 or 11 loaded as the
// tool loads it, the report written, and where each reader says it stopped
// held against the file. Cut at that place, the file loads the same values:
// the reader took nothing after it. There the cut file ends, so a reader
// that wanted more still wants the same, now at the end of the file, and one
// that wanted the end of the file reads the cut file whole.
//
// Input: the first byte picks the method (14 the grid map, 13 the axis error
// tables, 11 the ORV file); the rest is the data file. For method 13 its
// first 36336 bytes are "compens.dat" and the rest, when there is any,
// "SyncValue.dat".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kovra/volcomp/ept/ept_volcomp.h"
#include "kovra/volcomp/orv/orv_store.h"
#include "kovra/volcomp/qnw/qnw_volcomp.h"
#include "kovra/volcomp/volcomp.h"
#include "outside/qmxhost/journal.h"
#include "tools/kovra-comp/host_session.h"
#include "tools/kovra-comp/inspect.h"

namespace {

constexpr std::size_t kCompensBytes = 36336;

HostSession* gHost = nullptr;
std::FILE* gNowhere = nullptr;

struct Files {
    int method = 14;
    std::wstring setting;                                       // CompensFileName: method 11's file
    std::vector<std::pair<std::string, std::string>> contents;  // name, bytes
};

Files FilesOf(std::string_view input) {
    Files files;
    const int pick = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 3;
    if (!input.empty()) input.remove_prefix(1);
    if (pick == 0) {
        files.method = 14;
        files.contents.emplace_back("comp.dat", std::string(input));
    } else if (pick == 1) {
        files.method = 13;
        files.contents.emplace_back("compens.dat", std::string(input.substr(0, kCompensBytes)));
        if (input.size() > kCompensBytes) {
            files.contents.emplace_back("SyncValue.dat", std::string(input.substr(kCompensBytes)));
        }
    } else {
        files.method = 11;
        files.setting = L"orv.dat";
        files.contents.emplace_back("orv.dat", std::string(input));
    }
    return files;
}

void Write(const Files& files) {
    kovra_fuzz::RemoveFile("SyncValue.dat");
    for (const auto& [name, bytes] : files.contents) kovra_fuzz::WriteFile(name, bytes);
}

Volcomp* Load(const Files& files) {
    return InitializeVolcomp(files.method, gHost->Machine(), gHost->PartProgram(), 0, 0, 0, 1,
                             CPoint3(), files.setting.c_str(), 0);
}

// What a load left that a cut after the stop must not change.
struct Loaded {
    std::vector<unsigned char> bytes;
    void Add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

Loaded LoadedBy(const Volcomp& method, int number) {
    Loaded loaded;
    if (const auto* qnw = dynamic_cast<const QnwVolcomp*>(&method); qnw && qnw->Map()) {
        const CompMap& m = *qnw->Map();
        loaded.Add(&m.typeCode, sizeof m.typeCode);
        loaded.Add(&m.linearCount, sizeof m.linearCount);
        loaded.Add(&m.rotaryCount, sizeof m.rotaryCount);
        loaded.Add(m.origin, sizeof m.origin);
        loaded.Add(m.step, sizeof m.step);
        loaded.Add(&m.mapTag, sizeof m.mapTag);
        loaded.Add(m.reference, sizeof m.reference);
        loaded.Add(m.linearTables, sizeof m.linearTables);
        for (const auto& table : m.type3Tables) {
            loaded.Add(table.data(), table.size() * sizeof(double));
        }
        loaded.Add(m.rotaryTables, sizeof m.rotaryTables);
        loaded.Add(&m.textForm, sizeof m.textForm);
    } else if (const auto* ept = dynamic_cast<const EptVolcomp*>(&method)) {
        const CompensTables& t = ept->Tables();
        loaded.Add(&t.newLayout, sizeof t.newLayout);
        loaded.Add(t.axis, sizeof t.axis);
        if (t.newLayout) {
            loaded.Add(t.newTables, sizeof t.newTables);
            loaded.Add(&t.syncValid, sizeof t.syncValid);
            if (t.syncValid != 0) {
                loaded.Add(t.syncValues, sizeof t.syncValues);
                loaded.Add(&t.SyncS2X, sizeof t.SyncS2X);
                loaded.Add(&t.SyncX2C, sizeof t.SyncX2C);
            }
        } else {
            loaded.Add(t.oldTables, sizeof t.oldTables);
        }
    } else if (number == 11) {
        const OrvStore& store = OrvCurrentStore();
        loaded.Add(&store, sizeof store);
    }
    return loaded;
}

void CheckStop(const ReadStop& stop, const Files& files) {
    KOVRA_FUZZ_CHECK(!stop.file.empty());
    if (stop.whole) return;
    KOVRA_FUZZ_CHECK(!stop.expected.empty());
    KOVRA_FUZZ_CHECK(!stop.found.empty());
    for (const auto& [name, bytes] : files.contents) {
        if (name == stop.file) KOVRA_FUZZ_CHECK(stop.offset <= bytes.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gHost = new HostSession(0, 0);
    gNowhere = std::fopen("/dev/null", "w");
    return gNowhere != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fixed names are opened in the folder the driver runs in.
    const kovra_fuzz::InFolder inFolder;
    const Files files = FilesOf(kovra_fuzz::Bytes(data, size));
    Write(files);
    Volcomp* method = Load(files);
    if (method == nullptr) {
        qmxhost::ClearHostJournal();
        return 0;
    }
    LoadReport report;
    report.number = files.method;
    report.method = method;
    report.stops = ReadStopsOf(*method, files.method);
    report.hostMessages = gHost->TakeMessages();
    WriteInspection(gNowhere, report);
    const Loaded before = LoadedBy(*method, files.method);
    CloseVolcomp(method);

    for (const ReadStop& stop : report.stops) {
        CheckStop(stop, files);
        if (stop.whole) continue;
        // The same files, the one the stop names cut where it stopped.
        Files cut = files;
        for (auto& [name, bytes] : cut.contents) {
            if (name == stop.file) bytes.resize(static_cast<std::size_t>(stop.offset));
        }
        Write(cut);
        Volcomp* again = Load(cut);
        KOVRA_FUZZ_CHECK(again != nullptr);
        KOVRA_FUZZ_CHECK(LoadedBy(*again, cut.method).bytes == before.bytes);
        for (const ReadStop& after : ReadStopsOf(*again, cut.method)) {
            if (after.file != stop.file) continue;
            if (stop.expected == "the end of the file") {
                KOVRA_FUZZ_CHECK(after.whole);
            } else {
                KOVRA_FUZZ_CHECK(!after.whole);
                KOVRA_FUZZ_CHECK(after.expected == stop.expected);
                KOVRA_FUZZ_CHECK(after.found == "the end of the file");
                // A binary file ends where the stop was; a text one at its
                // last value, before the white space that followed it.
                if (stop.line == 0) KOVRA_FUZZ_CHECK(after.offset == stop.offset);
                if (stop.line > 0) KOVRA_FUZZ_CHECK(after.offset <= stop.offset);
            }
        }
        CloseVolcomp(again);
        gHost->TakeMessages();
    }
    qmxhost::ClearHostJournal();
    return 0;
}
