// make_archive: writes a deterministic sample archive (OUT.dat and OUT.IND) and
// nothing else, for trying the viewer and for tests run from the shell.
#include "tools/SampleArchive.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: make_archive [--frames N] [--width W] [--height H] [--grey] [--quality Q]\n"
    "                    [--progressive] [--content blocks|noise] [--start OLEDATE] [--step DAYS]\n"
    "                    [--inputs N] [--system N] [--filler BYTE] [--damage INDEX:KIND ...]\n"
    "                    OUT.dat OUT.IND\n"
    "  KIND: past-end | truncated | not-jpeg | zero-size | negative-size\n";

struct UsageError {
    std::string message;
};

std::optional<long long> ParseInteger(std::string_view text)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int IntegerIn(std::string_view option, std::string_view text, long long lo, long long hi)
{
    const auto value = ParseInteger(text);
    if (!value || *value < lo || *value > hi)
        throw UsageError{std::string(option) + " needs an integer from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got '" + std::string(text) + "'"};
    return static_cast<int>(*value);
}

double FiniteDouble(std::string_view option, const std::string &text)
{
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError{std::string(option) + " needs a number, got '" + text + "'"};
    return value;
}

std::optional<samplegen::FrameDamage> DamageKind(std::string_view name)
{
    using samplegen::FrameDamage;
    if (name == "past-end")
        return FrameDamage::PastEnd;
    if (name == "truncated")
        return FrameDamage::Truncated;
    if (name == "not-jpeg")
        return FrameDamage::NotJpeg;
    if (name == "zero-size")
        return FrameDamage::ZeroSize;
    if (name == "negative-size")
        return FrameDamage::NegativeSize;
    return std::nullopt;
}

// INDEX:KIND, or nothing when the text does not have that shape at all.
std::optional<std::pair<int, samplegen::FrameDamage>> ParseDamage(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto index = ParseInteger(text.substr(0, colon));
    const auto kind = DamageKind(text.substr(colon + 1));
    if (!index || *index < 0 || *index > 0x7FFFFFFF || !kind)
        return std::nullopt;
    return std::pair{static_cast<int>(*index), *kind};
}

struct Command {
    samplegen::ArchiveOptions options;
    std::string datPath, indPath;
};

Command ParseArguments(const std::vector<std::string> &args)
{
    Command command;
    auto &o = command.options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        const auto addDamage = [&](const std::string &text) {
            const auto damage = ParseDamage(text);
            if (!damage)
                throw UsageError{"--damage needs INDEX:KIND, got '" + text + "'"};
            if (!o.damage.emplace(damage->first, damage->second).second)
                throw UsageError{"record " + std::to_string(damage->first) + " is damaged twice"};
        };
        if (arg == "--frames")
            o.frames = IntegerIn(arg, value(), 0, 1000000);
        else if (arg == "--width")
            o.width = IntegerIn(arg, value(), 1, 65500);
        else if (arg == "--height")
            o.height = IntegerIn(arg, value(), 1, 65500);
        else if (arg == "--grey")
            o.grey = true;
        else if (arg == "--quality")
            o.quality = IntegerIn(arg, value(), 1, 100);
        else if (arg == "--progressive")
            o.progressive = true;
        else if (arg == "--content") {
            const std::string &kind = value();
            if (kind == "blocks")
                o.content = samplegen::Content::Blocks;
            else if (kind == "noise")
                o.content = samplegen::Content::GradientNoise;
            else
                throw UsageError{"--content must be blocks or noise, got '" + kind + "'"};
        } else if (arg == "--start")
            o.startTime = FiniteDouble(arg, value());
        else if (arg == "--step")
            o.timeStep = FiniteDouble(arg, value());
        else if (arg == "--inputs")
            o.inputs = IntegerIn(arg, value(), 1, 0x7FFFFFFF);
        else if (arg == "--system")
            o.systemNo = IntegerIn(arg, value(), -0x7FFFFFFF - 1, 0x7FFFFFFF);
        else if (arg == "--filler")
            o.filler = static_cast<std::uint8_t>(IntegerIn(arg, value(), 0, 255));
        else if (arg == "--damage") {
            addDamage(value());
            // More INDEX:KIND may follow, as long as the two file names stay behind them.
            while (i + 3 < args.size() && ParseDamage(args[i + 1]))
                addDamage(args[++i]);
        } else if (arg == "--help" || arg == "-h")
            throw UsageError{};
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2)
        throw UsageError{"expected two file names, OUT.dat and OUT.IND"};
    command.datPath = positional[0];
    command.indPath = positional[1];
    if (command.datPath == command.indPath)
        throw UsageError{"the data and index file must differ"};
    for (const auto &[index, kind] : o.damage) {
        (void)kind;
        if (index >= o.frames)
            throw UsageError{"damaged record " + std::to_string(index) + " is past the last frame"};
    }
    return command;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    Command command;
    try {
        command = ParseArguments(args);
    } catch (const UsageError &e) {
        if (e.message.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "make_archive: " << e.message << '\n' << kUsage;
        return 2;
    }
    try {
        const auto records = samplegen::WriteArchive(command.datPath, command.indPath, command.options);
        std::cout << "wrote " << records.size() << " records to " << command.datPath << " and "
                  << command.indPath << '\n';
    } catch (const std::invalid_argument &e) {
        std::cerr << "make_archive: " << e.what() << '\n' << kUsage;
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "make_archive: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
