// Feeds arbitrary bytes to the readers of what a peer sends during an association: the
// A-ASSOCIATE-AC reader (first byte 0) and the P-DATA-TF reader with its packed PDVs
// (first byte 1). They may refuse with an exception, never crash, read past their input
// or allocate past the receive caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dicom/protocol/DCM_Connection.h"
#include "tests/protocol/MemoryIOStream.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    test::TMemoryIOStream io(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        if (data[0] % 2 == 0) {
            TAssociateAcknowledgePdu pdu;
            pdu.Read(io);
            const std::unique_ptr<TAcknowledge> ack = pdu.CreateAcknowledge();
            static_cast<void>(ack->GetText());
        } else {
            TAssociateDataPdu pdu;
            for (int parts = 0; parts < 1000; ++parts) {
                if (pdu.HasPendingPdvs())
                    pdu.ReadPending(io);
                else
                    pdu.Read(io, io.ReadByte());
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
