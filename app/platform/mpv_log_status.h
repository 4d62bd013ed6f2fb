#pragma once

#include <QStringView>

#include <optional>

namespace maralen {

// The HTTP status a log line of the engine names for a failed request
// ("HTTP error 404 Not Found", "Server returned 403 Forbidden (access
// denied)", the trace line "http_code=401"), or none. Only 100 to 599
// counts; "4XX" names none.
std::optional<int> httpStatusInMpvLog(QStringView line);

}  // namespace maralen
