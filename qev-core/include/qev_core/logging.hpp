// The framework's logger: writes each record that passes `QEV_LOG` as one
// line on standard error ("WARN  qev_core: message"), with the level name
// coloured when standard error takes colour.
#pragma once

#include <string>
#include <string_view>

#include "qev/log.hpp"

namespace qev_core::logging {

// Reads QEV_LOG, sets the maximum level and installs the standard-error
// logger. A second call writes the level again and keeps the logger.
void init();

// The filter that a QEV_LOG value selects (unset: nullptr).
qev::log::LevelFilter parse_filter(const char* value) noexcept;

// The bytes written for one record, line end included. Control characters in
// the message other than line feed and tab are escaped as \xHH, so outside
// text cannot drive the terminal.
std::string format_line(qev::log::Level level, std::string_view target, std::string_view message,
                        bool colour);

}  // namespace qev_core::logging
