/*
 * Turns the KOVRA_ARM_ environment variables into one ArmConfig. Variables are read as text and
 * checked by strict number readers; a value that does not read adds a message to config.error
 * while the reading goes on, so one pass can report several mistakes. The session path has to be
 * read before the mode, because an unset mode is derived from it. A caller must look at error
 * before using the settings, since a field may then hold a default or the refused value.
 */
#include "outside/cms/arm_config.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace cms {

namespace {

// An unset variable and one set to nothing both come back as an empty string, so the callers treat
// the two alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Empty parts are kept, so the separators fix the number of parts: "1,,3" gives three and an empty
// text gives one empty part. The field counts checked by the callers rest on this.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and substr cuts the oversized length down to what is
        // left. After a trailing separator start equals the text size, which substr answers with
        // an empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Blanks around the number are allowed, but nothing else may follow it: " 2.5 " reads and "2.5mm"
// does not. from_chars also takes inf and nan, hence the isfinite test. A number refused by that
// test has already been written to value.
bool ReadDouble(const std::string& raw, double& value) {
    const std::string text = Trimmed(raw);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

bool ReadInt(const std::string& raw, int& value) {
    const std::string text = Trimmed(raw);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

void Note(ArmConfig& config, const std::string& what) {
    if (!config.error.empty()) config.error += "; ";
    config.error += what;
}

}  // namespace

std::array<ProbeInfo, kProbeCount> DefaultProbes() {
    // A plausible probe rack: hard probes with 6, 3 and 10 mm balls, a touch
    // trigger probe with a 2 mm stylus and a 1 mm point probe.
    return {{{0, 150.0, 3.0}, {0, 100.0, 1.5}, {1, 50.0, 1.0}, {0, 200.0, 5.0}, {0, 75.0, 0.5}}};
}

bool ParseProbes(const std::string& text, std::array<ProbeInfo, kProbeCount>& probes,
                 std::string& error) {
    const std::vector<std::string> records = Split(text, ';');
    if (records.size() > kProbeCount) {
        error =
            "KOVRA_ARM_PROBES lists " + std::to_string(records.size()) + " probes, at most 5 fit";
        return false;
    }
    // Filled apart from probes, so a bad record leaves the caller's array as it was. Slots past
    // the last record keep zeros: two records give two probes and three zero ones, not the
    // defaults.
    std::array<ProbeInfo, kProbeCount> parsed{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::vector<std::string> fields = Split(records[i], ',');
        int renishaw = 0;
        // The field count is tested first because the later tests index fields. The range 0 to 255
        // keeps the cast to unsigned char from changing the number.
        if (fields.size() != 3 || !ReadInt(fields[0], renishaw) || renishaw < 0 || renishaw > 255 ||
            !ReadDouble(fields[1], parsed[i].Length) || !ReadDouble(fields[2], parsed[i].Radius) ||
            parsed[i].Length < 0.0 || parsed[i].Radius < 0.0) {
            error = "KOVRA_ARM_PROBES record " + std::to_string(i + 1) + " '" + records[i] +
                    "' is not renishaw,length,radius";
            return false;
        }
        parsed[i].Renishaw = static_cast<unsigned char>(renishaw);
    }
    probes = parsed;
    return true;
}

ArmConfig ConfigFromEnvironment() {
    ArmConfig config;
    config.probes = DefaultProbes();
    config.sessionPath = Environment("KOVRA_ARM_SESSION");

    const std::string mode = Environment("KOVRA_ARM_MODE");
    if (mode.empty()) {
        // A session path alone is enough to ask for replay.
        config.mode = config.sessionPath.empty() ? kCmsDisconnected : kCmsReplay;
    } else if (mode == "queue") {
        config.mode = kCmsQueue;
    } else if (mode == "replay") {
        config.mode = kCmsReplay;
    } else if (mode == "disconnected") {
        config.mode = kCmsDisconnected;
    } else {
        Note(config, "KOVRA_ARM_MODE '" + mode + "' is not queue, replay or disconnected");
    }
    if (config.mode == kCmsReplay && config.sessionPath.empty()) {
        Note(config, "replay needs a session file in KOVRA_ARM_SESSION");
    }

    const std::string speed = Environment("KOVRA_ARM_SPEED");
    if (speed == "max") {
        // "max" and "0" end in the same setting; an unset variable keeps the pace of 1.0.
        config.speed = 0.0;
    } else if (!speed.empty() && (!ReadDouble(speed, config.speed) || config.speed < 0.0)) {
        Note(config, "KOVRA_ARM_SPEED '" + speed + "' is not a factor of 0 or more, or max");
    }

    const std::string loop = Environment("KOVRA_ARM_LOOP");
    if (loop == "1") {
        config.loop = true;
    } else if (!loop.empty() && loop != "0") {
        Note(config, "KOVRA_ARM_LOOP '" + loop + "' is not 0 or 1");
    }

    const std::string probes = Environment("KOVRA_ARM_PROBES");
    if (!probes.empty()) {
        std::string error;
        if (!ParseProbes(probes, config.probes, error)) Note(config, error);
    }

    const std::string numbers = Environment("KOVRA_ARM_NUMBERS");
    if (!numbers.empty()) {
        const std::vector<std::string> parts = Split(numbers, ',');
        if (parts.size() != 2 || !ReadInt(parts[0], config.armNumbers[0]) ||
            !ReadInt(parts[1], config.armNumbers[1]) || config.armNumbers[0] < 1 ||
            config.armNumbers[1] < 1) {
            Note(config, "KOVRA_ARM_NUMBERS '" + numbers + "' is not two arm numbers from 1 up");
            // With "7,x" the first number is already stored when the second fails, so both go back
            // to the defaults together.
            config.armNumbers = {1, 2};
        }
    }

    const std::string timeout = Environment("KOVRA_ARM_READ_TIMEOUT");
    if (!timeout.empty() && (!ReadInt(timeout, config.readTimeoutMs) || config.readTimeoutMs < 0)) {
        Note(config, "KOVRA_ARM_READ_TIMEOUT '" + timeout + "' is not milliseconds from 0 up");
        // ReadInt has stored a negative number such as -5 by now, so the wait without limit is put
        // back.
        config.readTimeoutMs = -1;
    }
    return config;
}

}  // namespace cms
