/*
 * Keeps the engine's lasting state as lines of words and puts them on disk. SaveState writes the
 * lines "tool", "csy", "transform" and "act", and LoadState parses the same four kinds into
 * copies, which replace the engine's members only when the whole text is accepted. ReadStateFile
 * and WriteStateFile handle the bytes alone and know nothing of the format. A new kind of line
 * needs a change in both SaveState and LoadState, because an unknown kind is refused.
 */
#include "outside/ippd/engine_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "outside/ippd/engine.h"
#include "outside/ippd/engine_csy.h"
#include "outside/ippd/engine_properties.h"

namespace ippd {
namespace {

// Shortest text that reads back as the same double, for the state file.
std::string Exact(double value) {
    // Ample room: the shortest form of a double takes at most 24 characters, so to_chars cannot
    // run out of space.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A finite number, all of text; from_chars alone takes "nan" and "inf".
bool ReadDouble(const std::string& text, double& value) {
    // The end pointer must reach the end of the text, so "1.5mm" is refused although its start is
    // a number. A number beyond a double's range, such as 1e999, fails through ec.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

}  // namespace

// LoadState splits each line at white space, so the names of tools, systems and parameters must
// not contain any. BaseTool gets its "act" lines like the others; only the kUnDef entry is left
// out.
std::string SaveState(const Engine& engine) {
    std::ostringstream out;
    out << "tool " << engine.ActiveTool().name << "\n";
    out << "csy " << CsyName(engine.SelectedCsy()) << "\n";
    for (int i = 0; i < kCsyCount; ++i) {
        const auto csy = static_cast<Csy>(i);
        if (!HasTransformation(csy)) continue;
        const Transformation& t = engine.Chain().Of(csy);
        out << "transform " << CsyName(csy) << " " << Exact(t.origin.x) << " " << Exact(t.origin.y)
            << " " << Exact(t.origin.z) << " " << Exact(t.theta) << " " << Exact(t.psi) << " "
            << Exact(t.phi) << "\n";
    }
    for (const Tool& tool : engine.Tools()) {
        if (tool.kind == Tool::Kind::kUnDef) continue;
        for (int p = 0; p < kParamCount; ++p) {
            out << "act " << tool.name << " " << ParamPath(static_cast<Param>(p)) << " "
                << Exact(tool.params[p].act) << "\n";
        }
    }
    return out.str();
}

bool Engine::LoadState(std::string_view text, std::string* why) {
    // All changes go to these copies. Whatever the text does not mention keeps its present value,
    // and a refusal at any line leaves the engine untouched.
    std::vector<Tool> tools = tools_;
    int active = active_;
    Csy csy = csy_;
    CsyChain chain = chain_;
    std::set<std::string> seen;
    int number = 0;
    auto refuse = [&](const std::string& what) {
        if (why != nullptr) *why = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    // BaseTool holds Act values too, but is never the active tool.
    auto toolNamed = [&](const std::string& name, bool base) -> Tool* {
        // The vector is never resized while the text is read, so the pointers returned here stay
        // valid and can be turned into an index.
        for (Tool& t : tools) {
            if (t.name == name && (base || t.kind != Tool::Kind::kBase)) return &t;
        }
        return nullptr;
    };
    bool any = false;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        // Blank lines and comments count too, so the number in a refusal matches what an editor
        // shows.
        ++number;
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string w; stream >> w;) words.push_back(w);
        if (words.empty() || words.front().front() == '#') continue;
        any = true;
        const std::string& kind = words.front();
        auto count = [&](std::size_t n) { return words.size() == n; };
        // Each thing is stated once; a second statement is a damaged file,
        // not a choice between the two.
        std::string key = kind;
        // The key grows by what the line is about: "transform" may come once per system and "act"
        // once per tool and parameter, but "tool" and "csy" once in the whole text. The size
        // checks are needed because the word count is tested only further down.
        if (kind == "transform" && words.size() > 1) key += " " + words[1];
        if (kind == "act" && words.size() > 2) key += " " + words[1] + " " + words[2];
        if (!seen.insert(key).second) return refuse("\"" + key + "\" a second time");
        if (kind == "tool") {
            if (!count(2)) return refuse("tool takes one name");
            const Tool* tool = toolNamed(words[1], false);
            if (tool == nullptr) return refuse("no tool \"" + words[1] + "\"");
            active = static_cast<int>(tool - tools.data());
        } else if (kind == "csy") {
            if (!count(2)) return refuse("csy takes one name");
            const std::optional<Csy> c = CsyByName(words[1]);
            if (!c || !Selectable(*c))
                return refuse("no coordinate system to select named \"" + words[1] + "\"");
            csy = *c;
        } else if (kind == "transform") {
            if (!count(8)) return refuse("transform takes a name and six numbers");
            const std::optional<Csy> c = CsyByName(words[1]);
            if (!c || !HasTransformation(*c))
                return refuse("no transformation named \"" + words[1] + "\"");
            double d[6];
            for (int i = 0; i < 6; ++i) {
                if (!ReadDouble(words[i + 2], d[i]))
                    return refuse("\"" + words[i + 2] + "\" is no number");
            }
            // Writes into the copied chain, under the same limits as a client's
            // SetCsyTransformation.
            if (ReadTransformation(d, chain.Of(*c)) != 0) return refuse("values out of range");
        } else if (kind == "act") {
            if (!count(4)) return refuse("act takes a tool, a parameter and a number");
            Tool* tool = toolNamed(words[1], true);
            if (tool == nullptr) return refuse("no tool \"" + words[1] + "\"");
            int param = -1;
            for (int p = 0; p < kParamCount; ++p) {
                if (words[2] == ParamPath(static_cast<Param>(p))) param = p;
            }
            if (param < 0) return refuse("no parameter \"" + words[2] + "\"");
            double act = 0.0;
            if (!ReadDouble(words[3], act)) return refuse("\"" + words[3] + "\" is no number");
            ParamValues& v = tool->params[param];
            // The limits are those of the engine's present tools. A value outside them refuses the
            // whole text, whereas SetProp would clamp it.
            if (!(act >= v.min && act <= v.max))
                return refuse("\"" + words[3] + "\" is out of range");
            v.act = act;
        } else {
            return refuse("\"" + kind + "\" is no kind of line");
        }
    }
    // An empty text, or one with nothing but comments, is refused rather than taken as a state
    // without changes.
    if (!any) {
        if (why != nullptr) *why = "no line to read";
        return false;
    }
    // Nothing below can refuse any more, so the four members change together. No move or state
    // change is reported from here.
    tools_ = std::move(tools);
    active_ = active;
    csy_ = csy;
    chain_ = chain;
    return true;
}

// text is empty unless the result is kRead, and why is set only for kUnreadable.
StateFileRead ReadStateFile(const std::filesystem::path& file, std::string& text,
                            std::string& why) {
    text.clear();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return StateFileRead::kMissing;
    // Checked ahead of the open because on some systems a folder can be opened as a file and fails
    // only when read.
    if (status.type() == std::filesystem::file_type::directory) {
        why = "a folder is in its place";
        return StateFileRead::kUnreadable;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A failed open leaves the stream neither good nor at its end, so a file without read
    // permission ends up here.
    if (!in.good() && !in.eof()) {
        why = "cannot be read";
        return StateFileRead::kUnreadable;
    }
    text = content.str();
    return StateFileRead::kRead;
}

namespace {

// Must be called before anything else can overwrite errno, which is why the callers fill in why
// before they close or unlink.
std::string SystemReason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes all of text to fd.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteStateFile(const std::filesystem::path& file, std::string_view text, std::string& why) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        why = "a folder is in its place";
        return false;
    }
    // A bare file name has no parent path, and the folder is opened by name for the last sync, so
    // "." stands in.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // An error here is not looked at, since the open below then fails and gives the reason.
    std::filesystem::create_directories(folder, error);
    std::filesystem::path temporary = file;
    // The new file lies beside the old one, because rename cannot cross file systems. The name is
    // fixed, so two writes of the same file must not overlap; a leftover from an interrupted write
    // is emptied by O_TRUNC.
    temporary += ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = SystemReason("cannot create the .new file");
        return false;
    }
    // On the disk before it takes the old file's place, so that a power
    // cut leaves the old state or the new one, never half of one.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    if (!written) why = SystemReason("cannot write the .new file");
    // The file is closed whether or not the write succeeded, but a close error sets why only when
    // no earlier reason is there to be overwritten.
    if (::close(fd) != 0 && written) {
        why = SystemReason("cannot write the .new file");
        ::unlink(temporary.c_str());
        return false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // rename replaces an existing file in one step, so a reader finds either the old contents or
    // the new ones.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        why = SystemReason("cannot rename the .new file");
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is kept once the folder is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on the new file is already in place; false now means that its survival of a power
    // cut is not confirmed.
    if (dir < 0) {
        why = SystemReason("cannot open the folder to sync it");
        return false;
    }
    const bool synced = ::fsync(dir) == 0;
    if (!synced) why = SystemReason("cannot sync the folder");
    ::close(dir);
    return synced;
}

}  // namespace ippd
