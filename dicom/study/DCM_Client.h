#pragma once
// The client side as one include, so it sits on top of the folders it gathers: the study
// tables and the cache (here), the remote tables (dicom/tables), the network client and the
// loader thread with its hand-over (dicom/client).
#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/DicomFolderWalk.h"
#include "dicom/client/LoaderNotifyWindow.h"
#include "dicom/client/LoaderTarget.h"
#include "dicom/client/MainThreadRunner.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/study/StudyCache.h"
#include "dicom/tables/PlmDBTable.h"
