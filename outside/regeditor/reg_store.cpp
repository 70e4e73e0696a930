/*
 * Serves registry-style settings from memory, backed by a machine-wide and a per-user INI file. A
 * section's name picks its file, and reads and writes touch only the sections held in memory under
 * one mutex. Accepted writes raise a counter and wake a background thread, which copies the
 * sections, saves them with the mutex released and records which counter value the save covered.
 * Loads go through the same thread by numbered requests, so loads and saves never overlap. The
 * first use blocks until both files are loaded, and destruction drains pending saves before the
 * thread ends.
 */
#include "outside/regeditor/reg_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace regeditor {

namespace {

const wchar_t kUserPrefix[] = L"USER_";
const wchar_t kTerminalSection[] = L"CTerminal History";
const char kFileName[] = "registry.ini";

// An unset variable and one set to nothing both give empty text, so callers fall back to their
// defaults in either case.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Absolute(const std::string& path) {
    // Empty means memory only and has to stay empty; made absolute, it could turn into a real
    // path.
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    // Without HOME, the folder comes from the user database entry of the real user ID.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// The first absolute folder of a colon-separated XDG list.
std::string FirstAbsolute(const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // The last entry has no colon after it, so find gives npos and the size takes its place;
        // start then becomes size + 1 and the loop ends. For "rel:/etc/a:/b", "rel" (0 to 3) is
        // passed over and "/etc/a" (4 to 10) is returned.
        const std::size_t end = std::min(list.find(':', start), list.size());
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') return entry;
        start = end + 1;
    }
    return {};
}

bool Writable(const std::string& path) {
    if (path.empty()) return true;  // memory only: nothing refuses a write
    std::error_code error;
    std::filesystem::path probe(path);
    if (std::filesystem::exists(probe, error)) return access(path.c_str(), W_OK) == 0;
    // A missing file can be made when its nearest existing folder is writable.
    for (probe = probe.parent_path(); !probe.empty(); probe = probe.parent_path()) {
        if (std::filesystem::exists(probe, error)) {
            return access(probe.c_str(), W_OK | X_OK) == 0;
        }
        // The parent of "/" is "/" itself, so without this break the climb would never end if the
        // root could not be examined.
        if (probe == probe.root_path()) break;
    }
    return false;
}

std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

}  // namespace

FileKind RouteSection(const std::wstring& section) {
    // Searching backwards from position 0 can match only at the very start: "USER_Fonts" goes to
    // the user file, "MYUSER_Fonts" to the machine file. Case counts, and the terminal section
    // must match in full.
    if (section.rfind(kUserPrefix, 0) == 0 || section == kTerminalSection) return FileKind::kUser;
    return FileKind::kMachine;
}

Locations LocationsFromEnvironment() {
    Locations where;
    where.machinePath = Environment("KOVRA_REGISTRY_MACHINE");
    if (where.machinePath.empty()) {
        std::string folder = FirstAbsolute(Environment("XDG_CONFIG_DIRS"));
        if (folder.empty()) folder = "/etc/xdg";
        where.machinePath = folder + "/qmxhost/" + kFileName;
    }
    where.userPath = Environment("KOVRA_REGISTRY_USER");
    if (where.userPath.empty()) {
        std::string folder = Environment("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored like an unset one. If no home folder is found
        // either, the folder stays empty and so does userPath, which keeps per-user settings in
        // memory.
        if (folder.empty() || folder.front() != '/') {
            const std::string home = HomeFolder();
            folder = home.empty() ? std::string() : home + "/.config";
        }
        if (!folder.empty()) where.userPath = folder + "/qmxhost/" + kFileName;
    }
    where.machinePath = Absolute(where.machinePath);
    where.userPath = Absolute(where.userPath);
    const std::string readOnly = Environment("KOVRA_REGISTRY_READONLY");
    where.machineReadOnly = !readOnly.empty() && readOnly != "0";
    return where;
}

Store& Store::Instance() {
    // Built on first use; its destructor, run when the process ends normally,
    // saves what is still pending.
    static Store store;
    return store;
}

Store::Store() {
    // The thread may run before the request below is made; it then finds both load counters at 0
    // and waits. The constructor returns only after the load, so no caller sees a store that has
    // not been loaded.
    thread_ = std::thread([this] { FileThread(); });
    std::unique_lock lock(mutex_);
    RequestLoadLocked(lock, LocationsFromEnvironment());
}

Store::~Store() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join waits for the thread's remaining saves, which still use the members of this object.
    if (thread_.joinable()) thread_.join();
}

