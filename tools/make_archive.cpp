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
    "                    [--progressive] [--content blocks|noise|scene] [--events N] [--event-length N]\n"
    "                    [--start OLEDATE] [--step DAYS]\n"
    "                    [--inputs N] [--system N] [--filler BYTE] [--damage INDEX:KIND ...]\n"
    "                    [--gap INDEX:SECONDS] [--stamp INDEX:OLEDATE] [--drop FIRST:LAST:INPUT]\n"
    "                    OUT.dat OUT.IND\n"
    "       make_archive --pairs N [--overlap SECONDS] [--second-system S] [--base NAME] [options] FOLDER\n"
    "  KIND: past-end | truncated | not-jpeg | zero-size | negative-size | fails-at-end\n"
    "  --gap: records from INDEX on are stamped SECONDS later (a pause in the recording)\n"
    "  --stamp: record INDEX gets this stamp (a clock that jumped)\n"
    "  --drop: records FIRST to LAST of INPUT leave the index (an input offline)\n"
    "  --content scene: a still street, its light drifting, sensor noise; --events N objects per input\n"
    "           (default 4) cross a region, each for --event-length of its input's frames (default 40);\n"
    "           the truth goes to OUT.truth.txt\n"
    "  --pairs: one recording split into N pairs, FOLDER/NAME_01.dat and .IND, NAME_02... (NAME: rec);\n"
    "           each later pair starts --overlap SECONDS earlier than it would, every second pair\n"
    "           is --second-system S's\n";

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
    if (name == "fails-at-end")
        return FrameDamage::FailsAtEnd;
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

// Numbers separated by ':', exactly `count` of them.
std::optional<std::vector<double>> ParseFields(const std::string &text, std::size_t count)
{
    std::vector<double> fields;
    std::size_t from = 0;
    while (fields.size() < count) {
        const std::size_t colon = text.find(':', from);
        const std::string part =
            text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        char *end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(value))
            return std::nullopt;
        fields.push_back(value);
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (fields.size() != count || text.find(':', from) != std::string::npos)
        return std::nullopt;
    return fields;
}

struct Command {
    samplegen::ArchiveOptions options;
    samplegen::IndexEdits edits;
    std::string datPath, indPath;
    int pairs = 0; // 0: one pair, OUT.dat and OUT.IND
    double overlapSeconds = 0;
    int secondSystem = 0;
    std::string base = "rec";
    std::string folder;
    int eventsPerInput = 4; // --content scene: events of each input
    int eventLength = 40;   // of the input's frames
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
            else if (kind == "scene")
                o.content = samplegen::Content::SceneEvents;
            else
                throw UsageError{"--content must be blocks, noise or scene, got '" + kind + "'"};
        } else if (arg == "--events") {
            command.eventsPerInput = IntegerIn(arg, value(), 0, 100000);
        } else if (arg == "--event-length") {
            command.eventLength = IntegerIn(arg, value(), 1, 1000000);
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
        } else if (arg == "--gap" || arg == "--stamp") {
            const std::string &text = value();
            const auto fields = ParseFields(text, 2);
            if (!fields || (*fields)[0] < 0 || (*fields)[0] > 0x7FFFFFFF)
                throw UsageError{arg + " needs INDEX:NUMBER, got '" + text + "'"};
            (arg == "--gap" ? command.edits.gaps : command.edits.stamps)
                .emplace_back(static_cast<int>((*fields)[0]), (*fields)[1]);
        } else if (arg == "--drop") {
            const std::string &text = value();
            const auto fields = ParseFields(text, 3);
            if (!fields || (*fields)[0] < 0 || (*fields)[1] > 0x7FFFFFFF ||
                std::fabs((*fields)[2]) > 0x7FFFFFFF)
                throw UsageError{"--drop needs FIRST:LAST:INPUT, got '" + text + "'"};
            command.edits.drops.push_back({static_cast<int>((*fields)[0]), static_cast<int>((*fields)[1]),
                                           static_cast<int>((*fields)[2])});
        } else if (arg == "--pairs")
            command.pairs = IntegerIn(arg, value(), 1, 100000);
        else if (arg == "--overlap")
            command.overlapSeconds = FiniteDouble(arg, value());
        else if (arg == "--second-system")
            command.secondSystem = IntegerIn(arg, value(), -0x7FFFFFFF - 1, 0x7FFFFFFF);
        else if (arg == "--base")
            command.base = value();
        else if (arg == "--help" || arg == "-h")
            throw UsageError{};
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            positional.push_back(arg);
    }
    if (command.pairs > 0) {
        if (positional.size() != 1)
            throw UsageError{"--pairs expects one folder name"};
        if (!command.edits.empty())
            throw UsageError{"--gap, --stamp and --drop go with one pair only"};
        if (command.base.empty() || command.base.find('/') != std::string::npos)
            throw UsageError{"--base needs a plain file name"};
        command.folder = positional[0];
        return command;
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
        if (command.pairs > 0) {
            const auto pairs =
                samplegen::WritePairs(command.folder, command.base, command.options, command.pairs,
                                      command.overlapSeconds, command.secondSystem);
            std::size_t records = 0;
            for (const auto &pair : pairs)
                records += pair.size();
            std::cout << "wrote " << records << " records in " << pairs.size() << " pairs to "
                      << command.folder << '\n';
            return 0;
        }
        std::string truth;
        if (command.options.content == samplegen::Content::SceneEvents) {
            // The truth beside the archive: OUT.truth.txt.
            command.options.events =
                samplegen::SpreadSceneEvents(command.options, command.eventsPerInput, command.eventLength);
            const auto dot = command.datPath.find_last_of('.');
            truth =
                (dot == std::string::npos ? command.datPath : command.datPath.substr(0, dot)) + ".truth.txt";
        }
        auto records = samplegen::WriteArchive(command.datPath, command.indPath, command.options);
        if (!truth.empty()) {
            samplegen::WriteSceneTruth(truth, command.options.events);
            std::cout << "wrote the truth of " << command.options.events.size() << " events to " << truth
                      << '\n';
        }
        if (!command.edits.empty()) {
            records = samplegen::EditedRecords(std::move(records), command.edits);
            samplegen::WriteIndexFile(command.indPath, records, command.options.filler);
        }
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
