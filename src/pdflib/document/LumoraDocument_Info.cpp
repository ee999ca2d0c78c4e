// The blank document, the document information dictionary and the file identifier
// (ISO 32000-1 14.3.3 and 14.4).

#include "LumoraDocument.h"
#include "LumoraExtra.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace lumora {

namespace {

// The objects of a blank document, in the order they are numbered: page tree root (1), the
// page (2), the catalog (3) and an empty Info dictionary (4).
constexpr const char* kBlankObjects[] = {
    "<< /Type /Pages /Count 1 /Kids [2 0 R] >>",
    "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] "
    "/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >> >>",
    "<< /Type /Catalog /Pages 1 0 R >>",
    "<< >>",
};

} // namespace

TBytes PDFDateText(std::time_t when)
{
    std::tm local{};
    if (!localtime_r(&when, &local))
        return {};
    char text[80];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    TBytes out = text;
    // tm_gmtoff is the offset in force at that moment, daylight saving included.
    const long offset = local.tm_gmtoff;
    if (offset == 0)
        return out + "Z";
    const long minutes = std::labs(offset) / 60;
    std::snprintf(text, sizeof text, "%c%02ld'%02ld'", offset > 0 ? '+' : '-', minutes / 60,
                  minutes % 60);
    return out + text;
}

bool TPDFDocument::CreateBlank()
{
    try {
        ClearDocument();
        m_version = "1.4";
        for (const char* text : kBlankObjects)
            AddIndirect(m_structure.ParseObject(text));
        m_trailer->SetValue("Root", m_structure.NewIndRef(3, 0));
        m_trailer->SetValue("Info", m_structure.NewIndRef(4, 0));
        EnsureId();
        // Selecting page 1 gives it its marker content stream as object 5.
        BuildPageTree();
        return true;
    } catch (const std::exception&) {
        ClearDocument();
        return false;
    }
}

TPDFDictionary* TPDFDocument::GetInfo()
{
    if (auto* info = AsKind<TPDFDictionary>(ResolveOnce(m_trailer->GetValue("Info"))))
        return info;
    TPDFDictionary* info = m_structure.NewDictionary();
    m_trailer->SetValue("Info", AddIndirect(info));
    return info;
}

void TPDFDocument::SetInfoText(std::string_view key, const TText& text)
{
    // The strings of an encrypted document are ciphertext; a clear one would read as garbage.
    if (EncryptionKind() != 0)
        return;
    TBytes bytes = EncodeTextString(text);
    TPDFDictionary* info = GetInfo();
    TPDFObject* value = info->GetValue(key, true);
    if (auto* string = AsKind<TPDFString>(value)) {
        string->Value = std::move(bytes);
        return;
    }
    if (auto* stream = AsKind<TPDFStream>(value))
        stream->SetRawData({});
    info->SetValue(key, m_structure.NewString(bytes));
}

TPDFArray* TPDFDocument::EnsureId()
{
    return TPDFSecurityHandler::EnsureId(m_trailer);
}

} // namespace lumora
