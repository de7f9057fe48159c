#pragma once
// The DICOM network client's association layer, as one include: the negotiation objects,
// the association items and the upper-layer PDUs.
#include "dicom/client/DCM_Items.h"
#include "dicom/client/DCM_Negotiation.h"
#include "dicom/client/DCM_Pdus.h"
#include "dicom/client/ReceiveLimits.h"