// Blocked files and files without a path never count as dirty, even with changed above saved.
// Otherwise the thread would try to write them, and its wait would never rest.
bool Store::Dirty(const FileState& file) const {
    return !file.blocked && !file.path.empty() && file.changed != file.saved;
}

void Store::RequestLoadLocked(std::unique_lock<std::mutex>& lock, const Locations& where) {
    pending_ = where;
    // Requests are numbered so that one load can answer several: if requests 2 and 3 arrive before
    // the thread looks, it reads the newest locations, sets loadDone_ to 3, and both waiters go
    // on. The wait releases the mutex, which the thread needs.
    const std::uint64_t ticket = ++loadRequested_;
    wake_.notify_all();
    done_.wait(lock, [&] { return loadDone_ >= ticket; });
}

void Store::FlushLocked(std::unique_lock<std::mutex>& lock) {
    // The targets are fixed here, so writes that arrive during the wait do not prolong it. A
    // failed save also reaches the target, so returning means the save was attempted, not that it
    // succeeded.
    const std::uint64_t machine = files_[0].changed;
    const std::uint64_t user = files_[1].changed;
    auto covered = [](const FileState& file, std::uint64_t target) {
        return file.blocked || file.path.empty() || file.saved >= target;
    };
    done_.wait(lock, [&] { return covered(files_[0], machine) && covered(files_[1], user); });
}

void Store::FileThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return stop_ || loadRequested_ != loadDone_ || Dirty(files_[0]) || Dirty(files_[1]);
        });
        if (loadRequested_ != loadDone_) {
            // Number and locations are copied under the same lock, so they belong together. A
            // request made during the load raises loadRequested_ past this ticket and causes
            // another round.
            const std::uint64_t ticket = loadRequested_;
            const Locations where = pending_;
            lock.unlock();
            const LoadResult machine =
                where.machinePath.empty() ? LoadResult{} : LoadIniFile(where.machinePath);
            const LoadResult user =
                where.userPath.empty() ? LoadResult{} : LoadIniFile(where.userPath);
            lock.lock();
            const std::string* paths[2] = {&where.machinePath, &where.userPath};
            const LoadResult* loaded[2] = {&machine, &user};
            for (int i = 0; i < 2; ++i) {
                // A fresh state starts with both counters at 0 and its warnings rearmed, so the
                // loaded content is not dirty.
                FileState fresh;
                fresh.path = *paths[i];
                if (loaded[i]->ok) {
                    fresh.sections = loaded[i]->sections;
                } else {
                    // The defaults stand in for the file's content, and the
                    // file is kept as it is, so a repair loses nothing.
                    fresh.blocked = true;
                    std::fprintf(stderr,
                                 "regeditor: registry file %s %s; using defaults and leaving "
                                 "the file untouched\n",
                                 fresh.path.c_str(), loaded[i]->problem.c_str());
                }
                files_[i] = std::move(fresh);
            }
            if (where.userPath.empty()) {
                std::fprintf(stderr,
                             "regeditor: no home folder for the per-user registry file; "
                             "per-user settings last for this process only\n");
            }
            machineReadOnly_ = where.machineReadOnly;
            loadDone_ = ticket;
            done_.notify_all();
            continue;
        }
        bool saved = false;
        for (FileState& file : files_) {
            if (!Dirty(file)) continue;
            // Counter and snapshot are taken under one lock, so they agree. If upTo is 5 and a
            // write raises changed to 6 during the save, saved becomes 5, the file stays dirty and
            // the next round saves it again.
            const std::uint64_t upTo = file.changed;
            const Sections snapshot = file.sections;
            const std::string path = file.path;
            lock.unlock();
            const std::string problem = SaveIniFile(path, snapshot);
            lock.lock();
            // A reload may have replaced the file state meanwhile; the save
            // then belonged to the old one.
            if (file.path == path) {
                // This advances after a failed save too, or the loop would retry at once without
                // pause. The unsaved values stay in memory and go out with the next accepted
                // write, since each save covers the whole file.
                file.saved = std::max(file.saved, upTo);
                if (!problem.empty() && !file.warnedSave) {
                    file.warnedSave = true;
                    std::fprintf(stderr, "regeditor: registry file %s %s\n", path.c_str(),
                                 problem.c_str());
                }
            }
            saved = true;
        }
        if (saved) {
            done_.notify_all();
            // The mutex was released during the save, so loads, writes and stop are all checked
            // again before the thread may sleep or end.
            continue;
        }
        // Reached only when no load is waiting and this round saved nothing, so a stop request
        // never cuts off pending changes.
        if (stop_) return;
    }
}

