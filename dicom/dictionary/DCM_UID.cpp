/*
 * Holds the built-in table of DICOM unique identifiers and answers lookups by number or by UID
 * text. Constant rows are copied into heap-allocated entries, which BuildIndex sorts by ID for
 * binary search and enters into a hash list for search by UID. That step has to follow the last
 * Add: before it the UID lookups raise for any text, and the ID search has no sorted list to work
 * on. UIDTable runs the whole sequence once and hands out the finished table as const. Failed
 * lookups raise an Exception; they do not return null.
 */
#include "dicom/dictionary/DCM_UID.h"

#include <algorithm>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// One literal row, a plain aggregate so that the tables can be constexpr. Each kind keeps to its
// own block of IDs: SOP classes 4097 to 4611, transfer syntaxes 8192 to 8227, meta SOP classes
// 12289 to 12296, SOP instances 16385 to 16389.
struct TUIDRow {
    // Need not be unique: 4195, 8222 and 8223 each stand on two rows. Changing the order of such a
    // pair changes which row FindByID returns.
    std::int32_t ID;
    // Must be unique over all tables together, because BuildIndex enters every UID into one hash
    // list and THashList::Add raises EHashList on a repeat. It need not be a dotted number, as the
    // row "private" shows.
    const char* UID;
    const char* Name;
    // Not a key: "SP" stands for a SOP instance and for several SOP classes. Lengths run from two
    // characters, counting the blank in "P ", to eight in "JP_10_12", so no fixed width can be
    // assumed.
    const char* Abbreviation;
    // Decides whether FindTransferSyntaxByUID accepts the row; FindByID and FindByUID ignore it.
    TUIDKind Kind;
};

// Texts are kept byte for byte, typos and trailing blanks included.
constexpr TUIDRow SOPInstanceRows[] = {
    {16385, "1.2.840.10008.1.20.1.1", "Storage Commitment Push Model SOP Instance", "SP", ukSOPInstance},
    {16386, "1.2.840.10008.1.20.2.1", "Storage Commitment Pull Model SOP Instance", "SP", ukSOPInstance},
    {16387, "1.2.840.10008.5.1.1.17", "Printer SOP Instance", "P ", ukSOPInstance},
    {16388, "1.2.840.10008.5.1.1.25", "Print Queue SOP Instance", "DP", ukSOPInstance},
    {16389, "1.2.840.10008.5.1.1.17.376", "Printer Configuration Retrieval SOP Class", "CP", ukSOPInstance},
};

