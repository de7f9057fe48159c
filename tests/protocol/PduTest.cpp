// The association PDUs and items over memory streams. Oracles: PDUs built here byte by
// byte from the standard's layouts, and dicom_peer.py's own decoder of what we write.
#include <gtest/gtest.h>

#include <functional>

#include "dicom/protocol/DCM_Connection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/protocol/MemoryIOStream.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::ErrorOf;
using vistrel::test::TMemoryIOStream;

namespace {

// Big-endian, as the PDU layouts need. The braces pick std::string's initializer-list constructor,
// so zero bytes are kept. Only the low 16 bits survive: U16(200) gives 00 C8, while a body over
// 65535 bytes would get a wrong length with no error.
std::string U16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Takes ints so that values such as 0xFF can be listed without a narrowing error. Appending one
// char at a time keeps the zero bytes that a C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}
std::string Item(int type, const std::string& body) { return Bytes({type, 0}) + U16(body.size()) + body; }
// Unlike an item, a PDU has a four-byte length. It leaves out the six header bytes, which is why
// tests subtract or add 6 when they compare it with a stream size.
std::string Pdu(int type, const std::string& body) { return Bytes({type, 0}) + U32(body.size()) + body; }
// Pads with spaces to the fixed 16 bytes. The title must have at most 16 characters: for a longer
// one the subtraction wraps around and std::string throws.
std::string Title(const std::string& t) { return t + std::string(16 - t.size(), ' '); }
// The PDV length counts the context id and control bytes but not itself, so "ab" gets length 4. In
// the control byte, bit 0 marks a command and bit 1 the last fragment of a part: 3 is a finished
// command, 0 a data fragment with more to follow.
std::string Pdv(int id, int control, const std::string& data) {
    return U32(data.size() + 2) + Bytes({id, control}) + data;
}

// Spelled out as text, so that the bytes expected and the bytes fed in do not depend on the
// library's own UID table.
const std::string VerificationUid = "1.2.840.10008.1.1";
const std::string CtUid = "1.2.840.10008.5.1.4.1.1.2";
const std::string ImplicitUid = "1.2.840.10008.1.2";
const std::string ExplicitUid = "1.2.840.10008.1.2.1";
const std::string ContextUid = "1.2.840.10008.3.1.1.1";

// The body of an A-ASSOCIATE-AC after its length field: version 1, titles, zeros,
// the application context, then items.
std::string AcBody(const std::string& items, const std::string& called = Title("ANY-SCP"),
                   const std::string& calling = Title("VISTREL")) {
    // The fixed fields take 2 + 2 + 16 + 16 + 32 = 68 bytes before the first item. The hostile
    // case that cuts the body off in front of the application context relies on that number.
    return U16(1) + U16(0) + called + calling + std::string(32, '\0') + Item(0x10, ContextUid) + items;
}
// Without its type byte, as the association hands it over.
std::string AcAfterType(const std::string& body) { return Pdu(2, body).substr(1); }

// Right-aligns as the text dumps do. Text that already fills the width is returned whole, never
// cut.
std::string Right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Leaves the PDU size, the operations window, the roles and the implementation names at their
// defaults, so tests built on it also pin what is sent when a caller sets none of them.
TRequest VerificationRequest() {
    TRequest request;
    request.CalledTitle = "ANY-SCP";
    request.CallingTitle = "VISTREL";
    request.AddPresentationContext(4097, {tsIL});
    return request;
}

TEST(AssociateRequest, OneVerificationContextByteForByte) {
    const TRequest request = VerificationRequest();
    TMemoryIOStream io;
    TAssociateRequestPdu(request).Write(io);
    // Nesting matters here: the abstract and transfer syntax items lie inside the context item,
    // and 0x51, 0x52 and 0x55 inside the user item. No role (0x54) or window (0x53) sub-item is
    // expected, since the request keeps its defaults for both.
    const std::string expected =
        Pdu(1, U16(1) + U16(0) + Title("ANY-SCP") + Title("VISTREL") + std::string(32, '\0') +
                   Item(0x10, ContextUid) +
                   Item(0x20, Bytes({1, 0, 0, 0}) + Item(0x30, VerificationUid) + Item(0x40, ImplicitUid)) +
                   Item(0x50, Item(0x51, U32(16384)) + Item(0x52, DefaultImplementationClassUID()) +
                                  Item(0x55, DefaultImplementationVersionName())));
    EXPECT_EQ(io.Output, expected);
    ASSERT_FALSE(io.Flushes.empty());
    // Flushes holds the output size at each flush. The last one must equal the full size, or the
    // tail of the request could stay in a buffer while both sides wait.
    EXPECT_EQ(io.Flushes.back(), io.Output.size());
    // A second check by a decoder that shares no code with the helpers above, so a misreading of
    // the layout in those helpers would show up here.
    EXPECT_EQ(test::net::DecodePdus(io.Output),
              "pdu 01 length=" + std::to_string(expected.size() - 6) +
                  "\n"
                  "  version=1 called='ANY-SCP         ' calling='VISTREL         ' reserved-zero=True\n"
                  "  10 uid=1.2.840.10008.3.1.1.1\n"
                  "  20 id=1 reserved=000000\n"
                  "    30 uid=1.2.840.10008.1.1 (Verification SOP Class)\n"
                  "    40 uid=1.2.840.10008.1.2 (Implicit VR Little Endian)\n"
                  "  user\n"
                  "    51 max=16384\n"
                  "    52 uid=" +
                  DefaultImplementationClassUID() +
                  "\n"
                  "    55 name=" +
                  DefaultImplementationVersionName() + "\n");
}

TEST(AssociateRequest, ThreeContextsWithRolesAndWindowDecodedByThePeer) {
    TRequest request;
    request.CalledTitle = "STORESCP";
    // Exactly 16 characters, the longest title that fits, so it must come out with no padding and
    // no refusal.
    request.CallingTitle = "VIEWER-16-BYTES!";
    request.MaxPduSize = 32768;
    request.MaxOperationsInvoked = 2;
    request.MaxOperationsPerformed = 3;
    // Context ids are handed out as odd numbers in the order of the calls: 1, 3, 5.
    EXPECT_EQ(request.AddPresentationContext(4097, {tsIL}), 1);
    EXPECT_EQ(request.AddPresentationContext(4119, {tsEL, tsIL}), 3);
    EXPECT_EQ(request.AddPresentationContext(4123, {tsJB}), 5);
    ASSERT_EQ(request.Roles.size(), 3u);
    // -1 means that no role was set. Context 0 keeps it, and the decoded text below accordingly
    // has role lines (54) for the other two contexts only.
    EXPECT_EQ(request.Roles[0].ScuRole, -1);
    request.Roles[1].ScuRole = 1;
    request.Roles[1].ScpRole = 0;
    request.Roles[2].ScuRole = 0;
    request.Roles[2].ScpRole = 1;
    // The length is given because the second byte is zero and would otherwise end the literal
    // after one byte. The decoder shows the pair as info=0100.
    request.PresentationContexts[2].ExtendedNegotiation = std::string("\x01\x00", 2);
    TMemoryIOStream io;
    TAssociateRequestPdu(request).Write(io);
    const std::string text = test::net::DecodePdus(io.Output);
    // Drops the first line, which holds the PDU length and so varies with the implementation
    // names. Everything after it must match, including the order of the user sub-items: 51, 52,
    // 55, then 54, 56 and 53.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "  version=1 called='STORESCP        ' calling='VIEWER-16-BYTES!' reserved-zero=True\n"
              "  10 uid=1.2.840.10008.3.1.1.1\n"
              "  20 id=1 reserved=000000\n"
              "    30 uid=1.2.840.10008.1.1 (Verification SOP Class)\n"
              "    40 uid=1.2.840.10008.1.2 (Implicit VR Little Endian)\n"
              "  20 id=3 reserved=000000\n"
              "    30 uid=1.2.840.10008.5.1.4.1.1.2 (CT Image Storage)\n"
              "    40 uid=1.2.840.10008.1.2.1 (Explicit VR Little Endian)\n"
              "    40 uid=1.2.840.10008.1.2 (Implicit VR Little Endian)\n"
              "  20 id=5 reserved=000000\n"
              "    30 uid=1.2.840.10008.5.1.4.1.1.7 (Secondary Capture Image Storage)\n"
              "    40 uid=1.2.840.10008.1.2.4.50 (JPEG Baseline (Process 1))\n"
              "  user\n"
              "    51 max=32768\n"
              "    52 uid=" +
                  DefaultImplementationClassUID() +
                  "\n"
                  "    55 name=" +
                  DefaultImplementationVersionName() +
                  "\n"
                  "    54 uid=1.2.840.10008.5.1.4.1.1.2 scu=1 scp=0\n"
                  "    54 uid=1.2.840.10008.5.1.4.1.1.7 scu=0 scp=1\n"
                  "    56 uid=1.2.840.10008.5.1.4.1.1.7 info=0100\n"
                  "    53 invoked=2 performed=3\n");
    // The comparison above leaves out the first line, so these two searches also cover what the
    // decoder may say there.
    EXPECT_EQ(text.find("error"), std::string::npos);
    EXPECT_EQ(text.find("re-encoded"), std::string::npos);
}

