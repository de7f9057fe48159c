#pragma once
// The size caps of every receive path of the network client, one place for all: each
// reader checks the cap of what it receives before it allocates for it. Settings with
// their defaults; set them before a connection starts, read them from any thread.
#include <cstdint>

namespace vistrel {

struct TReceiveLimits {
    // One command set arriving in P-DATA.
    int64_t CommandSet = int64_t(64) << 10;
    // One data set arriving in P-DATA.
    int64_t PDataDataset = int64_t(1) << 30;
    // The data set of the private file PDU.
    int64_t FilePduDataset = int64_t(64) << 20;
    // One file received from the application server.
    int64_t ReceivedFile = int64_t(2) << 30;
    // The body of an A-ASSOCIATE-AC.
    int64_t AssociateAcknowledge = int64_t(64) << 10;
    // Data sets of one request kept for its caller (identifiers of a C-FIND, answers of the
    // private request) where no consumer takes them as they arrive.
    int64_t KeptDatasets = 100000;
    // The encoded bytes of the objects of one C-GET kept for its caller; one past it is
    // refused (A700).
    int64_t KeptRetrievedBytes = int64_t(256) << 20;
};

inline TReceiveLimits& ReceiveLimits() {
    static TReceiveLimits limits;
    return limits;
}

} // namespace vistrel