bool Store::KeyExists(const std::wstring& section) {
    std::lock_guard lock(mutex_);
    const Sections& sections = files_[static_cast<int>(RouteSection(section))].sections;
    const auto found = sections.find(section);
    // A section without keys counts as missing.
    return found != sections.end() && !found->second.empty();
}

void Store::Register(const Registration& registration) {
    std::lock_guard lock(mutex_);
    for (Registration& known : registrations_) {
        if (known.section == registration.section && known.key == registration.key) {
            // Registering the same section and key again replaces the entry in place, so Listing
            // keeps its order and shows no duplicates.
            known = registration;
            return;
        }
    }
    registrations_.push_back(registration);
}

// Registered defaults are not consulted: a missing value gives nullopt, which differs from a
// stored empty text.
std::optional<std::wstring> Store::Get(const std::wstring& section, const std::wstring& key) {
    std::lock_guard lock(mutex_);
    const Sections& sections = files_[static_cast<int>(RouteSection(section))].sections;
    const auto inSection = sections.find(section);
    if (inSection == sections.end()) return std::nullopt;
    const auto value = inSection->second.find(key);
    if (value == inSection->second.end()) return std::nullopt;
    return value->second;
}

bool Store::MachineWritable() {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (machineReadOnly_) return false;
        path = files_[0].path;
    }
    // The path is copied first so that the file system is queried without holding the mutex.
    return Writable(path);
}

bool Store::Write(const std::wstring& section, const std::wstring& key, const std::wstring& text) {
    if (key.empty()) return false;  // an INI file cannot hold a key without a name
    const FileKind kind = RouteSection(section);
    // This has to come before the lock below, because MachineWritable takes the same mutex, which
    // is not recursive.
    if (kind == FileKind::kMachine && !MachineWritable()) return false;
    bool wake = false;
    bool accepted = true;
    {
        std::lock_guard lock(mutex_);
        FileState& file = files_[static_cast<int>(kind)];
        Section& keys = file.sections[section];
        const auto known = keys.find(key);
        // Rewriting the same text raises no counter and causes no save. For a blocked file the
        // answer is still false, as for a changed value.
        if (known != keys.end() && known->second == text) return !file.blocked;  // no change
        keys[key] = text;
        if (file.blocked) {
            // Kept for this process, so the host sees its own change, but
            // never saved over the file that could not be read.
            if (!file.warnedBlocked) {
                file.warnedBlocked = true;
                std::fprintf(stderr,
                             "regeditor: registry file %s is left untouched; changes to it "
                             "(the first in [%s]) last for this process only\n",
                             file.path.c_str(), ToUtf8(section).c_str());
            }
            accepted = false;
        } else {
            // Only accepted writes are numbered. For a file with a path this makes it dirty;
            // without one the value simply stays in memory, and the write still succeeds.
            ++file.changed;
            wake = true;
        }
    }
    if (wake) wake_.notify_all();
    return accepted;
}

std::vector<std::wstring> Store::Listing() {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> lines;
    lines.push_back(L"BEGIN registry settings\n");
    for (const Registration& known : registrations_) {
        const Sections& sections = files_[static_cast<int>(RouteSection(known.section))].sections;
        std::wstring line = L"  [" + known.section + L"] " + known.key;
        const auto inSection = sections.find(known.section);
        const bool stored = inSection != sections.end() && inSection->second.count(known.key) != 0;
        if (stored) {
            line += L" = " + Quoted(inSection->second.at(known.key));
        } else {
            line += L" not stored";
        }
        line += L" (type " + std::to_wstring(known.type) + L", default " +
                Quoted(known.defaultText) + L")\n";
        lines.push_back(line);
    }
    lines.push_back(L"END registry settings\n");
    return lines;
}

void Store::Flush() {
    std::unique_lock lock(mutex_);
    FlushLocked(lock);
}

void Store::Reload() {
    const Locations where = LocationsFromEnvironment();
    std::unique_lock lock(mutex_);
    // Pending changes go out first, because the load replaces both file states, and with them the
    // values and counters in memory.
    FlushLocked(lock);
    // Registrations do not survive a reload; Listing shows only those made afterwards.
    registrations_.clear();
    RequestLoadLocked(lock, where);
}

std::string Store::Path(FileKind kind) {
    std::lock_guard lock(mutex_);
    return files_[static_cast<int>(kind)].path;
}

}  // namespace regeditor
