#pragma once
// Runs a program as its users do: arguments, text on standard input, and
// what it writes to standard output and standard error. For the tools'
// tests.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace kovra_test {

struct ProgramRun {
    int status = -1;  // exit status; -1 when the program did not end normally
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs program with args and input on standard input, in the folder workDir
// (the caller's folder when empty).
inline ProgramRun RunProgram(const std::filesystem::path& program,
                             const std::vector<std::string>& args, const std::string& input,
                             const std::filesystem::path& workDir = {}) {
    TempFolder io("run");
    { std::ofstream(io.File("in"), std::ios::binary) << input; }
    const std::string in = io.File("in").string();
    const std::string out = io.File("out").string();
    const std::string err = io.File("err").string();
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::filesystem::path before = std::filesystem::current_path();
    if (!workDir.empty()) std::filesystem::current_path(workDir);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (!workDir.empty()) std::filesystem::current_path(before);
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    if (spawned != 0) return run;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = ReadWhole(out);
    run.err = ReadWhole(err);
    return run;
}

}  // namespace kovra_test
