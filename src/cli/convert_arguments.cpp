/*
 * Parses the quillo-convert command line into ConvertArguments and holds the usage text shown with
 * it. One pass walks the list: plain words are files, flags set booleans, and each option that
 * takes a value consumes the next element, checks it and stores it. A later use of the same option
 * replaces an earlier one. The first bad element stops the pass with an error message in the
 * result; otherwise files are required unless help or the profile list was asked for.
 */
#include "cli/convert_arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>

namespace quillo::cli {

// The options listed here must match those ParseConvertArguments accepts.
const char* const ConvertUsage =
    "usage: quillo-convert [OPTIONS] FILE...\n"
    "       quillo-convert --list-profiles\n"
    "\n"
    "Converts each FILE with the current output profile of Quillo Video Converter, one output\n"
    "per file, into the output folder. The settings are the program's own (the folder given by\n"
    "QUILLO_CONFIG_DIR, else ~/.config/quillo-video-converter): --profile and --output-dir are\n"
    "stored there as choosing them in the program would.\n"
    "\n"
    "  --list-profiles          lists every profile: code, group and name; * marks the current\n"
    "  --profile CODE           makes the profile with that code current (see --list-profiles)\n"
    "  --output-dir DIR         stores DIR as the output folder (made when missing); a folder\n"
    "                           that cannot be written to is replaced by ~/korvana, with a "
    "warning\n"
    "  --jobs N                 converts N files at a time (default 1)\n"
    "  --trim START,LENGTH      converts LENGTH seconds from START seconds of each file\n"
    "  --crop TOP,BOTTOM,LEFT,RIGHT\n"
    "                           cuts that many pixels off each side of the picture as it is\n"
    "                           shown (upright, square pixels; even numbers)\n"
    "  --brightness N           0..512, 255 leaves the picture as it is\n"
    "  --contrast N             -100..100, 0 leaves it\n"
    "  --saturation N           0..512, 255 leaves it, 0 makes it grey\n"
    "  --exposure N             -255..512, 0 leaves it\n"
    "  --watermark-text TEXT    draws TEXT (white, 26 points) near the top-left corner of every\n"
    "                           frame\n"
    "  --watermark-image FILE   draws the picture FILE (BMP, PNG or JPEG) at the top-left corner\n"
    "                           of every frame\n"
    "  --verbose                shows the engine's log\n"
    "  --help                   shows this text\n"
    "\n"
    "Names of existing files are never reused: a second run writes \"_(new_1)\" names. On a\n"
    "terminal one line per running file shows its progress. Ctrl-C stops: the outputs being\n"
    "written are finished up to that point; a second Ctrl-C ends at once.\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for a wrong command\n"
    "line.\n";

namespace {

std::optional<long long> Integer(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // The whole text must read as one integer: "12" passes, while "12px", " 12", "+12" and "" do
    // not; a leading minus is taken.
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::istringstream stream(text);
    // The classic locale keeps the decimal point a "." whatever locale the program runs in.
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    // Reaching eof is required, so trailing text such as "1.5s" is refused, as are infinite and
    // not-a-number values.
    if (stream.fail() || !stream.eof() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // At the last part comma is npos and substr takes the rest. Example: "1,2," gives "1", "2"
        // and ""; an empty text gives one empty part.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

}  // namespace

ParsedArguments ParseConvertArguments(const std::vector<std::string>& list) {
    ParsedArguments parsed;
    ConvertArguments& a = parsed.arguments;
    // Returns a copy of parsed with the message set, so each check can end the parse with return
    // fail(...).
    const auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    const auto ranged = [](const std::string& value, long long low,
                           long long high) -> std::optional<int> {
        const auto number = Integer(value);
        if (!number || *number < low || *number > high) {
            return std::nullopt;
        }
        // The cast cannot lose digits, since each caller's range fits in an int.
        return static_cast<int>(*number);
    };
    struct Range {
        std::optional<int> ConvertArguments::*field;
        long long low;
        long long high;
    };
    // The four picture adjustments share one parse; each stores through its member pointer after
    // its own range check.
    const std::map<std::string, Range> adjustments = {
        {"--brightness", {&ConvertArguments::brightness, 0, 512}},
        {"--contrast", {&ConvertArguments::contrast, -100, 100}},
        {"--saturation", {&ConvertArguments::saturation, 0, 512}},
        {"--exposure", {&ConvertArguments::exposure, -255, 512}}};

    bool filesOnly = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& option = list[i];
        // A word without a leading dash, an empty word and a lone "-" are files, as is everything
        // after "--".
        if (filesOnly || option.empty() || option[0] != '-' || option == "-") {
            a.files.emplace_back(option);
            continue;
        }
        if (option == "--") {
            filesOnly = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            a.help = true;
            continue;
        }
        if (option == "--list-profiles") {
            a.listProfiles = true;
            continue;
        }
        if (option == "--verbose") {
            a.verbose = true;
            continue;
        }
        // The options that consume the next element as their value; any other word starting with a
        // dash is either an existing file or an error.
        static constexpr std::string_view ValueOptions[] = {
            "--brightness", "--contrast",       "--saturation",     "--exposure",
            "--profile",    "--output-dir",     "--jobs",           "--trim",
            "--crop",       "--watermark-text", "--watermark-image"};
        if (std::find(std::begin(ValueOptions), std::end(ValueOptions), option) ==
            std::end(ValueOptions)) {
            // A file whose name starts with "-" is a file; anything else is a mistake.
            std::error_code error;
            if (std::filesystem::is_regular_file(option, error)) {
                a.files.emplace_back(option);
                continue;
            }
            return fail("Unknown option " + option);
        }
        // The value is the next element whatever it looks like, so "--contrast -50" takes -50
        // rather than reading it as an option.
        if (i + 1 >= list.size()) {
            return fail("Option " + option + " needs a value");
        }
        const std::string& value = list[++i];
        if (const auto found = adjustments.find(option); found != adjustments.end()) {
            const Range& range = found->second;
            const auto number = ranged(value, range.low, range.high);
            if (!number) {
                return fail(option + " takes a whole number from " + std::to_string(range.low) +
                            " to " + std::to_string(range.high) + ", not \"" + value + "\"");
            }
            a.*range.field = number;
        } else if (option == "--profile") {
            // Only the code's form and range are checked here, not whether a profile has that
            // code.
            const auto code = ranged(value, 0, 99999);
            if (!code) {
                return fail("--profile takes a profile code (see --list-profiles), not \"" + value +
                            "\"");
            }
            a.profile = code;
        } else if (option == "--output-dir") {
            if (value.empty()) {
                return fail("--output-dir needs a folder");
            }
            // The folder is stored as given; it is not checked or made here.
            a.outputFolder = value;
        } else if (option == "--jobs") {
            const auto jobs = ranged(value, 1, 64);
            if (!jobs) {
                return fail("--jobs takes a number from 1 to 64, not \"" + value + "\"");
            }
            a.jobs = *jobs;
        } else if (option == "--trim") {
            const std::vector<std::string> parts = Split(value);
            // Exactly two parts are needed. Example: "10,30" converts 30 seconds from 10 s, while
            // "10" or "10,30,5" is refused.
            const auto start = parts.size() == 2 ? Number(parts[0]) : std::nullopt;
            const auto length = parts.size() == 2 ? Number(parts[1]) : std::nullopt;
            if (!start || !length || *start < 0 || *length <= 0) {
                return fail(
                    "--trim takes START,LENGTH in seconds (START at least 0, LENGTH "
                    "more than 0), not \"" +
                    value + "\"");
            }
            a.trim = std::pair{*start, *length};
        } else if (option == "--crop") {
            const std::vector<std::string> parts = Split(value);
            std::array<int, 4> margins{};
            bool ok = parts.size() == 4;
            // The loop stops at the first bad margin; the margins keep the order TOP, BOTTOM,
            // LEFT, RIGHT as given.
            for (std::size_t side = 0; ok && side < 4; ++side) {
                const auto margin = ranged(parts[side], 0, 100000);
                ok = margin.has_value();
                margins[side] = margin.value_or(0);
            }
            if (!ok) {
                return fail("--crop takes TOP,BOTTOM,LEFT,RIGHT in pixels (0 or more), not \"" +
                            value + "\"");
            }
            a.crop = margins;
        } else if (option == "--watermark-text") {
            if (value.empty()) {
                return fail("--watermark-text needs a text");
            }
            a.watermarkText = value;
        } else if (option == "--watermark-image") {
            // The picture's path is stored as given; no file is read here.
            a.watermarkImage = value;
        }
    }
    // Checked after the whole list, so --help or --list-profiles anywhere on the line lets the
    // list of files be empty.
    if (!a.help && !a.listProfiles && a.files.empty()) {
        return fail("No file to convert");
    }
    return parsed;
}

}  // namespace quillo::cli
