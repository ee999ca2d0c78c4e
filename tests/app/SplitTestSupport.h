#pragma once

// Split requests as the window and the command line make them, for the split job's tests.

#include "LumoraUtils.h"

#include <filesystem>

namespace lumora::testing {

/// A request to split `source` into `outFolder` in `mode`, with names made from `pattern`.
inline TSplitRequest SplitRequestFor(const std::filesystem::path& source,
                                     const std::filesystem::path& outFolder, TSplitMode mode,
                                     const TText& pattern)
{
    TSplitRequest request;
    request.SourceFile = Utf8ToText(source.string());
    request.OutputFolder = Utf8ToText(outFolder.string() + "/");
    request.Mode = mode;
    TNamingTokens tokens;
    TNamingValues values;
    MakeNamingValues(pattern, request.SourceFile, tokens, values);
    request.Stem = values.Stem;
    request.Separator = values.Separator;
    request.CounterText = values.CounterText;
    return request;
}

} // namespace lumora::testing