// Numbers run without a gap from 4097 to 4185, then jump to 4192 and later to 4601; an unused one
// such as 4186 makes FindByID raise. 4195 is given twice, so FindByID(4195) yields the row ending
// in .88.40, and the row ending in .88.50 is reached by its UID.
constexpr TUIDRow SOPClassRows[] = {
    {4097, "1.2.840.10008.1.1", "Verification SOP Class", "VE", ukSOPClass},
    {4098, "1.2.840.10008.1.3.10", "Media Storage Directory Storage SOP Class", "MS", ukSOPClass},
    {4099, "1.2.840.10008.1.9", "Basic Study Content Notification SOP Class", "CN", ukSOPClass},
    {4100, "1.2.840.10008.1.20.1", "Storage Commitment Push Model SOP Class", "SP", ukSOPClass},
    {4101, "1.2.840.10008.1.20.2", "Storage Commitment Pull Model SOP Class", "SP", ukSOPClass},
    {4102, "1.2.840.10008.3.1.2.1.1", "Detached Patient Management SOP Class", "PM", ukSOPClass},
    {4103, "1.2.840.10008.3.1.2.2.1", "Detached Visit Management SOP Class", "VM", ukSOPClass},
    {4104, "1.2.840.10008.3.1.2.3.1", "Detached Study Management SOP Class", "SM", ukSOPClass},
    {4105, "1.2.840.10008.3.1.2.3.2", "Study Component Management SOP Class", "SM", ukSOPClass},
    {4106, "1.2.840.10008.3.1.2.5.1", "Detached Results Management SOP Class", "RM", ukSOPClass},
    {4107, "1.2.840.10008.3.1.2.6.1", "Detached Interpretation Management SOP Class", "IM", ukSOPClass},
    {4108, "1.2.840.10008.5.1.1.1", "Basic Film Session SOP Class", "FS", ukSOPClass},
    {4109, "1.2.840.10008.5.1.1.2", "Basic Film Box SOP Class", "FB", ukSOPClass},
    {4110, "1.2.840.10008.5.1.1.4", "Basic Grayscale Image Box SOP Class", "GI", ukSOPClass},
    {4111, "1.2.840.10008.5.1.1.4.1", "Basic Color ImageBox SOP Class", "CI", ukSOPClass},
    {4112, "1.2.840.10008.5.1.1.4.2", "Referenced Image Box SOP Class", "RI", ukSOPClass},
    {4113, "1.2.840.10008.5.1.1.14", "Print Job SOP Class", "PJ", ukSOPClass},
    {4114, "1.2.840.10008.5.1.1.15", "Basic Annotation Box SOP Class", "AB", ukSOPClass},
    {4115, "1.2.840.10008.5.1.1.16", "Printer SOP Class", "P ", ukSOPClass},
    {4116, "1.2.840.10008.5.1.1.22", "VOI LUT Box SOP Class", "VL", ukSOPClass},
    {4117, "1.2.840.10008.5.1.1.24", "Image Overlay Box SOP Class", "IO", ukSOPClass},
    {4118, "1.2.840.10008.5.1.4.1.1.1", "Computed Radiography Image Storage SOP Class", "CR", ukSOPClass},
    {4119, "1.2.840.10008.5.1.4.1.1.2", "CT Image Storage SOP Class", "CT", ukSOPClass},
    {4120, "1.2.840.10008.5.1.4.1.1.3.1", "Ultrasound Multi-frame Image Storage SOP Class", "US", ukSOPClass},
    {4121, "1.2.840.10008.5.1.4.1.1.4", "MR Image Storage SOP Class", "MR", ukSOPClass},
    {4122, "1.2.840.10008.5.1.4.1.1.6.1", "Ultrasound Image Storage SOP Class", "US", ukSOPClass},
    {4123, "1.2.840.10008.5.1.4.1.1.7", "Secondary Capture Image Storage SOP Class", "SC", ukSOPClass},
    {4124, "1.2.840.10008.5.1.4.1.1.8", "Standalone Overlay Storage SOP Class", "SO", ukSOPClass},
    {4125, "1.2.840.10008.5.1.4.1.1.9", "Standalone Curve Storage SOP Class", "SC", ukSOPClass},
    {4126, "1.2.840.10008.5.1.4.1.1.10", "Standalone Modality LUT Storage SOP Class", "ML", ukSOPClass},
    {4127, "1.2.840.10008.5.1.4.1.1.11", "Standalone VOI LUT Storage SOP Class", "VL", ukSOPClass},
    {4128, "1.2.840.10008.5.1.4.1.1.12.1", "X-Ray Angiographic Image Storage SOP Class", "XA", ukSOPClass},
    {4129, "1.2.840.10008.5.1.4.1.1.12.2", "X-Ray Radiofluoroscopic Image Storage SOP Class", "XR", ukSOPClass},
    {4130, "1.2.840.10008.5.1.4.1.1.12.3", "X-Ray Angiographic Bi-Plane Image Storage SOP Class", "XA", ukSOPClass},
    {4131, "1.2.840.10008.5.1.4.1.1.20", "Nuclear Medicine Image Storage SOP Class", "NM", ukSOPClass},
    {4132, "1.2.840.10008.5.1.4.1.2.1.1", "Patient Root Query/Retrieve Information Model - FIND SOP Class", "PF", ukSOPClass},
    {4133, "1.2.840.10008.5.1.4.1.2.1.2", "Patient Root Query/Retrieve Information Model - MOVE SOP Class", "PM", ukSOPClass},
    {4134, "1.2.840.10008.5.1.4.1.2.1.3", "Patient Root Query/Retrieve Information Model - GET SOP Class", "PG", ukSOPClass},
    {4135, "1.2.840.10008.5.1.4.1.2.2.1", "Study Root Query/Retrieve Information Model - FIND SOP Class", "SF", ukSOPClass},
    {4136, "1.2.840.10008.5.1.4.1.2.2.2", "Study Root Query/Retrieve Information Model - MOVE SOP Class", "SM", ukSOPClass},
    {4137, "1.2.840.10008.5.1.4.1.2.2.3", "Study Root Query/Retrieve Information Model - GET SOP Class", "SG", ukSOPClass},
    {4138, "1.2.840.10008.5.1.4.1.2.3.1", "Patient/Study Only Query/Retrieve Information Model - FIND SOP Class", "F ", ukSOPClass},
    {4139, "1.2.840.10008.5.1.4.1.2.3.2", "Patient/Study Only Query/Retrieve Information Model - MOVE SOP Class", "M ", ukSOPClass},
    {4140, "1.2.840.10008.5.1.4.1.2.3.3", "Patient/Study Only Query/Retrieve Information Model - GET SOP Class", "G ", ukSOPClass},
    {4141, "1.2.840.10008.5.1.4.31", "Modality Worklist Information Model - FIND SOP Class", "MW", ukSOPClass},
    {4142, "1.2.840.10008.3.1.2.3.3", "Modality Performed Procedure Step SOP Class", "MP", ukSOPClass},
    {4143, "1.2.840.10008.3.1.2.3.4", "Modality Performed Procedure Step Retrieve  SOP Class", "PR", ukSOPClass},
    {4144, "1.2.840.10008.3.1.2.3.5", "Modality Performed Procedure Step Notification SOP Class", "PN", ukSOPClass},
    {4145, "1.2.840.10008.5.1.1.23", "Presentation LUT SOP Class", "PL", ukSOPClass},
    {4146, "1.2.840.10008.5.1.1.26", "Print Queue Management SOP Class", "PQ", ukSOPClass},
    {4147, "1.2.840.10008.5.1.1.27", "Stored Print Storage SOP Class", "SP", ukSOPClass},
    {4148, "1.2.840.10008.5.1.1.29", "Hardcopy Grayscale Image Storage SOP Class", "HG", ukSOPClass},
    {4149, "1.2.840.10008.5.1.1.30", "Hardcopy Color Image Storage SOP Class", "HC", ukSOPClass},
    {4150, "1.2.840.10008.5.1.1.31", "Pull Print Request SOP Class", "PP", ukSOPClass},
    {4151, "1.2.840.10008.5.1.4.1.1.128", "Positron Emission Tomography Image Storage SOP Class", "PE", ukSOPClass},
    {4152, "1.2.840.10008.5.1.4.1.1.129", "Standalone PET Curve Storage SOP Class", "PC", ukSOPClass},
    {4153, "1.2.840.10008.5.1.4.1.1.481.1", "RT Image Storage SOP Class", "RI", ukSOPClass},
    {4154, "1.2.840.10008.5.1.4.1.1.481.2", "RT Dose Storage SOP Class", "RD", ukSOPClass},
    {4155, "1.2.840.10008.5.1.4.1.1.481.3", "RT Structure Set Storage SOP Class", "RS", ukSOPClass},
    {4156, "1.2.840.10008.5.1.4.1.1.481.5", "RT Plan Storage SOP Class", "RP", ukSOPClass},
    {4157, "1.2.840.10008.5.1.4.1.1.3", "Ultrasound Multi-frame Image Storage Retired SOP Class", "UM", ukSOPClass},
    {4158, "1.2.840.10008.5.1.4.1.1.5", "Nuclear Medicine Image Storage Retired SOP Class", "NM", ukSOPClass},
    {4159, "1.2.840.10008.5.1.4.1.1.6", "Ultrasound Image Storage Retired SOP Class", "US", ukSOPClass},
    {4160, "1.2.840.10008.5.1.1.24.1", "Basic Print Image Overlay Box SOP Class", "OB", ukSOPClass},
    {4161, "1.2.840.10008.5.1.4.1.1.77.1.1", "Visible Light Endoscopic Image Storage SOP Class", "VL", ukSOPClass},
    {4162, "1.2.840.10008.5.1.4.1.1.77.1.2", "Visible Light Microscopic Image Storage SOP Class", "VL", ukSOPClass},
    {4163, "1.2.840.10008.5.1.4.1.1.77.1.3", "Visible Light Slide Coordinates Microscopic Image Storage SOP Class", "VL", ukSOPClass},
    {4164, "1.2.840.10008.5.1.4.1.1.77.1.4", "Visible Light Photographic Image Storage SOP Class", "US", ukSOPClass},
    {4165, "1.2.840.10008.5.1.4.1.1.11.1", "Grayscale Softcopy Presentation State SOP Class", "PS", ukSOPClass},
    {4166, "1.2.840.10008.5.1.4.1.1.88.11", "Basic Text SR SOP Class", "BT", ukSOPClass},
    {4167, "1.2.840.10008.5.1.4.1.1.88.22", "Enhanced SR SOP Class", "ES", ukSOPClass},
    {4168, "1.2.840.10008.5.1.4.1.1.88.33", "Comprehensive SR SOP Class", "CS", ukSOPClass},
    {4169, "1.2.840.10008.5.1.4.1.1.9.1.1", "12-lead ECG Waveform Storage SOP Class", "TW", ukSOPClass},
    {4170, "1.2.840.10008.5.1.4.1.1.9.1.2", "General ECG Waveform Storage SOP Class", "GW", ukSOPClass},
    {4171, "1.2.840.10008.5.1.4.1.1.9.1.3", "Ambulatory ECG Waveform Storage SOP Class", "AW", ukSOPClass},
    {4172, "1.2.840.10008.5.1.4.1.1.9.2.1", "Hemodynamic Waveform Storage SOP Class", "HW", ukSOPClass},
    {4173, "1.2.840.10008.5.1.4.1.1.9.3.1", "Cardiac Electrophysiology Waveform Storage SOP Class", "CW", ukSOPClass},
    {4174, "1.2.840.10008.5.1.4.1.1.9.4.1", "Basic Voice Audio Waveform Storage SOP Class", "VW", ukSOPClass},
    {4175, "1.2.840.10008.5.1.1.16.376", "Printer Configuration Retrieval SOP Class", "CP", ukSOPClass},
    {4176, "1.2.840.10008.5.1.4.1.1.1.1", "Digital X-Ray Image Storage - For Presentation", "X ", ukSOPClass},
    {4177, "1.2.840.10008.5.1.4.1.1.1.1.1", "Digital X-Ray Image Storage - For Processing", "XP", ukSOPClass},
    {4178, "1.2.840.10008.5.1.4.1.1.1.2", "Digital Mammography Image Storage - For Presentation", "M ", ukSOPClass},
    {4179, "1.2.840.10008.5.1.4.1.1.1.2.1", "Digital Mammography Image Storage - For Processing", "MP", ukSOPClass},
    {4180, "1.2.840.10008.5.1.4.1.1.1.3", "Digital Intra-oral X-Ray Image Storage - For Presentation", "O ", ukSOPClass},
    {4181, "1.2.840.10008.5.1.4.1.1.1.3.1", "Digital Intra-oral X-Ray Image Storage - For Processing", "OP", ukSOPClass},
    {4182, "1.2.840.10008.5.1.4.1.1.481.4", "RT Beams Treatment Record Storage", "T1", ukSOPClass},
    {4183, "1.2.840.10008.5.1.4.1.1.481.6", "RT Brachy Treatment Record Storage", "T2", ukSOPClass},
    {4184, "1.2.840.10008.5.1.4.1.1.481.7", "RT Treatment Summary Record Storage", "T3", ukSOPClass},
    {4185, "1.2.40.0.13.0.1.3.10", "Tiani Media Storage Directory Storage SOP Class", "MS", ukSOPClass},
    {4192, "1.2.40.0.13.0.5.1.4.1.1.7", "Tiani Secondary Capture Image Storage SOP Class", "SC", ukSOPClass},
    {4193, "1.2.40.0.13.0.5.1.4.1.2.2.2", "Tiani Study Root Query/Retrieve Information Model - MOVE SOP Class", "SM", ukSOPClass},
    {4194, "1.2.840.10008.5.1.4.1.1.88.59", "Key Object Selection Document", "KO", ukSOPClass},
    {4195, "1.2.840.10008.5.1.4.1.1.88.40", "ProcedureLogStorage", "K1", ukSOPClass},
    {4195, "1.2.840.10008.5.1.4.1.1.88.50", "MammographyCADSR", "K1", ukSOPClass},
    {4196, "1.2.840.10008.5.1.4.1.1.88.65", "ChestCADSR", "K2", ukSOPClass},
    {4601, "1.2.840.2809.1", "Zarn_Verification", "DV", ukSOPClass},
    {4602, "1.2.840.10008.5.1.4.1.1.104.1", "OT", "OT", ukSOPClass},
    {4603, "1.2.840.10008.5.1.4.1.1.7.2", "OT", "OT", ukSOPClass},
    {4604, "1.2.840.10008.5.1.4.1.1.7.4", "OT", "OT", ukSOPClass},
    {4605, "1.2.840.10008.5.1.4.1.1.7.3", "OT", "OT", ukSOPClass},
    {4606, "1.2.840.10008.5.1.4.1.1.77.1.1.1", "OT", "OT", ukSOPClass},
    {4607, "1.2.840.10008.5.1.4.33", "OT", "OT", ukSOPClass},
    {4608, "1.2.840.113619.4.26", "OT", "OT", ukSOPClass},
    {4609, "1.2.840.113619.4.27", "OT", "OT", ukSOPClass},
    {4610, "1.2.528.1.1001.3.1.2.3.1", "OT", "OT", ukSOPClass},
    {4611, "1.2.840.10008.1.2.4.100", "OT", "OT", ukSOPClass},
};

