// The one exception type of the INI and key-store helpers; callers catch it and
// turn it into their own failure result (nothing crosses an export).
#pragma once

#include <stdexcept>
#include <string>

namespace qdn::platform {

class ConfigNtException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// printf-style formatting into a std::string (texts of the helpers are fixed formats).
std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdn::platform
