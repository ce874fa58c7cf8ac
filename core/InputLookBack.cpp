#include "core/InputLookBack.h"

#include <algorithm>

bool WithinLookBack(std::int64_t shown, std::int64_t index, std::int64_t limit)
{
    return shown >= 0 && shown <= index && index - shown < limit;
}

std::vector<std::int64_t> LastRecordsOfInputs(const InputOfRecord &inputOf, std::int64_t index, int inputs,
                                              std::int64_t limit)
{
    std::vector<std::int64_t> found(static_cast<std::size_t>(std::max(inputs, 0)), -1);
    int missing = static_cast<int>(found.size());
    const std::int64_t stop = std::max<std::int64_t>(index - limit, -1);
    for (std::int64_t i = index; i > stop && missing > 0; --i) {
        const std::int32_t input = inputOf(i);
        if (input < 1 || input > inputs)
            continue;
        std::int64_t &slot = found[static_cast<std::size_t>(input - 1)];
        if (slot < 0) {
            slot = i;
            --missing;
        }
    }
    return found;
}

std::int64_t LastRecordOfInput(const InputOfRecord &inputOf, std::int64_t index, std::int32_t input,
                               std::int64_t limit)
{
    const std::int64_t stop = std::max<std::int64_t>(index - limit, -1);
    for (std::int64_t i = index; i > stop; --i)
        if (inputOf(i) == input)
            return i;
    return -1;
}

InputOfRecord InputsIn(const archive::Archive &archive)
{
    return [&archive](std::int64_t i) {
        archive::IndexRecord record;
        archive.Record(i, record);
        return record.InputNo();
    };
}