// These IDs lie above those of the transfer syntaxes although the constructor adds this table
// first. The sort in BuildIndex settles the order, so tables need not be added by number.
constexpr TUIDRow MetaSOPClassRows[] = {
    {12289, "1.2.840.10008.3.1.2.1.4", "Detached Patient Management Meta SOP Class", "DP", ukMetaSOPClass},
    {12290, "1.2.840.10008.3.1.2.5.4", "Detached Results Management Meta SOP Class", "DR", ukMetaSOPClass},
    {12291, "1.2.840.10008.3.1.2.5.5", "Detached Study Management Meta SOP Class", "DS", ukMetaSOPClass},
    {12292, "1.2.840.10008.5.1.1.9", "Basic Grayscale Print Management Meta SOP Class", "BG", ukMetaSOPClass},
    {12293, "1.2.840.10008.5.1.1.9.1", "Referenced Grayscale Print Management Meta SOP Class", "RG", ukMetaSOPClass},
    {12294, "1.2.840.10008.5.1.1.18", "Basic Color Print Management Meta SOP Class", "BC", ukMetaSOPClass},
    {12295, "1.2.840.10008.5.1.1.18.1", "Referenced Color Print Management Meta SOP Class", "RC", ukMetaSOPClass},
    {12296, "1.2.840.10008.5.1.1.32", "Pull Stored Print Management Meta SOP Class", "PS", ukMetaSOPClass},
};