TEST(AssociateRequest, RefusedBeforeAnythingIsWritten) {
    struct Case {
        std::string Called, Calling, Error;
    };
    // Lengths of 17 and 20 are over the 16-byte field. The other cases hold one forbidden byte
    // each: 0x01, a backslash (the DICOM value separator) and 0x7F. The hex escapes end where they
    // should because S and T are not hex digits.
    const std::vector<Case> cases = {
        {"SEVENTEEN-BYTES-X", "VISTREL", "The called AE title has 17 bytes; at most 16 fit"},
        {"ANY-SCP", std::string(20, 'A'), "The calling AE title has 20 bytes; at most 16 fit"},
        {"ANY\x01SCP", "VISTREL", "The called AE title holds a control character or a backslash"},
        {"ANY-SCP", "VIS\\TREL", "The calling AE title holds a control character or a backslash"},
        {"ANY-SCP", "VIS\x7FTREL", "The calling AE title holds a control character or a backslash"},
    };
    for (const Case& c : cases) {
        TRequest request = VerificationRequest();
        request.CalledTitle = c.Called;
        request.CallingTitle = c.Calling;
        TMemoryIOStream io;
        EXPECT_EQ(ErrorOf([&] { TAssociateRequestPdu(request).Write(io); }), c.Error) << c.Called << c.Calling;
        // The titles have to be checked before the first byte goes out. A refusal halfway would
        // leave the peer with the start of a PDU that never ends.
        EXPECT_TRUE(io.Output.empty());
    }
    TRequest request;
    // The context at index i gets id 2 * i + 1, so the 128th gets 255. A 129th would need 257,
    // which does not fit the one-byte id field.
    for (int i = 0; i < 128; ++i) request.AddPresentationContext(4097, {tsIL});
    EXPECT_EQ(request.PresentationContexts.back().Id, 255);
    EXPECT_EQ(ErrorOf([&] { request.AddPresentationContext(4097, {tsIL}); }),
              "A request holds at most 128 presentation contexts: their ids are odd numbers of one byte");
    // The refused call must leave the list as it was, without a half-added context.
    EXPECT_EQ(request.PresentationContexts.size(), 128u);
}

// Reads P-DATA PDUs from io until a part is complete.
std::string ReadPart(TMemoryIOStream& io, uint32_t maxLength) {
    TAssociateDataPdu pdu;
    // A default-built PDU object refuses incoming PDUs over 65536 bytes, so reading back the 4 MiB
    // PDUs needs this limit raised first.
    pdu.MaxLength = maxLength;
    // The caller reads the type byte and passes it on. The same object has to be used for each
    // round, because its Stream gathers the fragments until one carries the last-fragment bit.
    do pdu.Read(io, io.ReadByte());
    while (!pdu.IsLast);
    // Built from pointer and size, as the data holds zero bytes.
    return std::string(reinterpret_cast<const char*>(pdu.Stream.Memory()), static_cast<size_t>(pdu.Stream.Size()));
}

