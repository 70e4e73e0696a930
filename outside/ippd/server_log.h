#pragma once
// The server's log for whoever runs it: connects with the peer's address,
// refusals, drops with their reason, protocol errors, sessions starting and
// ending, and the server's own trouble. Every line goes to standard error
// ("kovra-ippd: ...") and, when one is open, to the log file, with the time
// in front, as one appended write. Quiet keeps only errors and warnings.

#include <ostream>
#include <string>
#include <string_view>

namespace ippd {

class ServerLog {
public:
    ServerLog(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Opens file for appending (created 0644); false with the system's
    // reason in why.
    bool OpenFile(const std::string& file, std::string& why);

    // What happens, for a server that is watched; left out when quiet.
    void Info(std::string_view text);
    // What went wrong, or may: always written.
    void Error(std::string_view text);

private:
    void Write(std::string_view text);

    std::ostream& err_;
    bool quiet_;
    int fd_ = -1;
};

}  // namespace ippd