// Going from UID to ID and back can give a different text, since 8222 and 8223 are shared:
// "2.16.840.1.113709.1.2.2" finds an entry with ID 8222, but GetUIDText(8222) returns
// "1.2.840.10008.1.2.5.4". Code that must keep the exact transfer syntax has to hold the UID or
// the entry, not the number.
constexpr TUIDRow TransferSyntaxRows[] = {
    {8192, "private", "Private Transfer Syntax", "PR", ukTransferSyntax},
    {8193, "1.2.840.10008.1.2", "Implicit VR Little Endian Transfer Syntax", "IL", ukTransferSyntax},
    {8194, "1.2.840.10008.1.2.1", "Explicit VR Little Endian Transfer Syntax", "EL", ukTransferSyntax},
    {8195, "1.2.840.10008.1.2.2", "Explicit VR Big Endian Transfer Syntax", "EB", ukTransferSyntax},
    {8196, "1.2.840.10008.1.2.4.50", "JPEG Baseline Transfer Syntax (Process 1)", "JB", ukTransferSyntax},
    {8197, "1.2.840.10008.1.2.4.70", "JPEG Lossless Transfer Syntax (Process 14, Selection Value 1)", "JL", ukTransferSyntax},
    {8198, "1.2.840.10008.1.2.5", "RLE Lossless Transfer Syntax", "RL", ukTransferSyntax},
    {8199, "1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)", "JP_2_4", ukTransferSyntax},
    {8200, "1.2.840.10008.1.2.4.52", "JPEG Extended (Process 3 & 5)", "JP_3_5", ukTransferSyntax},
    {8201, "1.2.840.10008.1.2.4.53", "JPEG Spectral Selection, Non-Hierarchical (Process 6 & 8)", "JP_6_8", ukTransferSyntax},
    {8202, "1.2.840.10008.1.2.4.54", "JPEG Spectral Selection, Non-Hierarchical (Process 7 & 9)", "JP_7_9", ukTransferSyntax},
    {8203, "1.2.840.10008.1.2.4.55", "JPEG Full Progression, Non-Hierarchical (Process 10 & 12)", "JP_10_12", ukTransferSyntax},
    {8204, "1.2.840.10008.1.2.4.56", "JPEG Full Progression, Non-Hierarchical (Process 11 & 13)", "JP_11_13", ukTransferSyntax},
    {8205, "1.2.840.10008.1.2.4.57", "JPEG Lossless, Non-Hierarchical (Process 14)", "JP_14", ukTransferSyntax},
    {8206, "1.2.840.10008.1.2.4.58", "JPEG Lossless, Non-Hierarchical (Process 15)", "JP_15", ukTransferSyntax},
    {8207, "1.2.840.10008.1.2.4.59", "JPEG Extended, Hierarchical (Process 16 & 18)", "JP_16_18", ukTransferSyntax},
    {8208, "1.2.840.10008.1.2.4.60", "JPEG Extended, Hierarchical (Process 17 & 19)", "JP_17_19", ukTransferSyntax},
    {8209, "1.2.840.10008.1.2.4.61", "JPEG Spectral Selection, Hierarchical (Process 20 & 22)", "JP_20_22", ukTransferSyntax},
    {8210, "1.2.840.10008.1.2.4.62", "JPEG Spectral Selection, Hierarchical (Process 21 & 23)", "JP_21_23", ukTransferSyntax},
    {8211, "1.2.840.10008.1.2.4.63", "JPEG Full Progression, Hierarchical (Process 24 & 26)", "JP_24_26", ukTransferSyntax},
    {8212, "1.2.840.10008.1.2.4.64", "JPEG Full Progression, Hierarchical (Process 25 & 27)", "JP_25_27", ukTransferSyntax},
    {8213, "1.2.840.10008.1.2.4.65", "JPEG Lossless, Hierarchical (Process 28)", "JP_28", ukTransferSyntax},
    {8214, "1.2.840.10008.1.2.4.66", "JPEG Lossless, Hierarchical (Process 29)", "JP_29", ukTransferSyntax},
    {8215, "1.2.840.10008.1.2.5.1", "ZLIB algorithm, fastest compresssion", "ZLIB", ukTransferSyntax},
    {8216, "1.2.840.10008.1.2.5.2", "PPM algorithm, fastest compresssion", "PPM", ukTransferSyntax},
    {8217, "1.2.840.10008.1.2.5.3", "BZIP algorithm, fastest compresssion", "BZIP", ukTransferSyntax},
    {8218, "1.2.840.10008.1.2.4.80", "JPEG Lossless80, lossless", "JP_SL", ukTransferSyntax},
    {8219, "1.2.840.10008.1.2.4.81", "JPEG Lossless81, near-lossless", "JP_SN", ukTransferSyntax},
    {8220, "1.2.840.10008.1.2.4.90", "JPEG 2000, irreversible", "JP_KI", ukTransferSyntax},
    {8221, "1.2.840.10008.1.2.4.91", "JPEG 2000, reversible", "JP_KR", ukTransferSyntax},
    {8222, "1.2.840.10008.1.2.5.4", "ZLIB algorithm, max compresssion", "ZLIB1", ukTransferSyntax},
    {8222, "2.16.840.1.113709.1.2.2", "Explicit VR Big Endian Transfer Syntax", "EB", ukTransferSyntax},
    {8223, "1.2.840.10008.1.2.5.5", "PPM algorithm, max compresssion", "PPM1", ukTransferSyntax},
    {8223, "2.16.840.1.113709.1.2.1", "Implicit VR Little Endian Transfer Syntax", "IL", ukTransferSyntax},
    {8224, "1.2.840.10008.1.2.5.6", "BZIP algorithm, max compresssion", "BZIP1", ukTransferSyntax},
    {8225, "1.2.840.10008.1.2.5.7", "ZLIB algorithm, Normal compresssion", "ZLIB2", ukTransferSyntax},
    {8226, "1.2.840.10008.1.2.5.8", "PPM algorithm, Normal compresssion", "PPM2", ukTransferSyntax},
    {8227, "1.2.840.10008.1.2.5.9", "BZIP algorithm, Normal compresssion", "BZIP2", ukTransferSyntax},
};