TEST(DataPdu, FragmentsAsThePeerAccepts) {
    // Oracle: the PDU and PDV lengths of the standard's layout, walked here, and the
    // parts read back.
    struct Case {
        uint32_t PeerMaximum;
        int64_t PartSize;
        uint32_t PduLength;  // of every PDU but the last
        int Pdus;
    };
    // D is the data that fits one PDU of length M: the PDV's length field, id and control byte
    // take 6 bytes. Big is the 4 MiB PDU length expected when the peer announces the largest
    // 32-bit value.
    constexpr uint32_t M = 16384, D = M - 6, Big = 4u << 20;
    // An empty part still takes one PDU, which carries the last-fragment bit. 3 * D + 1 is 49135
    // bytes, so the fourth PDU holds a single byte. A maximum of 7 leaves one data byte per PDU,
    // hence five PDUs for 5 bytes. With 1023, 3000 bytes split into 1017 + 1017 + 966. A maximum
    // of 0 is expected to give PDUs of length M.
    const std::vector<Case> cases = {
        {M, 0, M, 1},
        {M, 1, M, 1},
        {M, D, M, 1},
        {M, D + 1, M, 2},
        {M, 3 * D + 1, M, 4},
        {0, 2 * D, M, 2},
        {7, 5, 7, 5},
        {1023, 3000, 1023, 3},
        {0xFFFFFFFF, 3 * int64_t(Big - 6) + 1, Big, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("M=" + std::to_string(c.PeerMaximum) + " part=" + std::to_string(c.PartSize));
        std::string part(static_cast<size_t>(c.PartSize), '\0');
        // The i / 251 term shifts the pattern, so it does not repeat every 256 bytes and a lost or
        // swapped fragment is likely to change the result.
        for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>(i * 7 + i / 251);
        // the command bit on the parts that fit a command set
        const uint8_t control = c.PartSize <= 65536 ? 1 : 0;
        // The 12 MB part goes out as data because reading it back as a command would hit the
        // 65536-byte cap on command sets.
        TAssociateDataPdu pdu(c.PeerMaximum, 5, control);
        pdu.Stream.WriteBuffer(part.data(), c.PartSize);
        TMemoryIOStream io;
        pdu.Write(io);
        // Writing must not use up the stream: the whole part is still there afterwards.
        EXPECT_EQ(pdu.Stream.Size(), c.PartSize);
        size_t at = 0;
        std::string data;
        int pdus = 0;
        while (at < io.Output.size()) {
            // Unsigned bytes matter: with plain char a length byte of 0x80 or more could be
            // sign-extended and spoil the shifts below.
            const auto* b = reinterpret_cast<const unsigned char*>(io.Output.data() + at);
            // Offsets within one PDU: type 0, reserved 1, PDU length 2 to 5, PDV length 6 to 9,
            // context id 10, control 11, data from 12.
            const uint32_t pduLength = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
            const uint32_t pdvLength = uint32_t(b[6]) << 24 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 8 | b[9];
            ++pdus;
            // Worked out from the position in the output, not from the control byte, so that the
            // check of the last-fragment bit below has something independent to compare with.
            const bool last = at + 6 + pduLength == io.Output.size();
            EXPECT_EQ(b[0], 4);
            EXPECT_EQ(b[1], 0);
            if (!last) {
                EXPECT_EQ(pduLength, c.PduLength);
            }
            // The difference is just the PDV's own length field, which proves that each PDU
            // carries exactly one PDV.
            EXPECT_EQ(pdvLength, pduLength - 4);
            EXPECT_EQ(b[10], 5);
            EXPECT_EQ(b[11], last ? control | 2 : control);
            // The PDU length also counts the 4-byte PDV length, the id and the control byte, so
            // the data is 6 bytes shorter.
            data.append(io.Output, at + 12, pduLength - 6);
            at += 6 + pduLength;
        }
        EXPECT_EQ(pdus, c.Pdus);
        // One flush per PDU, not one for the whole part.
        EXPECT_EQ(io.Flushes.size(), size_t(c.Pdus));
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both strings,
        // which reach about 12 MB.
        EXPECT_TRUE(data == part);
        TMemoryIOStream back(io.Output);
        EXPECT_TRUE(ReadPart(back, c.PduLength) == part);
        EXPECT_EQ(back.Left(), 0u);
    }
    // 6 bytes are taken up by the PDV header, so 7 is the smallest usable maximum. With less,
    // splitting a part would make no progress.
    for (uint32_t tooSmall : {1u, 6u}) {
        EXPECT_EQ(ErrorOf([&] { TAssociateDataPdu(tooSmall, 1, 0); }),
                  "The peer's maximum PDU length of " + std::to_string(tooSmall) +
                      " bytes leaves no room for a data byte (at least 7 are needed)");
        TAssociateDataPdu pdu(M, 1, 0);
        // MaxLength can be changed after construction, which bypasses the constructor's check.
        // Write therefore has to test it again, and before it puts out anything.
        pdu.MaxLength = tooSmall;
        pdu.Stream.WriteBuffer("abc", 3);
        TMemoryIOStream io;
        EXPECT_NE(ErrorOf([&] { pdu.Write(io); }), "(no exception)");
        EXPECT_TRUE(io.Output.empty());
    }
    // The peer's decoder agrees on one of them.
    TAssociateDataPdu pdu(1023, 3, 0);
    // The temporary string lives until the end of this statement, long enough for the write. 2000
    // bytes split into 1017 and 983, which gives the second PDU the length 983 + 6 = 989.
    pdu.Stream.WriteBuffer(std::string(2000, 'x').data(), 2000);
    TMemoryIOStream io;
    pdu.Write(io);
    EXPECT_EQ(test::net::DecodePdus(io.Output),
              "pdu 04 length=1023\n  pdv length=1019 id=3 control=0 data=1017\n"
              "pdu 04 length=989\n  pdv length=985 id=3 control=2 data=983\n");
}

TEST(PDUStream, GrowsInStepsOf8192AndDropsItsFront) {
    TPDUStream s;
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Capacity(), 8192);
    std::string block(10000, 'y');
    s.WriteBuffer(block.data(), 10000);
    EXPECT_EQ(s.Capacity() % 8192, 0);
    // 10001 bytes do not fit one step of 8192, so together with the check above the capacity must
    // be at least 16384.
    EXPECT_GE(s.Capacity(), 10001);
    int64_t written = 10001;
    // Brings the stream to 3010001 bytes. Growing by a single step each time would reallocate on
    // nearly every one of these writes, which the limit below rules out.
    for (int i = 0; i < 300; ++i) {
        s.WriteBuffer(block.data(), 10000);
        written += 10000;
    }
    EXPECT_EQ(s.Capacity() % 8192, 0);
    // geometric growth: few reallocations for 3 MB
    EXPECT_LT(s.ReallocCount(), 20);
    // Removes the lone 'x' written first, so the front byte must now be a 'y'.
    s.DropFront(1);
    EXPECT_EQ(s.Size(), written - 1);
    EXPECT_EQ(s.Memory()[0], 'y');
    // Asks for one byte more than is left. The drop must stop at the end of the data, and an
    // emptied stream gives its buffer back.
    s.DropFront(written);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Capacity(), 0);
    // a part read after a large one does not keep the large one's buffer
    s.WriteBuffer(block.data(), 10000);
    s.SetSize(0);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

