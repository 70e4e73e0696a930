#pragma once
// The registry store's state: both files' sections in memory, the host's
// registrations, and the file thread that writes changes behind the callers.
//
// Every call may come from any thread; one mutex guards the state. Reads are
// answered from memory, so they see the latest write at once. A write only
// changes memory and wakes the file thread, which saves the whole file; the
// caller never waits for the disk. Loading and saving both run on that
// thread (see reg_file.h).

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/regeditor/reg_file.h"

namespace regeditor {

enum class FileKind { kMachine = 0, kUser = 1 };

// Sections that begin "USER_", and the terminal's "CTerminal History", are
// per-user; all others machine-wide.
FileKind RouteSection(const std::wstring& section);

// Where the files are, from the environment (see README.md).
struct Locations {
    std::string machinePath;  // empty: no file, memory only
    std::string userPath;
    bool machineReadOnly = false;  // KOVRA_REGISTRY_READONLY
};
Locations LocationsFromEnvironment();

struct Registration {
    std::wstring section;
    std::wstring key;
    std::wstring defaultText;
    int type = 0;
    int regParam = 0;
    bool perUser = false;
    bool regFlag = false;
    bool userFlag = false;
};

class Store {
public:
    static Store& Instance();

    bool KeyExists(const std::wstring& section);
    void Register(const Registration& registration);
    std::optional<std::wstring> Get(const std::wstring& section, const std::wstring& key);
    bool Write(const std::wstring& section, const std::wstring& key, const std::wstring& text);
    bool MachineWritable();
    // The listing of WriteRegSettingsToDebugFile, one line each.
    std::vector<std::wstring> Listing();
    void Flush();
    void Reload();
    std::string Path(FileKind kind);

private:
    struct FileState {
        std::string path;
        Sections sections;
        bool blocked = false;       // unreadable or corrupt when loaded: never written
        std::uint64_t changed = 0;  // number of the latest accepted write
        std::uint64_t saved = 0;    // the write that the last save (or failure) covered
        bool warnedBlocked = false;
        bool warnedSave = false;
    };

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void FileThread();
    bool Dirty(const FileState& file) const;
    void RequestLoadLocked(std::unique_lock<std::mutex>& lock, const Locations& where);
    void FlushLocked(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;  // to the file thread: work or stop
    std::condition_variable done_;  // from the file thread: a load or save ended
    std::array<FileState, 2> files_;
    bool machineReadOnly_ = false;
    std::vector<Registration> registrations_;
    std::uint64_t loadRequested_ = 0;
    std::uint64_t loadDone_ = 0;
    Locations pending_;  // what the next load reads
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace regeditor
