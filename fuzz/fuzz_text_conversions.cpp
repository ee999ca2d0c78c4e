// Text conversions and the string list over arbitrary bytes. Beyond memory safety it checks the
// round trips: PDF text strings and UTF-8 decode back to the same text, and a sorted string list
// stays ordered and finds every item. The first byte chooses the list's case sensitivity.

#include "LumoraExtra.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// A text that starts like a length prefix (U+E7xx U+F8xx) is cut short on encoding.
bool HasLengthPrefix(const lumora::TText& text)
{
    return text.size() >= 2 && (text[0] & 0xFF00) == 0xE700 && (text[1] & 0xFF00) == 0xF800;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool caseSensitive = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const lumora::TText decoded = lumora::DecodeTextString(bytes);
    if (!HasLengthPrefix(decoded)) {
        Check(lumora::DecodeTextString(lumora::EncodeTextString(decoded)) == decoded);
        Check(lumora::DecodeTextString(lumora::EncodeTextString(decoded, true)) == decoded);
        Check(lumora::Utf8ToText(lumora::TextToUtf8(decoded)) == decoded);
    }
    const lumora::TText utf8 = lumora::Utf8ToText(bytes);
    if (!HasLengthPrefix(utf8) && utf8.find(u'\uFFFD') == lumora::TText::npos)
        Check(lumora::TextToUtf8(utf8) == bytes);
    lumora::BytesOrUtf8ToText(bytes);

    lumora::TLumoraStringList plain;
    lumora::TLumoraCaseSensitiveStringList sensitive;
    lumora::TLumoraStringList& list = caseSensitive ? sensitive : plain;
    list.SetSorted(true);
    list.SetText(bytes); // sorted, duplicates dropped
    for (int i = 0; i < list.Count(); ++i) {
        Check(i == 0 || list.Compare(list.Strings(i - 1), list.Strings(i)) < 0);
        Check(list.IndexOf(list.Strings(i)) == i);
    }
    return 0;
}
