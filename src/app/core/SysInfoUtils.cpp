#include "SysInfoUtils.h"

#include "FolivexLimits.h"
#include "Log.h"
#include "ProgramFolders.h"
#include "ShellUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <sys/utsname.h>
#include <tuple>

namespace lumora {

namespace {

struct TCodeName
{
    std::string_view Code;
    std::string_view Name;
};

// ISO 639-1 codes of the languages users commonly run desktops in.
constexpr std::array<TCodeName, 40> kLanguages{{
    {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"ca", "Catalan"},  {"cs", "Czech"},
    {"da", "Danish"},     {"de", "German"},     {"el", "Greek"},    {"en", "English"},
    {"es", "Spanish"},    {"et", "Estonian"},   {"eu", "Basque"},   {"fa", "Persian"},
    {"fi", "Finnish"},    {"fr", "French"},     {"ga", "Irish"},    {"gl", "Galician"},
    {"he", "Hebrew"},     {"hi", "Hindi"},      {"hr", "Croatian"}, {"hu", "Hungarian"},
    {"id", "Indonesian"}, {"is", "Icelandic"},  {"it", "Italian"},  {"ja", "Japanese"},
    {"ko", "Korean"},     {"lt", "Lithuanian"}, {"lv", "Latvian"},  {"nb", "Norwegian"},
    {"nl", "Dutch"},      {"nn", "Norwegian"},  {"pl", "Polish"},   {"pt", "Portuguese"},
    {"ro", "Romanian"},   {"ru", "Russian"},    {"sk", "Slovak"},   {"sl", "Slovenian"},
    {"sr", "Serbian"},    {"sv", "Swedish"},    {"th", "Thai"},     {"tr", "Turkish"},
}};

// ISO 3166-1 alpha-2 codes; names fit the block's 18 characters.
constexpr std::array<TCodeName, 52> kCountries{{
    {"AR", "Argentina"},  {"AT", "Austria"},     {"AU", "Australia"},      {"BE", "Belgium"},
    {"BG", "Bulgaria"},   {"BR", "Brazil"},      {"CA", "Canada"},         {"CH", "Switzerland"},
    {"CL", "Chile"},      {"CN", "China"},       {"CZ", "Czech Republic"}, {"DE", "Germany"},
    {"DK", "Denmark"},    {"EE", "Estonia"},     {"EG", "Egypt"},          {"ES", "Spain"},
    {"FI", "Finland"},    {"FR", "France"},      {"GB", "United Kingdom"}, {"GR", "Greece"},
    {"HK", "Hong Kong"},  {"HR", "Croatia"},     {"HU", "Hungary"},        {"ID", "Indonesia"},
    {"IE", "Ireland"},    {"IL", "Israel"},      {"IN", "India"},          {"IS", "Iceland"},
    {"IT", "Italy"},      {"JP", "Japan"},       {"KR", "Korea"},          {"LT", "Lithuania"},
    {"LU", "Luxembourg"}, {"LV", "Latvia"},      {"MX", "Mexico"},         {"NL", "Netherlands"},
    {"NO", "Norway"},     {"NZ", "New Zealand"}, {"PL", "Poland"},         {"PT", "Portugal"},
    {"RO", "Romania"},    {"RS", "Serbia"},      {"RU", "Russia"},         {"SA", "Saudi Arabia"},
    {"SE", "Sweden"},     {"SI", "Slovenia"},    {"SK", "Slovakia"},       {"TH", "Thailand"},
    {"TR", "Turkey"},     {"TW", "Taiwan"},      {"UA", "Ukraine"},        {"US", "United States"},
}};

template <size_t N> std::string NameOf(const std::array<TCodeName, N>& table, std::string_view code)
{
    const auto found = std::find_if(table.begin(), table.end(),
                                    [code](const TCodeName& entry) { return entry.Code == code; });
    const std::string_view name = found != table.end() ? found->Name : code;
    return std::string(name.substr(0, kMaxLocaleNameLength));
}

// At most kMaxSystemFileSize bytes of a system file; empty when it cannot be read.
std::string ReadSmallFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxSystemFileSize, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

std::string_view TrimSpaces(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == text.npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The os-release value syntax is a subset of the shell's: one pair of double or single quotes,
// backslash escapes inside double quotes.
std::string Unquote(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    std::string text;
    value = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

std::string SystemVersionText()
{
    std::string name = OsReleasePrettyName(ReadSmallFile("/etc/os-release"));
    if (name.empty())
        name = OsReleasePrettyName(ReadSmallFile("/usr/lib/os-release"));
    utsname system{};
    if (::uname(&system) != 0)
        return name;
    const std::string kernel = std::string(system.sysname) + " " + system.release;
    return name.empty() ? kernel : name + ", " + kernel;
}

} // namespace

std::string OsReleasePrettyName(std::string_view osRelease)
{
    constexpr std::string_view kKey = "PRETTY_NAME=";
    while (!osRelease.empty()) {
        const size_t end = osRelease.find('\n');
        const std::string_view line = TrimSpaces(osRelease.substr(0, end));
        osRelease.remove_prefix(end == osRelease.npos ? osRelease.size() : end + 1);
        if (line.substr(0, kKey.size()) == kKey)
            return Unquote(TrimSpaces(line.substr(kKey.size())));
    }
    return {};
}

uint64_t MemTotalMegabytes(std::string_view meminfo)
{
    constexpr std::string_view kKey = "MemTotal:";
    const size_t at = meminfo.find(kKey);
    if (at == meminfo.npos || (at > 0 && meminfo[at - 1] != '\n'))
        return 0;
    std::string_view rest = meminfo.substr(at + kKey.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    uint64_t kilobytes = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes).ec != std::errc())
        return 0;
    return kilobytes >> 10;
}

std::pair<std::string, std::string> LocaleNames(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = locale.find('_');
    const std::string_view language = locale.substr(0, underscore);
    const std::string_view country =
        underscore == locale.npos ? std::string_view() : locale.substr(underscore + 1);
    return {NameOf(kLanguages, language), NameOf(kCountries, country)};
}

TSystemInfo ReadSystemInfo(int screenWidth, int screenHeight)
{
    TSystemInfo info;
    info.SystemVersion = SystemVersionText();
    info.MemoryMB = MemTotalMegabytes(ReadSmallFile("/proc/meminfo"));
    std::optional<std::string> locale = ProcessEnvironment("LC_ALL");
    if (!locale || locale->empty())
        locale = ProcessEnvironment("LANG");
    std::tie(info.Language, info.Country) = LocaleNames(locale.value_or(""));
    info.ScreenWidth = screenWidth;
    info.ScreenHeight = screenHeight;
    info.ProgramVersion = FileVersionText(false);
    return info;
}

std::vector<std::string> SystemInfoLines(const TSystemInfo& info)
{
    return {
        std::string(kSystemInfoRule),
        "System Version:  " + info.SystemVersion,
        "Memory:          " + std::to_string(info.MemoryMB) + " MB",
        "Language:        " + info.Language,
        "Country:         " + info.Country,
        "Metrics:         " + std::to_string(info.ScreenWidth) + " X " +
            std::to_string(info.ScreenHeight),
        // The line is kept so that logs keep their familiar shape; Linux has no such value.
        "Flash Player:    ",
        "Program Version: " + info.ProgramVersion,
        std::string(kSystemInfoRule),
        std::string(),
    };
}

void WriteSystemInfo(TLog& log, const TSystemInfo& info)
{
    for (const std::string& line : SystemInfoLines(info))
        log.WriteLine(line);
}

} // namespace lumora
