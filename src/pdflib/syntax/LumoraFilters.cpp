// placeholder: being written
#include "LumoraFilters.h"

#include "LumoraStructure.h"

namespace lumora {
TBytes DecodeStreamData(const TPDFStream& stream) { return stream.RawData(); }
} // namespace lumora