// Added by UIDTable, not by the constructor, so a TUID built on its own lacks these 24 rows. Their
// IDs, 4201 to 4225 without 4208, fall between 4196 and 4601 of SOPClassRows.
constexpr TUIDRow ExtraSOPClassRows[] = {
    {4201, "1.2.840.113619.4.2", "GE MR Document", "GM", ukSOPClass},
    {4202, "1.3.12.2.1107.5.9.1", "Siemens DSA Document", "SM", ukSOPClass},
    {4203, "1.2.840.113619.5.2", "GE CT Document", "GM", ukSOPClass},
    {4204, "1.2.840.113619.4.30", "GE CT Document", "GM", ukSOPClass},
    {4205, "1.2.840.10008.5.1.4.1.1.11.2", "ColorSoftcopyPresentationStateStorage", "GM", ukSOPClass},
    {4206, "1.2.840.5.1.4.1.1.4.2", "GE CT Document", "GM", ukSOPClass},
    {4207, "1.2.840.10008.5.1.4.1.1.4.1", "GE CT Document", "GM", ukSOPClass},
    {4209, "1.2.840.10008.5.1.4.1.1.11.3", "PseudoColorSoftcopyPresentationStateStorage", "GM", ukSOPClass},
    {4210, "1.2.840.10008.5.1.4.1.1.11.4", "BlendingSoftcopyPresentationStateStorage ", "GM", ukSOPClass},
    {4211, "1.2.840.10008.5.1.4.1.1.66", "RawDataStorage", "GM", ukSOPClass},
    {4212, "1.2.840.10008.5.1.4.1.1.66.1", "SpatialRegistrationStorage", "GM", ukSOPClass},
    {4213, "1.2.840.10008.5.1.4.1.1.66.2", "SpatialFiducialsStorage", "GM", ukSOPClass},
    {4214, "1.2.840.10008.5.1.4.1.1.67", "RealWorldValueMappingStorage", "GM", ukSOPClass},
    {4215, "1.2.840.10008.5.1.4.1.1.77.1.5.1", "OphthalmicPhotography8BitImageStorage", "GM", ukSOPClass},
    {4216, "1.2.840.10008.5.1.4.1.1.77.1.5.2", "OphthalmicPhotography16BitImageStorage", "GM", ukSOPClass},
    {4217, "1.2.840.10008.5.1.4.1.1.77.1.5.3", "StereometricRelationshipStorage", "GM", ukSOPClass},
    {4218, "1.2.840.10008.5.1.4.1.1.88.1", "DRAFT_SRTextStorage", "GM", ukSOPClass},
    {4219, "1.2.840.10008.5.1.4.1.1.88.2", "DRAFT_SRAudioStorage", "GM", ukSOPClass},
    {4220, "1.2.840.10008.5.1.4.1.1.88.3", "DRAFT_SRDetailStorage", "GM", ukSOPClass},
    {4221, "1.2.840.10008.5.1.4.1.1.88.4", "DRAFT_SRComprehensiveStorage", "GM", ukSOPClass},
    {4222, "1.2.840.10008.5.1.4.1.1.88.67", "XRayRadiationDoseSR ", "K2", ukSOPClass},
    {4223, "1.3.46.670589.11.0.0.12.1", "Phylips MR Doc", "K3", ukSOPClass},
    {4224, "1.3.46.670589.11.0.0.12.2", "Phylips MR Doc", "K4", ukSOPClass},
    {4225, "1.2.840.10008.5.1.4.1.1.4.2", "Phylips MR Doc", "K5", ukSOPClass},
};

