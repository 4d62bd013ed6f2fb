#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// The lenient reading of a date a record may carry in any form, on the same
// parser as RecordDateTime::parseIso: a text is trimmed and read as parseIso
// reads it, with 0 to 9 fraction digits ("10:30:15." included); a number (or
// a decimal text) is seconds since the epoch below 10,000,000,000 and
// milliseconds from there on. Nothing for anything else: each caller picks
// its own fallback (the epoch, a fixed local date, ...).
std::optional<RecordDateTime> parseLenientDateTime(const QString& text);
std::optional<RecordDateTime> parseLenientDateTime(const Json& value);

}  // namespace maralen
