#pragma once
// The process locale switched to one that writes a decimal comma, as a Qt
// application switches it at start for a German user, and restored with the
// object. scripts/install-deps.sh installs de_DE.UTF-8; where it is absent,
// Active() is false and the test skips itself:
//
//   const kovra_test::CommaLocale comma;
//   if (!comma.Active()) GTEST_SKIP() << comma.Missing();

#include <clocale>
#include <cstring>
#include <string>

namespace kovra_test {

class CommaLocale {
public:
    CommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) break;
        }
        // A locale that took but still writes a point would let a test pass
        // without showing anything.
        const std::lconv* numbers = std::localeconv();
        active_ = numbers != nullptr && std::strcmp(numbers->decimal_point, ",") == 0;
        if (!active_) std::setlocale(LC_ALL, previous_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return active_; }
    static const char* Missing() {
        return "the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh installs it)";
    }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace kovra_test
