#pragma once
// The DICOM network client's association layer, as one include: the negotiation objects,
// the association items and the upper-layer PDUs.
#include "dicom/protocol/DCM_Items.h"
#include "dicom/protocol/DCM_Negotiation.h"
#include "dicom/protocol/DCM_Pdus.h"
#include "dicom/protocol/ReceiveLimits.h"
