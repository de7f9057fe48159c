/*
 * Pins the contents of KitMessages, whose texts are addressed by slot number. One test counts the
 * filled slots, one compares chosen texts byte by byte, and one scans the whole table for control
 * characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "dicom/dictionary/PlmMsg.h"

using namespace vistrel;

// The count alone would not tell which slot is empty, so slot 107 is checked as well.
TEST(KitMessages, EverySlotButOneIsFilled) {
    int filled = 0;
    for (std::string_view text : KitMessages) filled += text.empty() ? 0 : 1;
    EXPECT_EQ(filled, 249);
    EXPECT_TRUE(KitMessages[107].empty());
}

// Odd spelling and trailing blanks are part of the expected texts and must not be tidied.
// Non-ASCII letters are written as escaped UTF-8 bytes, for example C3 A3, so the comparison does
// not depend on the encoding of the source.
TEST(KitMessages, TextsByteForByte) {
    // Oracle: the message table's slot texts (control bytes, blanks and UTF-8 letters as stored).
    const std::pair<int, std::string> cases[] = {
        {0, "Number of masterfields doesn't correspond to number of indexfields."},
        {3, "Fielddef "},
        {83, "Gray scale transparent PNG images are not supported.\rUse the ifColor16 or ifColor256 "
             "image format instead."},
        {96, "Not Suport image's format:"},
        {98, "Song font name"},
        {106, "Falha na conex\xC3\xA3o: %d ( servidor %s : %d )"},
        {108, "3D gray image"},
        {109, "Deseja realmente excluir a imagem ?"},
        {119, "&Ok "},
        {147, "Aten\xC3\xA7\xC3\xA3o !!! Todos os dados ser\xC3\xA3o perdidos!"},
        {181, "Print current page,\r\nPrint All Selected page? "},
        {194, "Can not open capture device ,please check capture device whether exist,or whether "
              "connect,or the device's drive program correct install?or contact  your system administrator!"},
        {205, "not specify database name  "},
        {214, "Receive abort from server  "},
        {242, " save image be cancel ,please set OnNewImage event"},
        {249, "The Attribute is not SQ type"},
    };
    for (const auto& [slot, text] : cases) EXPECT_EQ(KitMessages[static_cast<std::size_t>(slot)], text) << slot;
}

TEST(KitMessages, ControlBytesOnlyWhereTheTableHasThem) {
    for (std::size_t slot = 0; slot < KitMessages.size(); ++slot) {
        const std::string_view text = KitMessages[slot];
        const bool hasCR = text.find('\r') != std::string_view::npos;
        const bool hasLF = text.find('\n') != std::string_view::npos;
        // Slot 83 has a lone CR, slot 181 a CR LF pair.
        EXPECT_EQ(hasCR, slot == 83 || slot == 181) << slot;
        EXPECT_EQ(hasLF, slot == 181) << slot;
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and fail the comparison with 0x20.
        for (char c : text)
            if (c != '\r' && c != '\n') { EXPECT_GE(static_cast<unsigned char>(c), 0x20) << slot; }
    }
}
