// The clock set from the time stamp of a received time-setting message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The argument of the clock setter, "MMDDhhmmYYYY.SS", from the received date
// ("yy/MM/dd") and time ("hh:mm:ss", optionally followed by a zone after "+"
// or "-"); none unless every field is a decimal number of one or two digits
// within its range. Pure.
std::optional<std::string> date_argument(std::string_view date, std::string_view time);