// Appends a whole row array. N is deduced from the array type, so a table can grow or shrink
// without a separate count to keep in step.
template <std::size_t N>
void AddRows(TUID& table, const TUIDRow (&rows)[N]) {
    // Each row gets its own heap object, owned by the table. Repeated IDs or UIDs are not tested
    // here; a repeated UID comes to light in BuildIndex.
    for (const TUIDRow& r : rows)
        table.Add(std::make_unique<TUIDEntry>(r.ID, r.UID, r.Name, r.Abbreviation, r.Kind));
}

// Shared failure path of the two UID lookups. It leaves only by throwing, and both callers depend
// on that: right after the call they dereference the found pointer, which is null for an absent
// UID.
[[noreturn]] void RaiseUnknownUID(std::string_view uid) {
    std::string message = "Unknown UID: '";
    message += EchoedValue(uid);
    message += '\'';
    throw Exception(std::move(message));
}

} // namespace

// Loads 157 rows from four tables but neither sorts nor indexes them. The list then begins with
// 16385 to 16389 followed by 4097, so BuildIndex has to run before the first lookup.
TUID::TUID() {
    AddRows(*this, SOPInstanceRows);
    AddRows(*this, SOPClassRows);
    AddRows(*this, MetaSOPClassRows);
    AddRows(*this, TransferSyntaxRows);
}

