// The document's page operations: its page tree with the hooks the tree borrows, page
// lookups by reference and copying pages from another document.

#include "LumoraDocument.h"
#include "LumoraPageExtraction.h"
#include "LumoraPageTree.h"

#include <algorithm>

namespace lumora {

void TPDFDocument::TPageTreeDeleter::operator()(TPDFPageTree* tree) const
{
    delete tree;
}

void TPDFDocument::MakePageTree(TPDFDictionary* root)
{
    TPDFPageTreeHooks hooks;
    hooks.Decrypt = [this](int32_t number, int32_t) {
        // Only a document that stays encrypted holds objects still to decrypt.
        if (EncryptionKind() == 1)
            DecryptObjectTree(number);
    };
    hooks.PageIndex = [this](const TPDFIndRef& ref) { return FindPageIndex(ref); };
    // The old tree goes first: it points into objects the new one may no longer hold.
    m_pageTree.reset();
    m_pageTree.reset(new TPDFPageTree(m_structure, root, std::move(hooks)));
}

void TPDFDocument::ResetPageTree()
{
    MakePageTree(nullptr);
}

TPDFPageTree& TPDFDocument::PageTree()
{
    if (!m_pageTree)
        ResetPageTree();
    return *m_pageTree;
}

int32_t TPDFDocument::PageCount()
{
    return PageTree().PageCount();
}

int32_t TPDFDocument::FindPageIndex(const TPDFIndRef& ref)
{
    TPDFPageTree& tree = PageTree();
    const int32_t count = tree.PageCount();
    for (int32_t i = 1; i <= count; ++i) {
        const TPDFIndRef* kid = tree.PageReference(i);
        if (kid && kid->RefNumber == ref.RefNumber && kid->RefGeneration == ref.RefGeneration)
            return i;
    }
    return 0;
}

bool TPDFDocument::CopyPagesFrom(TPDFDocument& source, std::string_view rangeText)
{
    return CopyPages(*this, source, rangeText);
}

} // namespace lumora
