#pragma once

// Dates of a document's information dictionary as a person reads them.

#include <string>
#include <string_view>

namespace lumora {

/// A PDF date (ISO 32000-1 7.9.4: "D:YYYYMMDDHHmmSSOHH'mm'", every part after the year
/// optional) as "2023-01-20 16:49:27 +00:00": missing parts read as the standard says (month and
/// day 01, time 00), "Z" as "+00:00", no zone part as no zone. Text that is not such a date is
/// given back unchanged.
std::string ReadablePdfDate(std::string_view date);

} // namespace lumora
