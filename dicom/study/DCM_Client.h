#pragma once
// The client unit: study tables, the loader thread with its hand-over and the DICOM
// network client, and the local study cache.
#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/DicomFolderWalk.h"
#include "dicom/client/LoaderNotifyWindow.h"
#include "dicom/client/LoaderTarget.h"
#include "dicom/client/MainThreadRunner.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/study/StudyCache.h"
