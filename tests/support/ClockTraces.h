#pragma once

// Written files differ from run to run only where the clock enters them.

#include <regex>
#include <string>

namespace lumora::test {

/// `bytes` of a written file with the clock's traces masked: PDF dates (the CreationDate and
/// ModDate of a new document's Info) and 16-byte hexadecimal strings (the file identifier made
/// from them), each replaced by as many bytes, so that offsets stay as they were.
inline std::string WithoutClockTraces(std::string bytes)
{
    static const std::regex kDate(R"(D:[0-9]{14}(Z|[+-][0-9]{2}'[0-9]{2}')?)");
    static const std::regex kId("<[0-9A-F]{32}>");
    bytes = std::regex_replace(bytes, kDate, "D:##############");
    return std::regex_replace(bytes, kId, "<################################>");
}

} // namespace lumora::test
