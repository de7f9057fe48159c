/*
 * Turns the source text into tokens for a parser, one per NextToken call. Reset takes a copy of
 * the source and moves to its first character; from then on NextChar alone moves forward, keeping
 * the line number and line start in step with the position. NextToken skips blanks and nested
 * comments, measures the token into current_, and asks CheckKeyword whether an identifier or
 * symbol is in the keyword table. Matching uses upper-case characters, while TokenText reads the
 * untouched source, so names and strings keep their case.
 */
#include "dicom/tables/PlmSQLScanner.h"

#include <algorithm>

#include "dicom/tables/SqlIdentifiers.h"

namespace vistrel {

// Entries stand in token order without gaps, because TokenSpelling indexes by token number: "<"
// (55) is at index 50 and PROMPT1 (76) at index 71, both 21 apart. No text may be empty, since the
// dispatch reads its first byte, and words must be upper case to match UpperCharAt.
const std::array<TPlmSQLKeyword, LastKeywordToken - FirstKeywordToken + 1> PlmSQLKeywords = {{
    {"TABLEGROUP", tokTABLEGROUP}, {"{", tokLBRACE}, {"}", tokRBRACE}, {"TASKGROUP", tokTASKGROUP},
    {"VIEWGROUP", tokVIEWGROUP}, {"VIEW", tokVIEW}, {"PLUGIN", tokPLUGIN}, {"IS", tokIS},
    {"DATABASE", tokDATABASE}, {"FETCH", tokFETCH}, {"=", tokEQUAL}, {"(", tokLPAREN}, {")", tokRPAREN},
    {"FROM", tokFROM}, {"WHERE", tokWHERE}, {"TASK", tokTASK}, {"DATASET", tokDATASET}, {"MASTER", tokMASTER},
    {"BY", tokBY}, {",", tokCOMMA}, {"TABLE", tokTABLE}, {"AUTOCREATE", tokAUTOCREATE},
    {"MULTIDATABASE", tokMULTIDATABASE}, {"NEEDLOCK", tokNEEDLOCK}, {"OWNER", tokOWNER},
    {"USERFIELD", tokUSERFIELD}, {"STATE", tokSTATE}, {"FIELD", tokFIELD}, {"PROFILE", tokPROFILE},
    {"USERGROUP", tokUSERGROUP}, {"REPORT", tokREPORT}, {"PRIMARY", tokPRIMARY}, {"KEY", tokKEY},
    {"ANALYZEFIELD", tokANALYZEFIELD}, {"TRIGGER", tokTRIGGER}, {"PROGRAM", tokPROGRAM}, {"TO", tokTO},
    {"ALL", tokALL}, {"HINT", tokHINT}, {"IMAGEINDEX", tokIMAGEINDEX}, {"QUERY", tokQUERY},
    {"COMBIN", tokCOMBIN}, {"ANALYZE", tokANALYZE}, {"ROW", tokROW}, {"COL", tokCOL}, {"SUM", tokSUM},
    {"COUNT", tokCOUNT}, {"CAL", tokCAL}, {"RANGE", tokRANGE}, {";", tokSEMICOLON}, {"<", tokLESS},
    {"VALUE", tokVALUE}, {">", tokGREATER}, {"READONLY", tokREADONLY}, {"WRITEONLY", tokWRITEONLY},
    {"DEFAULT", tokDEFAULT}, {"DISABLE", tokDISABLE}, {"ENABLE", tokENABLE}, {"COLOR", tokCOLOR},
    {"FOR", tokFOR}, {"SELF", tokSELF}, {"ORDER", tokORDER}, {"CLASS", tokCLASS}, {"GROUP", tokGROUP},
    {"SPERATE", tokSPERATE}, {"ON", tokON}, {"DETAIL", tokDETAIL}, {"AFTER", tokAFTER}, {"LOOKUP", tokLOOKUP},
    {"OF", tokOF}, {"SAME_PROFILE", tokSAME_PROFILE}, {"PROMPT1", tokPROMPT1}, {"PROMPT2", tokPROMPT2},
    {"PROMPT3", tokPROMPT3}, {"PROMPT4", tokPROMPT4}, {"PROMPT5", tokPROMPT5}, {"PROMPT", tokPROMPT},
    {"VALUES", tokVALUES}, {"NOT", tokNOT}, {"NULL", tokNULL}, {"BYNAME", tokBYNAME}, {"MIN", tokMIN},
    {"MINIMUM", tokMINIMUM}, {"MAX", tokMAX}, {"MAXIMUM", tokMAXIMUM}, {"ASC", tokASC},
    {"ASCENDING", tokASCENDING}, {"DESC", tokDESC}, {"DESCENDING", tokDESCENDING}, {"CONTROL", tokCONTROL},
    {"PICTUREMASK", tokPICTUREMASK}, {"CAN", tokCAN}, {"AUTO", tokAUTO}, {"REMMBER", tokREMMBER},
    {"TREEFIELD", tokTREEFIELD}, {"WIDTHINGRID", tokWIDTHINGRID}, {"WIDTHINDIALOG", tokWIDTHINDIALOG},
    {"WIDTHINMASTER", tokWIDTHINMASTER}, {"DISPLAY", tokDISPLAY}, {"SMALLINT", tokSMALLINT},
    {"INTEGER", tokINTEGER}, {"INT", tokINT}, {"LARGEINT", tokLARGEINT}, {"DATE", tokDATE},
    {"BOOLEAN", tokBOOLEAN}, {"TIME", tokTIME}, {"TIMESTAMP", tokTIMESTAMP}, {"MONEY", tokMONEY},
    {"AUTOINC", tokAUTOINC}, {"BLOB", tokBLOB}, {"MEMO", tokMEMO}, {"CHAR", tokCHAR},
    {"CHARACTER", tokCHARACTER}, {"VARCHAR", tokVARCHAR}, {"DECIMAL", tokDECIMAL}, {"NUMERIC", tokNUMERIC},
    {"FLOAT", tokFLOAT}, {"BYTES", tokBYTES},
}};

namespace {

constexpr unsigned char CR = 13, LF = 10, CtrlZ = 26;

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr bool IsOneCharSymbol(unsigned char c) {
    return std::string_view("%()*,-./:;@{}").find(static_cast<char>(c)) != std::string_view::npos;
}

// The keywords grouped by first byte: entries [First[c], First[c] + Count[c]) of Order.
struct TKeywordDispatch {
    // One byte per index is enough only while the table has no more than 255 entries; it has 118.
    std::array<uint8_t, 256> First{};
    std::array<uint8_t, 256> Count{};
    std::array<uint8_t, PlmSQLKeywords.size()> Order{};
};

// A counting sort: count per first byte, turn the counts into start offsets, then place the
// indexes. Seven symbols sort before the letters, so First['A'] is 7; nine words start with A, so
// First['B'] is 16.
TKeywordDispatch MakeDispatch() {
    TKeywordDispatch d;
    for (const auto& k : PlmSQLKeywords) ++d.Count[static_cast<unsigned char>(k.Text[0])];
    int next = 0;
    for (int c = 0; c < 256; ++c) {
        d.First[c] = static_cast<uint8_t>(next);
        next += d.Count[c];
    }
    std::array<uint8_t, 256> filled{};
    for (size_t i = 0; i < PlmSQLKeywords.size(); ++i) {
        const auto c = static_cast<unsigned char>(PlmSQLKeywords[i].Text[0]);
        d.Order[d.First[c] + filled[c]++] = static_cast<uint8_t>(i);
    }
    return d;
}

const TKeywordDispatch& KeywordDispatch() {
    // Built once on the first call; C++ makes this initialization thread-safe.
    static const TKeywordDispatch dispatch = MakeDispatch();
    return dispatch;
}

} // namespace

std::string_view TokenSpelling(int token) {
    if (token < FirstKeywordToken || token > LastKeywordToken) return {};
    return PlmSQLKeywords[token - FirstKeywordToken].Text;
}

void TPlmSQLScanner::Reset(std::string_view source) {
    source_.assign(source);
    line_ = 1;
    // Pretends a CR LF ended just before the text, so the first character, at position 0, gets
    // column 2, the same as a first character after a real CR LF.
    lineStart_ = -2;
    position_ = -1;
    ch_ = 0;
    prevCh_ = 0;
    errorCount_ = 0;
    current_ = {};
    previous_ = {};
    NextChar();
}

// Zero is the end mark for the whole scanner: positions outside the text, a Ctrl-Z and a zero byte
// in the source all read as the end.
unsigned char TPlmSQLScanner::CharAt(int64_t position) const {
    if (position < 0 || position >= static_cast<int64_t>(source_.size())) return 0;
    const auto c = static_cast<unsigned char>(source_[static_cast<size_t>(position)]);
    return c == CtrlZ ? 0 : c;
}

unsigned char TPlmSQLScanner::UpperCharAt(int64_t position) const {
    const unsigned char c = CharAt(position);
    // Only a to z change; bytes from 128 up pass through, so text in other encodings is not
    // altered.
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

std::string TPlmSQLScanner::TokenText(int64_t position, int64_t length) const {
    const auto size = static_cast<int64_t>(source_.size());
    if (position < 0 || position >= size || length <= 0) return {};
    // The length is cut to what the source still holds, so the loop never reads past the end.
    length = std::min({length, MaxTokenText, size - position});
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) text.push_back(static_cast<char>(CharAt(position + i)));
    return text;
}

void TPlmSQLScanner::NextChar() {
    prevCh_ = ch_;
    ++position_;
    ch_ = UpperCharAt(position_);
    // A CR LF pair counts as one line: the CR starts it and the LF after it is ignored. A lone CR
    // or a lone LF counts too.
    if (ch_ == CR || (ch_ == LF && prevCh_ != CR)) {
        ++line_;
        lineStart_ = position_;
    }
}

// Call only with ch_ on "(". On true the scanner stands on the "*", where SkipComment expects it;
// on false it is back on the "(".
bool TPlmSQLScanner::CommentStarts() {
    const unsigned char before = prevCh_;
    const int64_t line = line_, lineStart = lineStart_;
    NextChar();
    if (ch_ == '*') return true;
    // Back on the "(", with the line it stands on (the byte after it may have started one).
    --position_;
    ch_ = '(';
    prevCh_ = before;
    line_ = line;
    lineStart_ = lineStart;
    return false;
}

void TPlmSQLScanner::SkipComment() {
    // Without this step the opening star could also close the comment, as in "(*)".
    NextChar();  // past "*"
    int64_t depth = 1;
    // Comments nest: in "(* a (* b *) c *)" depth goes 1, 2, 1, 0. An unclosed comment runs to the
    // end of the text, and the next token is then tokEOF.
    while (depth > 0 && ch_ != 0) {
        if (ch_ == '(') {
            NextChar();
            if (ch_ == '*') {
                ++depth;
                NextChar();
            }
        } else if (ch_ == '*') {
            NextChar();
            if (ch_ == ')') {
                --depth;
                NextChar();
            }
        } else {
            NextChar();
        }
    }
}

// Needs Start and Length of current_ already set. Returns the given token when nothing matches, so
// a plain name stays tokIdent and a symbol such as "%" stays tokSpecial.
TPlmSQLToken TPlmSQLScanner::CheckKeyword(TPlmSQLToken token) const {
    const auto& d = KeywordDispatch();
    const unsigned char first = UpperCharAt(current_.Start);
    for (int i = d.First[first]; i < d.First[first] + d.Count[first]; ++i) {
        const TPlmSQLKeyword& k = PlmSQLKeywords[d.Order[i]];
        // Comparing lengths first keeps TASK apart from TASKGROUP and lets the loop below start at
        // the second byte, the first being matched by the dispatch.
        if (static_cast<int64_t>(k.Text.size()) != current_.Length) continue;
        bool same = true;
        for (size_t j = 1; j < k.Text.size() && same; ++j)
            same = UpperCharAt(current_.Start + static_cast<int64_t>(j)) == static_cast<unsigned char>(k.Text[j]);
        if (same) return k.Token;
    }
    return token;
}

TPlmSQLToken TPlmSQLScanner::NextToken() {
    for (;;) {
        while (ch_ != 0 && ch_ <= ' ') NextChar();
        // After a comment the loop runs again, since more blanks or another comment may follow.
        if (ch_ == '(' && CommentStarts())
            SkipComment();
        else
            break;
    }

    previous_ = current_;
    current_.Start = position_;
    current_.Line = line_;
    current_.Column = position_ - lineStart_;

    TPlmSQLToken token;
    const unsigned char first = ch_;
    if (first == 0) {
        // Nothing is consumed here, so further calls keep returning tokEOF.
        token = tokEOF;
    } else if (IsIdentifierStart(first)) {
        while (IsIdentifierPart(ch_)) NextChar();
        token = tokIdent;
    } else if (IsDigit(first)) {
        while (IsDigit(ch_)) NextChar();
        token = tokNumber;
    } else if (first == '"' || first == '\'') {
        NextChar();
        while (ch_ != first && ch_ >= ' ') NextChar();
        // A control character, or the end of the text, before the closing quote.
        token = ch_ == first ? tokString : tokNoSymbol;
        // The closing quote belongs to the token, so 'AB' has length 4. A doubled quote is no
        // escape: 'a''b' gives two string tokens.
        if (token == tokString) NextChar();
    } else if (first == '=' || first == '<' || first == '>') {
        NextChar();
        // These three get their tokens directly and skip CheckKeyword; their table entries serve
        // TokenSpelling.
        token = first == '=' ? tokEQUAL : first == '<' ? tokLESS : tokGREATER;
    } else if (IsOneCharSymbol(first)) {
        NextChar();
        token = tokSpecial;
    } else {
        NextChar();
        token = tokNoSymbol;
    }
    // Must come before CheckKeyword, which compares this length.
    current_.Length = position_ - current_.Start;
    if (token == tokIdent || token == tokSpecial) token = CheckKeyword(token);
    return token;
}

// Spot checks that the token numbers have not shifted against the table and the error numbers that
// follow them.
static_assert(tokBYTES == 122 && tokNoSymbol == 123 && tokPROMPT1 == 76 && tokLESS == 55);

} // namespace vistrel