// One acknowledge to read: the items placed after the application context, and the checks to run
// on the result. Check gets the PDU as well, because some facts, such as the length of the user
// item, are visible only there. Called stays last so that cases filled in by position can leave it
// out.
struct AcCase {
    std::string Name;
    std::string Items;
    std::function<void(const TAcknowledge&, const TAssociateAcknowledgePdu&)> Check;
    std::string Called = Title("ANY-SCP");
};

TEST(AssociateAcknowledge, ReadAsTheStandardLaysItOut) {
    const std::string user = Item(0x50, Item(0x51, U32(32768)) + Item(0x52, "1.2.3.4") + Item(0x55, "PEER_1"));
    // Taken before any case runs, so the unknown UID case can show that reading has not added a
    // row.
    const int tableRows = UIDTable().Count();
    const std::vector<AcCase> cases = {
        {"result 3 without a transfer syntax",
         Item(0x21, Bytes({1, 0, 3, 0})) + Item(0x21, Bytes({3, 0, 0, 0}) + Item(0x40, ExplicitUid)) + user,
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             ASSERT_EQ(a.PresentationContexts.size(), 2u);
             EXPECT_EQ(a.PresentationContexts[0].Result, 3);
             // The refused context came without a transfer syntax item, yet TransferSyntax still
             // points to a row, Implicit VR Little Endian, and can be dereferenced.
             EXPECT_EQ(a.PresentationContexts[0].TransferSyntax->ID, tsIL);
             EXPECT_EQ(a.PresentationContexts[1].Id, 3);
             EXPECT_EQ(a.PresentationContexts[1].TransferSyntax->ID, tsEL);
             EXPECT_EQ(a.MaxPduSize, 32768u);
             EXPECT_EQ(a.ImplementationClassUID, "1.2.3.4");
             EXPECT_EQ(a.ImplementationVersionName, "PEER_1");
         }},
        {"refused context with a transfer syntax skipped",
         Item(0x21, Bytes({1, 0, 4, 0}) + Item(0x40, "garbage that is not read")) + user,
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             ASSERT_EQ(a.PresentationContexts.size(), 1u);
             EXPECT_EQ(a.PresentationContexts[0].TransferSyntax->ID, tsIL);
             // The user item follows the skipped one, so reading its size correctly shows that the
             // skip ended at the right byte.
             EXPECT_EQ(a.MaxPduSize, 32768u);
         }},
        {"0x60 item skipped",
         Item(0x60, "private") + Item(0x21, Bytes({1, 0, 0, 0}) + Item(0x40, ImplicitUid)) + user,
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             ASSERT_EQ(a.PresentationContexts.size(), 1u);
             EXPECT_EQ(a.PresentationContexts[0].Result, 0);
             EXPECT_EQ(a.ImplementationVersionName, "PEER_1");
         }},
        {"unknown user sub-item counted",
         Item(0x50, Item(0x51, U32(0)) + Item(0x5F, "abcd") + Item(0x55, "PEER_1")),
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu& pdu) {
             // 4 for the user item's header, then 4 + 4 for 0x51, 4 + 4 for the unknown 0x5F and 4
             // + 6 for 0x55, 30 in all. The unknown sub-item counts towards the length but is not
             // kept in SubItems.
             EXPECT_EQ(pdu.UserInfo->GetLength(), 4 + 8 + 8 + 10);
             EXPECT_EQ(pdu.UserInfo->SubItems.size(), 2u);
             // A peer's 0 is passed on as it came. Only when the 0x51 sub-item is absent does the
             // value fall back to 16384, as the next case shows.
             EXPECT_EQ(a.MaxPduSize, 0u);
             EXPECT_EQ(a.ImplementationVersionName, "PEER_1");
         }},
        {"roles and window",
         Item(0x50, Item(0x53, U16(2) + U16(3)) + Item(0x54, U16(CtUid.size()) + CtUid + Bytes({1, 0})) +
                        Item(0x54, U16(CtUid.size()) + CtUid + Bytes({0, 1}))),
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             EXPECT_EQ(a.MaxOperationsInvoked, 2);
             EXPECT_EQ(a.MaxOperationsPerformed, 3);
             // Two role sub-items for the same UID end up as one entry, and the later one wins:
             // 1/0 is replaced by 0/1.
             ASSERT_EQ(a.Roles.size(), 1u);
             EXPECT_EQ(a.ScuRole(CtUid), 0);
             EXPECT_EQ(a.ScpRole(CtUid), 1);
             // -1 is the answer for a UID that the peer sent no role for.
             EXPECT_EQ(a.ScuRole(VerificationUid), -1);
             EXPECT_EQ(a.MaxPduSize, 16384u);
         }},
        {"transfer syntax of length 0", Item(0x21, Bytes({7, 0, 0, 0}) + Item(0x40, "")),
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             ASSERT_EQ(a.PresentationContexts.size(), 1u);
             EXPECT_EQ(a.PresentationContexts[0].Id, 7);
             // An empty UID is read as the default transfer syntax, not as an unknown one.
             EXPECT_EQ(a.PresentationContexts[0].TransferSyntax->ID, tsIL);
         }},
        {"unknown UID", Item(0x21, Bytes({1, 0, 0, 0}) + Item(0x40, "1.2.3.999")),
         [tableRows](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             ASSERT_EQ(a.PresentationContexts.size(), 1u);
             const TUIDRef& ts = a.PresentationContexts[0].TransferSyntax;
             EXPECT_TRUE(ts.IsUnknown());
             EXPECT_EQ(ts->UID, "1.2.3.999");
             EXPECT_EQ(ts->Abbreviation, "??");
             EXPECT_EQ(ts->Name, "unknown uid");
             // The row for an unknown UID belongs to the reference, not to the shared table, whose
             // size must not change with what a peer sends.
             EXPECT_EQ(UIDTable().Count(), tableRows);
         }},
        {"padded transfer syntax UID", Item(0x21, Bytes({1, 0, 0, 0}) + Item(0x40, ExplicitUid + std::string(1, '\0'))),
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             // This UID has 19 characters and is padded with a zero byte to 20. The lookup must
             // drop the padding, or the UID would count as unknown.
             EXPECT_EQ(a.PresentationContexts[0].TransferSyntax->ID, tsEL);
         }},
        {"titles trimmed", "",
         [](const TAcknowledge& a, const TAssociateAcknowledgePdu&) {
             // Control characters, spaces and zeros go from both ends, while the space inside the
             // title stays.
             EXPECT_EQ(a.CalledTitle, "ANY SCP");
             EXPECT_EQ(a.CallingTitle, "VISTREL");
             EXPECT_EQ(a.ApplicationContextUid, ContextUid);
             EXPECT_TRUE(a.PresentationContexts.empty());
         },
         std::string("\x01\t ANY SCP\x1f\0\0\0\0\0\0", 16)},
    };
    for (const AcCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Four bytes follow the PDU. They must still be unread afterwards, since on a real
        // connection they would belong to the next PDU.
        TMemoryIOStream io(AcAfterType(AcBody(c.Items, c.Called)) + "next");
        TAssociateAcknowledgePdu pdu;
        pdu.Read(io);
        EXPECT_EQ(io.Left(), 4u);
        const std::unique_ptr<TAcknowledge> ack = pdu.CreateAcknowledge();
        c.Check(*ack, pdu);
    }
    // the acknowledge keeps its unknown row after the PDU has gone
    std::unique_ptr<TAcknowledge> ack;
    {
        TMemoryIOStream io(AcAfterType(AcBody(Item(0x21, Bytes({1, 0, 0, 0}) + Item(0x40, "1.2.3.999")))));
        TAssociateAcknowledgePdu pdu;
        pdu.Read(io);
        ack = pdu.CreateAcknowledge();
    }
    EXPECT_EQ(ack->PresentationContexts[0].TransferSyntax->Name, "unknown uid");
}

