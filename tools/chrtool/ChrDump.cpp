#include "tools/chrtool/ChrDump.h"

#include "kelmora.h"
#include "tools/chrtool/DumpFields.h"

namespace chrtool {

namespace {

using dump::json;

void PutIfAny(json* out, const char* key, json value) {
    if (!value.empty()) {
        (*out)[key] = std::move(value);
    }
}

}  // namespace

nlohmann::ordered_json DumpCharacterization(void* h) {
    using namespace dump;
    json out;
    out["header"] = DumpHeader(h);
    PutIfAny(&out, "chipSelects", DumpChipSelects(h));
    if (json blocks = DumpMemoryBlocks(h); !blocks.empty()) {
        out["memoryMap"] = json{{"blocks", blocks}};
    }
    PutIfAny(&out, "statusIndicators", DumpStatusIndicators(h));
    PutIfAny(&out, "parameters", DumpParameters(h));
    PutIfAny(&out, "linearizationTables", DumpLinearizationTables(h));
    PutIfAny(&out, "communicationSubroutines", DumpCommunicationSubroutines(h));
    // The semaphore section is there when its addresses read (an address is never -1).
    if (Chr_GetSlewRefreshCounterAddress(h) >= 0 || Chr_GetExternalDataBlockTransferCounterAddress(h) >= 0) {
        out["semaphores"] = DumpSemaphores(h);
    }
    DumpAssignments(h, &out);
    // The general section is there when its target program label reads (10 characters).
    if (Chr_GetTargetProgramLabelLength(h) > 0) {
        out["general"] = DumpGeneral(h);
    }
    return out;
}

}  // namespace chrtool