// The index holds bare pointers to the entries, yet it does not matter which of the two is
// destroyed first: THashList frees its nodes and never follows their Data pointers.
TUID::~TUID() = default;

// Takes ownership and appends at the end, leaving the UID index as it was. After an addition to an
// indexed table BuildIndex has to run again, or the new entry stays unknown to FindByUID and may
// break the ID order that FindByID relies on.
void TUID::Add(std::unique_ptr<TUIDEntry> entry) { Entries.push_back(std::move(entry)); }

// Brings both search structures up to date with Entries. It can be repeated after further
// additions, since the index is rebuilt from scratch each time.
void TUID::BuildIndex() {
    // The stable sort keeps rows with equal IDs in the order they were added, which is what lets
    // the first-listed row win in FindByID. With std::sort the two 8222 rows could end up either
    // way round.
    std::stable_sort(Entries.begin(), Entries.end(),
                     [](const auto& a, const auto& b) { return a->ID < b->ID; });
    // THashList refuses a bucket count of zero, so the lower limit of 1 lets an empty table be
    // indexed too.
    auto index = std::make_unique<THashList>(std::max<std::int32_t>(1, Count()));
    // The node copies the UID text as its key but stores just the address of the entry. That
    // address survives later growth or sorting of the vector, because only the unique_ptrs move,
    // not the objects.
    for (const auto& entry : Entries) index->Add(entry->UID, entry.get());
    // Assigned last, so an EHashList raised by Add above leaves the previous index in use and not
    // a half-filled one. Entries is already sorted by then.
    UIDIndex = std::move(index);
}

