#pragma once
// TPlmSQLScanner: cuts a table-definition script into tokens for the parser, which derives
// from it. Keywords match in any letter case; blanks, control characters and nested
// "(*" ... "*)" comments are skipped; each token keeps its place, line and column.
// The script is bytes: GBK names pass through as they are, and only "a"-"z" are upper-cased.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

// The token numbers; 5 to 122 are the keywords and symbols of PlmSQLKeywords, whose texts
// also make the parser's "... expected" messages.
enum TPlmSQLToken : int {
    tokEOF = 0, tokIdent, tokNumber, tokString, tokSpecial,
    tokTABLEGROUP, tokLBRACE, tokRBRACE, tokTASKGROUP, tokVIEWGROUP,  // 5
    tokVIEW, tokPLUGIN, tokIS, tokDATABASE, tokFETCH,  // 10
    tokEQUAL, tokLPAREN, tokRPAREN, tokFROM, tokWHERE,  // 15
    tokTASK, tokDATASET, tokMASTER, tokBY, tokCOMMA,  // 20
    tokTABLE, tokAUTOCREATE, tokMULTIDATABASE, tokNEEDLOCK, tokOWNER,  // 25
    tokUSERFIELD, tokSTATE, tokFIELD, tokPROFILE, tokUSERGROUP,  // 30
    tokREPORT, tokPRIMARY, tokKEY, tokANALYZEFIELD, tokTRIGGER,  // 35
    tokPROGRAM, tokTO, tokALL, tokHINT, tokIMAGEINDEX,  // 40
    tokQUERY, tokCOMBIN, tokANALYZE, tokROW, tokCOL,  // 45
    tokSUM, tokCOUNT, tokCAL, tokRANGE, tokSEMICOLON,  // 50
    tokLESS, tokVALUE, tokGREATER, tokREADONLY, tokWRITEONLY,  // 55
    tokDEFAULT, tokDISABLE, tokENABLE, tokCOLOR, tokFOR,  // 60
    tokSELF, tokORDER, tokCLASS, tokGROUP, tokSPERATE,  // 65
    tokON, tokDETAIL, tokAFTER, tokLOOKUP, tokOF,  // 70
    tokSAME_PROFILE, tokPROMPT1, tokPROMPT2, tokPROMPT3, tokPROMPT4,  // 75
    tokPROMPT5, tokPROMPT, tokVALUES, tokNOT, tokNULL,  // 80
    tokBYNAME, tokMIN, tokMINIMUM, tokMAX, tokMAXIMUM,  // 85
    tokASC, tokASCENDING, tokDESC, tokDESCENDING, tokCONTROL,  // 90
    tokPICTUREMASK, tokCAN, tokAUTO, tokREMMBER, tokTREEFIELD,  // 95
    tokWIDTHINGRID, tokWIDTHINDIALOG, tokWIDTHINMASTER, tokDISPLAY, tokSMALLINT,  // 100
    tokINTEGER, tokINT, tokLARGEINT, tokDATE, tokBOOLEAN,  // 105
    tokTIME, tokTIMESTAMP, tokMONEY, tokAUTOINC, tokBLOB,  // 110
    tokMEMO, tokCHAR, tokCHARACTER, tokVARCHAR, tokDECIMAL,  // 115
    tokNUMERIC, tokFLOAT, tokBYTES, tokNoSymbol,  // 120
};

struct TPlmSQLKeyword {
    std::string_view Text;
    TPlmSQLToken Token;
};

inline constexpr int FirstKeywordToken = tokTABLEGROUP;
inline constexpr int LastKeywordToken = tokBYTES;

// Every keyword and symbol token with its text, in token order.
extern const std::array<TPlmSQLKeyword, LastKeywordToken - FirstKeywordToken + 1> PlmSQLKeywords;

// The text of a keyword or symbol token; empty for the other numbers.
std::string_view TokenSpelling(int token);

// Where a token stands: byte offset, length in bytes, line (1-based), column.
struct TPlmTokenPlace {
    int64_t Start = 0;
    int64_t Length = 0;
    int64_t Line = 0;
    int64_t Column = 0;
};

class TPlmSQLScanner {
public:
    // 1025 blocks of 16384 bytes: a longer source is held whole and SourceTooLong says so,
    // for the parser to refuse it.
    static constexpr int64_t MaxSourceLength = int64_t(1025) * 16384;
    static constexpr int64_t MaxTokenText = 255;

    virtual ~TPlmSQLScanner() = default;

    // Takes the source, line 1, clears the error counter and reads the first character.
    void Reset(std::string_view source);
    bool SourceTooLong() const { return static_cast<int64_t>(source_.size()) > MaxSourceLength; }

    // Scans the next token; the current one becomes the previous one.
    TPlmSQLToken NextToken();

    // The byte at position as written, and with "a"-"z" upper-cased; 0 at or beyond the
    // end and for Ctrl-Z (26), which ends the text.
    unsigned char CharAt(int64_t position) const;
    unsigned char UpperCharAt(int64_t position) const;
    // The source at position as written, cut to MaxTokenText bytes and to the source.
    std::string TokenText(int64_t position, int64_t length) const;

    const TPlmTokenPlace& Current() const { return current_; }
    const TPlmTokenPlace& Previous() const { return previous_; }
    // The text of the token just accepted: the previous one's.
    std::string PreviousText() const { return TokenText(previous_.Start, previous_.Length); }

    std::string_view Source() const { return source_; }
    int ErrorCount() const { return errorCount_; }
    const std::string& ErrorOutput() const { return errorOutput_; }

protected:
    // Advances one byte; a CR, or an LF not after a CR, starts a line there.
    void NextChar();

    // Written by the parser.
    int errorCount_ = 0;
    std::string errorOutput_;

private:
    // At "(": a comment opens here; when not, back on the "(" as it was.
    bool CommentStarts();
    // After "(*": up to the matching "*)" or the end of the text.
    void SkipComment();
    TPlmSQLToken CheckKeyword(TPlmSQLToken token) const;

    std::string source_;
    unsigned char ch_ = 0;      // upper-cased
    unsigned char prevCh_ = 0;  // upper-cased
    int64_t position_ = -1;
    int64_t line_ = 1;
    int64_t lineStart_ = -2;
    TPlmTokenPlace current_;
    TPlmTokenPlace previous_;
};

} // namespace vistrel
