#pragma once
// Which record an input's tile shows: the last record of that input at or
// before the current one, looking back over a bounded stretch of the index,
// so a missing input never costs a scan of the whole file.
#include "archive/Archive.h"

#include <cstdint>
#include <functional>
#include <vector>

// The stretch looked at: the current record and the 9,999 before it.
inline constexpr std::int64_t kLookBackRecords = 10'000;

// The input number of record i (0 <= i).
using InputOfRecord = std::function<std::int32_t(std::int64_t i)>;

// True when record `shown` counts for record `index`: at or before it, and
// within the limit records that end at index.
bool WithinLookBack(std::int64_t shown, std::int64_t index, std::int64_t limit = kLookBackRecords);

// For inputs 1..inputs (entry 0 is input 1): the last record of that input
// at or before index within the limit, or -1 where there is none. One pass
// backwards, ending as soon as every input has its record.
std::vector<std::int64_t> LastRecordsOfInputs(const InputOfRecord &inputOf, std::int64_t index, int inputs,
                                              std::int64_t limit = kLookBackRecords);

// The same for one input.
std::int64_t LastRecordOfInput(const InputOfRecord &inputOf, std::int64_t index, std::int32_t input,
                               std::int64_t limit = kLookBackRecords);

// Input numbers read record by record from the archive.
InputOfRecord InputsIn(const archive::Archive &archive);