const TUIDEntry& TUID::FindByID(std::int32_t id) const {
    // Lower bound: of rows sharing an ID, the first-listed one.
    auto it = std::lower_bound(Entries.begin(), Entries.end(), id,
                               [](const auto& entry, std::int32_t key) { return entry->ID < key; });
    // lower_bound gives the first entry whose ID is not below id, which need not be a match: for
    // 4208 it stops at 4209, for 20000 it returns end(). The end test comes first because that
    // iterator must not be dereferenced.
    if (it == Entries.end() || (*it)->ID != id) throw Exception("UID not found");
    return **it;
}

// Looks up the exact text; nothing is trimmed. DICOM pads odd-length UIDs with a trailing NUL, and
// that byte has to be gone before the call: with it, "1.2.840.10008.1.2" does not match entry
// 8193.
const TUIDEntry& TUID::FindByUID(std::string_view uid) const {
    // Without an index, that is before BuildIndex, every UID counts as not found and ends in the
    // usual exception.
    const void* found = UIDIndex ? UIDIndex->Find(uid) : nullptr;
    if (!found) RaiseUnknownUID(uid);
    // The cast is valid because BuildIndex stored pointers to exactly this type.
    return *static_cast<const TUIDEntry*>(found);
}

// Like FindByUID, but refuses entries of another kind. "1.2.840.10008.1.1" is listed as a SOP
// class, so it raises the same "Unknown UID" message here as a text that is not listed at all.
const TUIDEntry& TUID::FindTransferSyntaxByUID(std::string_view uid) const {
    const void* found = UIDIndex ? UIDIndex->Find(uid) : nullptr;
    if (!found || static_cast<const TUIDEntry*>(found)->Kind != ukTransferSyntax) RaiseUnknownUID(uid);
    return *static_cast<const TUIDEntry*>(found);
}

// Returns a reference into the entry, not a copy: GetUIDText(8193) gives "1.2.840.10008.1.2". An
// unknown number raises the exception of FindByID.
const std::string& TUID::GetUIDText(std::int32_t id) const { return FindByID(id).UID; }

// The shared table with all 181 rows, built at the first call. C++ runs the initializer of a
// function-local static once even when several threads arrive together, so callers need no lock to
// obtain it. The const reference keeps Add and BuildIndex out of their reach.
const TUID& UIDTable() {
    // The outer static guards the steps after construction. With built alone, each later call
    // would append the extra rows again, and BuildIndex would raise on the repeated UIDs.
    static const TUID& table = [] () -> const TUID& {
        static TUID built;
        // The extra rows go in before BuildIndex so that one sort and one index cover everything.
        // Added afterwards, they would be missing from the UID index and would stand behind 16389,
        // out of ID order.
        AddRows(built, ExtraSOPClassRows);
        built.BuildIndex();
        return built;
    }();
    return table;
}

} // namespace vistrel
