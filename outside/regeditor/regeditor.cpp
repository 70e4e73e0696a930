// The exported calls of the registry store: null arguments are answered as
// the absent key they name, and nothing is thrown across the boundary.

#include <atomic>
#include <utility>

#include "kovra/host/regeditor.h"
#include "outside/guarded.h"
#include "outside/regeditor/reg_store.h"
#include "outside/regeditor/regeditor_control.h"

namespace {

using regeditor::Store;

// Written by the host through SetRegDebugWriter, read by the listing on any
// thread.
std::atomic<void (*)(const wchar_t*)> debugWriter{nullptr};

constexpr const char* kStoreFailure = "regeditor: unexpected failure in the registry store";

// Pairs this file's message with the value to answer on failure. Result is deduced from that
// value, so the body must return something convertible to it.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    return outside::Guarded(kStoreFailure, std::move(failure), std::move(body));
}

}  // namespace

int RegKeyExists(const wchar_t* section) {
    if (section == nullptr) return 0;
    // Instance is called inside the guarded body because the first call builds the store, and
    // starting its thread can throw.
    return Guarded(0, [&] { return Store::Instance().KeyExists(section) ? 1 : 0; });
}

void AddRegSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText, int type,
                   int regParam, bool perUser, bool regFlag, bool userFlag) {
    if (section == nullptr || key == nullptr) return;
    Guarded(0, [&] {
        regeditor::Registration registration;
        registration.section = section;
        registration.key = key;
        // A std::wstring cannot be assigned from a null pointer, so a missing default is recorded
        // as empty text.
        registration.defaultText = defaultText != nullptr ? defaultText : L"";
        registration.type = type;
        registration.regParam = regParam;
        registration.perUser = perUser;
        registration.regFlag = regFlag;
        registration.userFlag = userFlag;
        Store::Instance().Register(registration);
        // The result is not used; the body returns 0 because Guarded needs a value.
        return 0;
    });
}

std::wstring GetRegString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText) {
    std::wstring fallback = defaultText != nullptr ? defaultText : L"";
    if (section == nullptr || key == nullptr) return fallback;
    // Guarded gets its own copy of fallback, so the one the lambda refers to stays intact. The
    // default is returned for a missing value and is not stored.
    return Guarded(fallback,
                   [&] { return Store::Instance().Get(section, key).value_or(fallback); });
}

bool WriteRegString(const wchar_t* section, const wchar_t* key, const wchar_t* text,
                    bool /*flag: the host's own, unused by this store*/) {
    // Null text is refused rather than taken as empty; an empty string is a value that can be
    // stored.
    if (section == nullptr || key == nullptr || text == nullptr) return false;
    return Guarded(false, [&] { return Store::Instance().Write(section, key, text); });
}

// Answers whether machine-wide settings can be written now, not which rights the user has. The
// file is checked anew at each call.
int IsAdmin() {
    return Guarded(0, [] { return Store::Instance().MachineWritable() ? 1 : 0; });
}

void WriteRegSettingsToDebugFile() {
    // Loaded once, so the whole listing goes to one writer even if another thread changes or
    // clears it meanwhile. Without a writer the store is not touched at all.
    void (*writer)(const wchar_t*) = debugWriter.load(std::memory_order_acquire);
    if (writer == nullptr) return;
    const std::vector<std::wstring> lines =
        Guarded(std::vector<std::wstring>{}, [] { return Store::Instance().Listing(); });
    for (const std::wstring& line : lines) writer(line.c_str());
}

void SetRegDebugWriter(void (*writer)(const wchar_t* line)) {
    // The release pairs with the acquire in the listing: whatever the caller set up before this
    // call is visible to the thread that runs the writer.
    debugWriter.store(writer, std::memory_order_release);
}

void RegFlush() {
    Guarded(0, [] {
        Store::Instance().Flush();
        return 0;
    });
}

void RegReloadForTest() {
    Guarded(0, [] {
        Store::Instance().Reload();
        return 0;
    });
}

std::string RegMachineFilePath() {
    // Empty text is also the answer when the store fails.
    return Guarded(std::string{},
                   [] { return Store::Instance().Path(regeditor::FileKind::kMachine); });
}

std::string RegUserFilePath() {
    return Guarded(std::string{},
                   [] { return Store::Instance().Path(regeditor::FileKind::kUser); });
}