TEST(Outcomes, TextsOfRejectsAbortsAndWrongTypes) {
    {
        // The last two bytes are source 2 and reason 1. The type byte is read by the caller and
        // handed over, so Read starts at the reserved byte.
        TMemoryIOStream io(Bytes({0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0x01}));
        TAbortPdu abort;
        abort.Read(io, io.ReadByte());
        EXPECT_EQ(abort.CreateResponse()->GetText(),
                  "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: UNRECOGNIZED_PDU]");
    }
    struct Abort {
        int Source, Reason;
        std::string Text;
    };
    // Source and reason are put into words separately: source 1 is unknown, yet its reason 2 still
    // gets a name. Codes outside the known ones give UNKNOWN and do not fail.
    for (const Abort& c : std::vector<Abort>{
             {0, 0, "[abort, source: DICOM_UL_SERVICE_USER, reason: REASON_NOT_SPECIFIED]"},
             {1, 2, "[abort, source: UNKNOWN, reason: UNEXPECTED_PDU]"},
             {2, 3, "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: UNKNOWN]"},
             {2, 4, "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: UNRECOGNIZED_PDU_PARAMETER]"},
             {2, 5, "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: UNEXPECTED_PDU_PARAMETER]"},
             {2, 6, "[abort, source: DICOM_UL_SERVICE_PROVIDER, reason: INVALID_PDU_PARAMETER_VALUE]"},
             {9, 7, "[abort, source: UNKNOWN, reason: UNKNOWN]"}}) {
        TDicomAbort abort;
        abort.Source = c.Source;
        abort.Reason = c.Reason;
        EXPECT_EQ(abort.GetText(), c.Text);
    }
    struct Reject {
        int Result, Source, Reason;
        std::string Text;
    };
    const std::string head = "[reject, result: ";
    // Reason 2 gets the same text from source 1 and source 2. The last three cases show that
    // unknown codes, up to 255, still give a complete text.
    for (const Reject& c : std::vector<Reject>{
             {1, 1, 1, "REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: NO_REASON_GIVEN]"},
             {2, 1, 2, "REJECTED_TRANSIENT, source: DICOM_UL_SERVICE_USER, reason: APPLICATIONCONTEXTNAME_NOT_SUPPORTED]"},
             {1, 1, 3, "REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: CALLING_AETITILE_NOT_RECOGNIZED]"},
             {1, 2, 2, "REJECTED_PERMANENT, source: DICOM_UL_SERVICE_PROVIDER_ACSE, reason: "
                       "APPLICATIONCONTEXTNAME_NOT_SUPPORTED]"},
             {1, 3, 4, "REJECTED_PERMANENT, source: DICOM_UL_SERVICE_PROVIDER_PRESENTATION, reason: "
                       "PROTOCOL_NOT_SUPPORTED]"},
             {2, 3, 5, "REJECTED_TRANSIENT, source: DICOM_UL_SERVICE_PROVIDER_PRESENTATION, reason: "
                       "TEMPORARY_CONGESTION]"},
             {2, 3, 6, "REJECTED_TRANSIENT, source: DICOM_UL_SERVICE_PROVIDER_PRESENTATION, reason: "
                       "LOCAL_LIMIT_EXCEEDED]"},
             {1, 1, 7, "REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: CALLED_AETITILE_NOT_RECOGNIZED]"},
             {0, 0, 0, "UNKNOWN, source: UNKNOWN, reason: UNKNOWN]"},
             {3, 4, 8, "UNKNOWN, source: UNKNOWN, reason: UNKNOWN]"},
             {255, 255, 255, "UNKNOWN, source: UNKNOWN, reason: UNKNOWN]"}}) {
        // As with the acknowledge, the type byte is left out because Read does not take one. After
        // the length 4 come a reserved byte, then result, source and reason.
        TMemoryIOStream io(Bytes({0, 0, 0, 0, 4, 0, c.Result, c.Source, c.Reason}));
        TAssociateRejectPdu reject;
        reject.Read(io);
        EXPECT_EQ(reject.CreateResponse()->GetText(), head + c.Text);
    }
    struct Wrong {
        std::function<void(TMemoryIOStream&)> Read;
        std::string Text;
    };
    // Each reader is given a type that is not its own and must name the problem. Texts are
    // compared exactly, down to the double spaces in some of them.
    const std::vector<Wrong> wrong = {
        {[](TMemoryIOStream& io) { TAbortPdu().Read(io, 6); }, "PDU-type field of Abort PDU not 7"},
        {[](TMemoryIOStream& io) { TReleaseRequestPdu().Read(io, 6); },
         "wrong first byte for expected Release Request: 6"},
        {[](TMemoryIOStream& io) { TReleaseResponsePdu().Read(io, 5); },
         "wrong first byte for expected Release Response: 5"},
        {[](TMemoryIOStream& io) { TAssociateDataPdu().Read(io, 2); }, "first byte of PDATA-PDU not 0x04 but 2"},
        {[](TMemoryIOStream& io) { TApplicationContextItem().Read(io, 100); },
         "itemtype field of received Application Context Item  not 16"},
        {[](TMemoryIOStream& io) { TTransferSyntaxItem().Read(io, 100); },
         "itemtype field of received Transfer Syntax Item not 64"},
        {[](TMemoryIOStream& io) { TPresentationContextResponseItem().Read(io, 0x20, 100); },
         "itemtype field of received Presentation Context Item  not 33"},
        {[](TMemoryIOStream& io) { TImplementationClassUIDSubItem().Read(io, 0x55, 100); },
         "itemtype field of received Implementation Class UID Item  not 82"},
        {[](TMemoryIOStream& io) { TImplementationVersionNameSubItem().Read(io, 0x52, 100); },
         "itemtype field of received Implementation Version Name Item  not 85"},
        {[](TMemoryIOStream& io) { TScuScpRoleSubItem().Read(io, 0x56, 100); },
         "itemtype field of received ScuScpRoleSubItem  not 84"},
        {[](TMemoryIOStream& io) { TUserInfoItem().Read(io, 0x51, 100); },
         "itemtype field of received User Info Item  not 80"},
    };
    for (const Wrong& w : wrong) {
        // The application context and transfer syntax readers fetch the type from the stream
        // themselves. For them 0x41 is the wrong type, as it is neither 0x10 nor 0x40.
        TMemoryIOStream io(Bytes({0x41, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
        EXPECT_EQ(ErrorOf([&] { w.Read(io); }), w.Text);
    }
    // release PDUs as the standard fixes them
    TMemoryIOStream io;
    TReleaseRequestPdu().Write(io);
    TReleaseResponsePdu().Write(io);
    EXPECT_EQ(io.Output, Bytes({5, 0, 0, 0, 0, 4, 0, 0, 0, 0, 6, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
    // Each release PDU is flushed as soon as its 10 bytes are written, so the first does not wait
    // for the second.
    EXPECT_EQ(io.Flushes, (std::vector<size_t>{10, 20}));
    TMemoryIOStream back(io.Output);
    TReleaseRequestPdu().Read(back, back.ReadByte());
    TReleaseResponsePdu().Read(back, back.ReadByte());
    EXPECT_EQ(back.Left(), 0u);
}

TEST(Outcomes, RequestAndAcknowledgeDumps) {
    TRequest request;
    request.CalledTitle = "ANY-SCP";
    request.CallingTitle = "VISTREL";
    // Fixed values here keep the expected dump independent of the default implementation names.
    request.ImplementationClassUID = "1.2.3";
    request.ImplementationVersionName = "V1";
    request.AddPresentationContext(4097, {tsIL, tsEL});
    const std::string nl = "\r\n";
    // Pins column widths, line ends and order. Roles that were not set print as -1, transfer
    // syntaxes are numbered from 0 within their context, and the closing line of stars has no line
    // end.
    EXPECT_EQ(request.GetText(),
              "*** request ***" + nl + "application context UID: 1.2.840.10008.3.1.1.1" + nl +
                  "called title: ANY-SCP" + nl + "calling title: VISTREL" + nl + "max pdu size: 16384" + nl +
                  "max operation invoked: 1" + nl + "max operation performed: 1" + nl +
                  "implementation class UID: 1.2.3" + nl + "implementation version Name: V1" + nl +
                  Right("abstract syntax", 32) + Right("scu", 4) + Right("scp", 4) + nl +
                  Right(VerificationUid, 32) + "  -1  -1" + nl + "   nr" + Right("abstract syntax", 32) + "  pcid" +
                  Right("description", 55) + nl + "    0" + Right(VerificationUid, 32) + "     1" +
                  Right("Verification SOP Class", 55) + nl + "ts- 0" + Right(ImplicitUid, 32) +
                  Right("Implicit VR Little Endian Transfer Syntax", 55) + nl + "ts- 1" + Right(ExplicitUid, 32) +
                  Right("Explicit VR Little Endian Transfer Syntax", 55) + nl + "***************");

    // Has one accepted and one refused context, and no window sub-item, so the dump is expected to
    // show 1 for both operation counts.
    TMemoryIOStream io(AcAfterType(AcBody(
        Item(0x21, Bytes({1, 0, 0, 0}) + Item(0x40, ImplicitUid)) + Item(0x21, Bytes({3, 0, 4, 0})) +
        Item(0x50, Item(0x51, U32(32768)) + Item(0x52, "1.2.3.4") +
                       Item(0x54, U16(VerificationUid.size()) + VerificationUid + Bytes({1, 0})) +
                       Item(0x55, "PEER_1")))));
    TAssociateAcknowledgePdu pdu;
    pdu.Read(io);
    // The row of the refused context ends after the result text and has no transfer syntax column,
    // although such a context does hold a default one.
    EXPECT_EQ(pdu.CreateAcknowledge()->GetText(),
              "*** acknowledge ***" + nl + "max pdu size: 32768" + nl + "max operation invoked: 1" + nl +
                  "max operation performed: 1" + nl + "implementation class UID: 1.2.3.4" + nl +
                  "implementation version name: PEER_1" + nl + "ApplicationContextUid: 1.2.840.10008.3.1.1.1" +
                  nl + "CalledTitle: ANY-SCP" + nl + "CallingTitle: VISTREL" + nl + Right("abstract syntax", 32) +
                  " scu scp" + nl + Right(VerificationUid, 32) + "   1   0" + nl + "   nr  pcid" +
                  Right("result", 32) + Right("transfer syntax", 20) + nl + "    0     1" + Right("accepted", 32) +
                  Right(ImplicitUid, 20) + nl + "    1     3" + Right("unsupported transfer syntaxes", 32) + nl +
                  "*******************");
}

// One malformed input and the exact error it must cause. Acknowledge chooses the reader and
// thereby whether Input starts after the type byte.
struct HostileCase {
    std::string Name;
    std::string Input;  // after the type byte for AC, whole PDUs for P-DATA
    bool Acknowledge;
    std::string Error;
};

TEST(HostileInput, EveryLengthIsCheckedBeforeUse) {
    const std::string ts = Item(0x40, ImplicitUid);
    // The numbers in the texts follow from the bytes. For the item past the PDU, 4 context bytes
    // and a 21-byte transfer syntax item leave 25, against 200 claimed. A role item of 2 + 3 + 2
    // bytes has 7, against a UID of 50. The huge PDU lengths come with no body at all, so they
    // have to be refused on the length alone.
    const std::vector<HostileCase> cases = {
        {"AC length 0xFFFFFFFF", Bytes({0}) + U32(0xFFFFFFFF), true,
         "A-ASSOCIATE-AC: a PDU length of 4294967295 bytes is more than the 65536 bytes taken"},
        {"AC length short", Bytes({0}) + U32(20) + std::string(20, '\0'), true,
         "A-ASSOCIATE-AC: a PDU length of 20 bytes is too short"},
        {"item past the PDU", AcAfterType(AcBody(Bytes({0x21, 0}) + U16(200) + Bytes({1, 0, 0, 0}) + ts)), true,
         "Presentation Context Item: an item length of 200 bytes overruns the 25 bytes left of its parent"},
        {"transfer syntax past its context",
         AcAfterType(AcBody(Item(0x21, Bytes({1, 0, 0, 0}) + Bytes({0x40, 0}) + U16(30) + "1.2"))), true,
         "Transfer Syntax Item: an item length of 30 bytes overruns the 3 bytes left of its parent"},
        {"refused context shorter than 4", AcAfterType(AcBody(Item(0x21, Bytes({1, 0})))), true,
         "Presentation Context Item: an item length of 2 bytes is too short"},
        {"sub-item past the user item",
         AcAfterType(AcBody(Item(0x50, Bytes({0x52, 0}) + U16(9) + "1.2"))), true,
         "Implementation Class UID Item: an item length of 9 bytes overruns the 3 bytes left of its parent"},
        {"unknown sub-item past the user item",
         AcAfterType(AcBody(Item(0x50, Bytes({0x5F, 0}) + U16(40) + "ab"))), true,
         "User Info sub-item of type 95: an item length of 40 bytes overruns the 2 bytes left of its parent"},
        {"unknown item past the PDU", AcAfterType(AcBody(Bytes({0x60, 0}) + U16(0xFFFF))), true,
         "A-ASSOCIATE-AC item of type 96: an item length of 65535 bytes overruns the 0 bytes left of its parent"},
        {"role UID past its sub-item",
         AcAfterType(AcBody(Item(0x50, Item(0x54, U16(50) + "1.2" + Bytes({1, 0}))))), true,
         "ScuScpRoleSubItem: a UID length of 50 bytes overruns the item's 7 bytes"},
        {"window of length 6", AcAfterType(AcBody(Item(0x50, Item(0x53, U16(1) + U16(1) + U16(1))))), true,
         "length of AsynchronousOperationsWindowSubItem should be 4"},
        {"application context past the PDU", Bytes({0}) + U32(68) + AcBody("").substr(0, 68) + Bytes({0x10}),
         true, "Application Context Item: missing"},
        {"P-DATA length 0xFFFFFFFF", Bytes({4, 0}) + U32(0xFFFFFFFF), false,
         "P-DATA-TF: a PDU length of 4294967295 bytes is more than the 65536 bytes offered"},
        {"P-DATA length 0", Bytes({4, 0}) + U32(0), false, "P-DATA-TF: a PDU length of 0 bytes cannot hold a PDV"},
        {"PDV length 0", Pdu(4, U32(0) + Bytes({1, 3})), false, "P-DATA-TF: a PDV length of 0 bytes is less than 2"},
        {"PDV length 1", Pdu(4, U32(1) + Bytes({1, 3})), false, "P-DATA-TF: a PDV length of 1 bytes is less than 2"},
        {"PDV past the PDU", Pdu(4, U32(100) + Bytes({1, 3}) + "abc"), false,
         "P-DATA-TF: a PDV length of 100 bytes overruns the 5 bytes left of the PDU"},
        {"PDV header past the PDU", Pdu(4, Pdv(1, 0, "ab") + Bytes({0, 0, 0})), false,
         "P-DATA-TF: 3 bytes left of the PDU cannot hold a PDV"},
        {"data switches to a command before its last fragment", Pdu(4, Pdv(1, 0, "ab") + Pdv(1, 3, "cd")), false,
         "P-DATA-TF: a command PDV of context 1 arrives before the last fragment of the data part of context 1"},
        {"context changes before the last fragment", Pdu(4, Pdv(1, 1, "ab")) + Pdu(4, Pdv(3, 3, "cd")), false,
         "P-DATA-TF: a command PDV of context 3 arrives before the last fragment of the command part of context 1"},
        {"release of length 0xFFFFFFFF", Bytes({5, 0}) + U32(0xFFFFFFFF), false,
         "A-RELEASE-RQ: a PDU length of 4294967295 bytes, where the PDU holds 4"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryIOStream io(c.Input);
        if (c.Acknowledge) {
            EXPECT_EQ(ErrorOf([&] { TAssociateAcknowledgePdu().Read(io); }), c.Error);
        } else {
            EXPECT_EQ(ErrorOf([&] {
                          // One object for all PDUs of the input: it has to remember the
                          // unfinished part to notice that the next PDU switches context or kind.
                          TAssociateDataPdu pdu;
                          // Only an exception ends this loop, and ErrorOf turns it into the text
                          // to compare.
                          for (;;) {
                              const int type = io.ReadByte();
                              if (type == 5) {
                                  TReleaseRequestPdu().Read(io, type);
                                  continue;
                              }
                              pdu.Read(io, type);
                          }
                      }),
                      c.Error);
        }
    }
}

TEST(HostileInput, MessagePartsStopAtTheirCaps) {
    // A command set arriving in fragments: refused when the next fragment would pass
    // 64 KiB, before the stream grows.
    std::string input;
    // 16378 + 6 makes each PDU exactly 16384 bytes long, within the size offered, so the cap on
    // the whole part is what refuses it and not the check of the PDU length.
    const std::string fragment(16378, 'c');
    for (int i = 0; i < 5; ++i) input += Pdu(4, Pdv(1, 1, fragment));
    TMemoryIOStream io(input);
    TAssociateDataPdu pdu;
    EXPECT_EQ(ErrorOf([&] {
                  for (;;) pdu.Read(io, io.ReadByte());
              }),
              "P-DATA-TF: the command set grows past its cap of 65536 bytes");
    // Four fragments make 65512 bytes. The fifth would bring 81890, over the cap, and must leave
    // no part of itself in the stream.
    EXPECT_EQ(pdu.Stream.Size(), 4 * 16378);
    // The buffer may exceed the cap by one growth step at most.
    EXPECT_LE(pdu.Stream.Capacity(), 65536 + 8192);

    // ReceiveLimits hands out shared settings that other tests use too, so the old value is kept
    // and put back before the results are checked.
    const int64_t saved = ReceiveLimits().PDataDataset;
    ReceiveLimits().PDataDataset = 1 << 20;
    std::string data;
    // The lowered cap of 1048576 bytes takes 64 fragments, 1048192 bytes; the 65th is refused, so
    // 100 are more than enough.
    for (int i = 0; i < 100; ++i) data += Pdu(4, Pdv(1, 0, fragment));
    TMemoryIOStream dataIo(data);
    TAssociateDataPdu dataPdu;
    const std::string error = ErrorOf([&] {
        for (;;) dataPdu.Read(dataIo, dataIo.ReadByte());
    });
    ReceiveLimits().PDataDataset = saved;
    EXPECT_EQ(error, "P-DATA-TF: the data set grows past its cap of 1048576 bytes");
    EXPECT_LE(dataPdu.Stream.Size(), 1 << 20);
    // Allows for growth in larger steps than the command case: up to half the cap on top, but not
    // a doubling.
    EXPECT_LE(dataPdu.Stream.Capacity(), (1 << 20) + (1 << 19));
}

TEST(HostileInput, PackedCommandAndDataPdvsAreBothRead) {
    // The first PDU holds a complete command and the first fragment of the data set, the second
    // PDU the rest of the data.
    TMemoryIOStream io(Pdu(4, Pdv(1, 3, "command") + Pdv(1, 0, "data-1")) + Pdu(4, Pdv(1, 2, "data-2")));
    TAssociateDataPdu pdu;
    // Read stops at the end of the command part, though its PDU holds another PDV. Stream must
    // contain the command alone, with no data bytes behind it.
    pdu.Read(io, io.ReadByte());
    EXPECT_TRUE(pdu.IsCommand);
    EXPECT_TRUE(pdu.IsLast);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdu.Stream.Memory()), pdu.Stream.Size()), "command");
    // The rest of the PDU is waiting in the object, not in a new PDU. Callers have to take it with
    // ReadPending before they read the next type byte.
    ASSERT_TRUE(pdu.HasPendingPdvs());
    // Starts the data part, which replaces the command in Stream. Anything needed from the command
    // has to be taken out before this call.
    pdu.ReadPending(io);
    EXPECT_FALSE(pdu.IsCommand);
    EXPECT_FALSE(pdu.IsLast);
    EXPECT_FALSE(pdu.HasPendingPdvs());
    pdu.Read(io, io.ReadByte());
    EXPECT_TRUE(pdu.IsLast);
    // The fragment from the pending PDV and the one from the next PDU must join in order, with
    // nothing left of the command.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdu.Stream.Memory()), pdu.Stream.Size()), "data-1data-2");
    EXPECT_EQ(io.Left(), 0u);
}

} // namespace
